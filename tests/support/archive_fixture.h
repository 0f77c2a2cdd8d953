// A state with the run's two buffers and an archive file in a temporary
// directory, for tests of the archive readers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "inflate/crc32.h"
#include "support/run_stub.h"
#include "support/test_state.h"
#include "support/zip_builder.h"

class ArchiveTest : public ::testing::Test {
protected:
    TestState ts;
    GlobalState& g = ts.g;
    FakeServices& fake = ts.fake;
    TempDir dir;
    std::string path = dir / "archive.sfx";
    std::vector<uint8_t> input = std::vector<uint8_t>(INPUT_BUFFER_SIZE, 0xEE);
    std::vector<uint8_t> conversion = std::vector<uint8_t>(CONVERSION_BUFFER_SIZE, 0);

    // A run that reaches the extraction writes below the temporary directory,
    // never into the test's own.
    std::string previous_dir = current_dir();

    ArchiveTest() {
        if (chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir.path();
        g.input_buffer = input.data();
        g.carry_over = g.input_buffer + ARCHIVE_BLOCK_SIZE;
        g.conversion_buffer = conversion.data();
        g.archive_name = path.c_str();
        g.buffer_file_offset = INPUT_NO_BLOCK;
        g.input_next = g.input_buffer;
    }
    ~ArchiveTest() override {
        if (g.archive_fd >= 0) fake.close(g.archive_fd);
        if (g.extra_field) fake.release(g.extra_field);
        release_crc32_table(g, g.dos);  // built by a walk the test reached
        if (chdir(previous_dir.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previous_dir;
    }
    static std::string current_dir() {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? buffer : "/";
    }

    // Writes the bytes as the archive file and opens it as the input.
    void open_bytes(const std::string& bytes) {
        ASSERT_TRUE(zipb::write_file(path, bytes));
        g.archive_fd = fake.open_read(path.c_str());
        ASSERT_GE(g.archive_fd, 0);
    }
    // Writes the bytes as the archive file only (open_and_walk_archive opens it).
    void put_file(const std::string& bytes) { ASSERT_TRUE(zipb::write_file(path, bytes)); }

    // n bytes, the one at offset i equal to (i * 7) mod 251:
    // every position is recognisable.
    static std::string pattern(size_t n) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; ++i) s[i] = (char)((i * 7) % 251);
        return s;
    }
    static uint8_t pattern_at(size_t i) { return (uint8_t)((i * 7) % 251); }

    int32_t position() const { return g.buffer_file_offset + (int32_t)(g.input_next - g.input_buffer); }
};
