// Helpers for the packer's tests: running wexorpack and Python's zipfile,
// making files with chosen permissions and times, and a small reader of the
// packed file's records, so that tests check the bytes the stub will read.
#pragma once
#include <stdint.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_stub.h"

namespace packtest {

std::string packer_path();
RunResult run_packer(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
// The packer run in `cwd` with these bytes on its standard input.
RunResult run_packer_in(const std::string& cwd, const std::vector<std::string>& args, const std::string& stdin_bytes,
                        const std::map<std::string, std::string>& env = {});
// python3 -c script args...; exit status 127 when there is no python3.
RunResult run_python(const std::string& script, const std::vector<std::string>& args);

// A file with these bytes, permissions and modification time (0: now).
void make_file(const std::string& path, const std::string& bytes, int mode = 0644, time_t mtime = 0);
void make_dir(const std::string& path, int mode = 0755, time_t mtime = 0);
void set_mtime(const std::string& path, time_t mtime);
// Names in a folder (not recursive), sorted.
std::vector<std::string> listing(const std::string& dir);
time_t utc(int year, int month, int day, int hour, int minute, int second);

struct Entry {
    // central header
    uint16_t made_by = 0, needed = 0, flags = 0, method = 0;
    uint32_t dos_time = 0, crc = 0, csize = 0, usize = 0;
    uint16_t internal = 0;
    uint32_t external = 0, offset = 0;
    std::string name, central_extra;
    // local header at `offset`
    uint16_t local_needed = 0, local_flags = 0, local_method = 0;
    uint32_t local_dos_time = 0, local_crc = 0, local_csize = 0, local_usize = 0;
    std::string local_name, local_extra, data;
};

struct Packed {
    bool ok = false;
    std::string error;
    uint64_t end_offset = 0;  // classic end record
    uint32_t entries_field = 0, cd_size = 0, cd_offset = 0;
    std::string comment;
    bool zip64 = false;
    uint64_t zip64_entries = 0, zip64_cd_size = 0, zip64_cd_offset = 0, zip64_end_offset = 0;
    uint64_t locator_record_offset = 0;
    uint32_t locator_disks = 0;
    std::vector<Entry> entries;
};

// A tree to pack: folders (names ending in "/") and files, in any order.
struct TreeItem {
    std::string name;  // relative, "/" separators
    std::string bytes;
    int mode = 0644;
    time_t mtime = 0;
};
// Nested and empty folders, empty files, text and incompressible binary
// data (one file of 5 MB), names with spaces and non-ASCII bytes (valid
// UTF-8 and not), a read-only file; every time a fixed, odd-second moment.
std::vector<TreeItem> sample_tree();
void build_tree(const std::string& root, const std::vector<TreeItem>& items);
std::string random_bytes(size_t n, uint32_t seed);

// Reads the records of a packed file taking every offset as counted from the
// start of the file (which is what "adjusted" means): an offset that is not,
// shows as an error.
Packed read_packed(const std::string& bytes);

// The member names of a packed file, in their order; one "error: ..." name
// when its records cannot be read.
std::vector<std::string> member_names(const std::string& packed_path);

// One 0x5455 block in an extra field: flags and the modification time;
// false when there is none.
bool timestamp_block(const std::string& extra, uint8_t& flags, uint32_t& mtime, size_t& data_size);

}  // namespace packtest
