// Every allocation of a whole run failing in turn, testing and extracting:
// each failure ends the way its kind of memory calls for, the run frees
// everything it allocated, and nothing crashes. The kind of each allocation
// is told by its size, from sizes this test makes unique.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/status.h"
#include "fault_run.h"
#include "support/run_stub.h"

namespace {

const char kNoMemory[] = "error:  cannot allocate wexor buffers\n";

enum Kind { BUFFER, CRC_TABLE, INCLUDE_FLAGS, EXCLUDE_FLAGS, EXTRA_FIELD, TABLE, ROOT, PATH, ATTRIBUTE_PATH };

const char* kind_name(Kind k) {
    static const char* names[] = {"buffer", "CRC table", "include flags", "exclude flags", "extra field",
                                  "Huffman table", "extraction root", "member path", "attribute path"};
    return names[k];
}

bool is_table_size(size_t n) {
    if (n % sizeof(HuffEntry) != 0) return false;
    size_t entries = n / sizeof(HuffEntry) - 1;
    return entries >= 2 && (entries & (entries - 1)) == 0;
}

// Sizes of the allocations a run makes, by kind; a size that two kinds
// would share makes the test's set-up wrong, not the program.
struct Classifier {
    std::map<size_t, Kind> by_size;
    void add(size_t n, Kind k) {
        auto it = by_size.find(n);
        ASSERT_TRUE(it == by_size.end() || it->second == k) << "size " << n << " is both " << kind_name(it->second)
                                                            << " and " << kind_name(k);
        ASSERT_FALSE(is_table_size(n)) << "size " << n << " looks like a Huffman table";
        by_size[n] = k;
    }
    // The third allocation of a run is the CRC table: the buffers come first,
    // and the walk builds the table before anything else.
    Kind of(size_t index, size_t n) const {
        if (index == 2) return CRC_TABLE;
        auto it = by_size.find(n);
        if (it != by_size.end()) return it->second;
        if (is_table_size(n)) return TABLE;
        ADD_FAILURE() << "allocation #" << index + 1 << " of " << n << " bytes is of no known kind";
        return BUFFER;
    }
};

// The extra fields of the sweep archive and what each is.
void add_common(Classifier& c) {
    c.add(INPUT_BUFFER_SIZE, BUFFER);
    c.add(CONVERSION_BUFFER_SIZE, BUFFER);
    c.add(9, EXTRA_FIELD);   // alpha.txt, central
    c.add(13, EXTRA_FIELD);  // alpha.txt, local
    c.add(14, EXTRA_FIELD);  // gamma, local
}

const char* const kMembers[] = {"alpha.txt", "beta.txt", "gamma", "sub/", "sub/inner.txt", "delta.bin"};
const size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

std::string extra_warning(size_t n) {
    return "warning:  extra field too long (" + std::to_string(n) + ").  Ignoring...\n";
}

}  // namespace

TEST(AllocationFaults, EveryAllocationOfATestRunFailsInTurn) {
    TempDir dir;
    zipb::Layout where;
    const std::string sfx = write_sweep_sfx(dir.path(), &where);
    // Every include pattern but the last matches; no exclude pattern does.
    const std::vector<std::string> args = {"-t", "*.txt", "gamma", "sub*", "delta.bin", "missing",
                                           "-x", "nothing*", "zzz"};
    Classifier c;
    add_common(c);
    c.add(5, INCLUDE_FLAGS);
    c.add(2, EXCLUDE_FLAGS);

    FaultRun clean = run_faulted(sfx, args);
    ASSERT_EQ(clean.status, RC_NO_MATCH) << clean.out << clean.err;
    ASSERT_EQ(count_of(clean.out, " OK\n"), kMemberCount);
    ASSERT_EQ(clean.live_after, 0);

    std::set<Kind> seen;
    long n = 1;
    for (; n < 2000; ++n) {
        FaultRun r = run_faulted(sfx, args, [&](FakeServices& f) { f.fail_allocation_at = n; });
        if (r.allocations < n) {
            // Nothing failed: the run is the clean one.
            EXPECT_EQ(r.status, clean.status);
            EXPECT_EQ(r.out, clean.out);
            break;
        }
        ASSERT_EQ(r.allocation_sizes.size(), (size_t)r.allocations);
        const size_t size = r.allocation_sizes[(size_t)n - 1];
        const Kind kind = c.of((size_t)n - 1, size);
        seen.insert(kind);
        SCOPED_TRACE("allocation #" + std::to_string(n) + " (" + kind_name(kind) + ", " + std::to_string(size) +
                     " bytes)\n" + r.out + r.err);
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.live_after, 0);
        // While testing, errors go to standard output too; the banner of -t
        // comes first.
        std::string all = r.out + r.err;
        if (all.compare(0, 9, "WexorSFX ") == 0) all.erase(0, all.find('\n') + 1);
        switch (kind) {
            case BUFFER:
                EXPECT_EQ(r.status, RC_NO_MEMORY);
                EXPECT_EQ(all, kNoMemory);
                break;
            case CRC_TABLE:
                EXPECT_EQ(r.status, RC_NO_MEMORY);
                EXPECT_EQ(count_of(all, "error"), 0u);
                EXPECT_EQ(count_of(all, "testing:"), 0u);
                break;
            case INCLUDE_FLAGS:
                // Only the report of the unmatched pattern (and the status it
                // would have set) is lost.
                EXPECT_EQ(r.status, RC_OK);
                EXPECT_EQ(count_of(r.out, "filename not matched:  missing"), 0u);
                EXPECT_EQ(count_of(r.out, "excluded filename not matched"), 2u);
                EXPECT_EQ(count_of(r.out, " OK\n"), kMemberCount);
                break;
            case EXCLUDE_FLAGS:
                EXPECT_EQ(r.status, RC_NO_MATCH);
                EXPECT_EQ(count_of(r.out, "caution: filename not matched:  missing"), 1u);
                EXPECT_EQ(count_of(r.out, "excluded filename not matched"), 0u);
                EXPECT_EQ(count_of(r.out, " OK\n"), kMemberCount);
                break;
            case EXTRA_FIELD:
                // The member goes on without its extra field.
                EXPECT_EQ(r.status, RC_NO_MATCH);
                EXPECT_EQ(count_of(all, extra_warning(size)), 1u);
                EXPECT_EQ(count_of(r.out, " OK\n"), kMemberCount);
                break;
            case TABLE:
                // One member cannot be inflated; every other is tested, and the
                // unmatched pattern no longer changes a status above warning.
                EXPECT_EQ(r.status, RC_INFLATE_MEMORY);
                EXPECT_EQ(count_of(all, "\n  error:  not enough memory to inflate\n"), 1u);
                EXPECT_EQ(count_of(r.out, " OK\n"), kMemberCount - 1);
                EXPECT_EQ(count_of(r.out, "caution: filename not matched:  missing"), 1u);
                break;
            default:
                ADD_FAILURE() << "no allocation of this kind was expected while testing";
        }
    }
    EXPECT_LT(n, 2000) << "the run never completed without a failure";
    EXPECT_EQ(seen, (std::set<Kind>{BUFFER, CRC_TABLE, INCLUDE_FLAGS, EXCLUDE_FLAGS, EXTRA_FIELD, TABLE}));
}

TEST(AllocationFaults, EveryAllocationOfAnExtractionFailsInTurn) {
    TempDir dir;
    zipb::Layout where;
    const std::string sfx = write_sweep_sfx(dir.path(), &where);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    // The root and every member's path are relative to the run's directory,
    // so that their sizes do not depend on where the temporary tree is.
    const std::string root = "extraction-root";  // 15 characters
    const std::vector<std::string> args = {"-o", "-d", root};
    Classifier c;
    add_common(c);
    c.add(root.size() + 3, ROOT);  // the root as given, room for "./" ...
    c.add(root.size() + 2, ROOT);  // ... then fitted to the root and its "/"
    const size_t start = root.size() + 1;
    for (const char* m : kMembers) c.add(start + 2 * strlen(m) + 4, PATH);
    c.add(start + strlen("sub/"), ATTRIBUTE_PATH);  // the directory member's path without its "/"

    auto extracted = [&](const char* member) { return read_file(root + "/" + member); };
    const std::string alpha = sample_text(20000, 1), beta = sample_text(70000, 2);

    std::set<Kind> seen;
    long n = 1;
    for (; n < 2000; ++n) {
        std::error_code ec;
        std::filesystem::remove_all(dir.path() + "/" + root, ec);
        FaultRun r = run_faulted(sfx, args, [&](FakeServices& f) { f.fail_allocation_at = n; });
        if (r.allocations < n) {
            EXPECT_EQ(r.status, RC_OK) << r.out << r.err;
            EXPECT_EQ(extracted("beta.txt"), beta);
            break;
        }
        const size_t size = r.allocation_sizes[(size_t)n - 1];
        const Kind kind = c.of((size_t)n - 1, size);
        seen.insert(kind);
        SCOPED_TRACE("allocation #" + std::to_string(n) + " (" + kind_name(kind) + ", " + std::to_string(size) +
                     " bytes)\n" + r.out + r.err);
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.live_after, 0);
        switch (kind) {
            case BUFFER:
                EXPECT_EQ(r.status, RC_NO_MEMORY);
                EXPECT_EQ(r.err, kNoMemory);
                EXPECT_FALSE(std::filesystem::exists(root));
                break;
            case CRC_TABLE:
            case ROOT:
                EXPECT_EQ(r.status, RC_NO_MEMORY);
                EXPECT_EQ(r.err, "");
                EXPECT_FALSE(std::filesystem::exists(root + "/alpha.txt"));
                break;
            case EXTRA_FIELD:
                EXPECT_EQ(r.status, RC_OK);
                EXPECT_EQ(count_of(r.err, extra_warning(size)), 1u);
                EXPECT_EQ(extracted("alpha.txt"), alpha);
                EXPECT_EQ(extracted("delta.bin").size(), 12000u);
                break;
            case PATH: {
                // Paths are asked for once per member, in member order: that
                // member is given up without a message, the others extracted.
                size_t k = 0;
                for (size_t i = 0; i + 1 < (size_t)n; ++i)
                    k += c.of(i, r.allocation_sizes[i]) == PATH;
                ASSERT_LT(k, kMemberCount);
                EXPECT_EQ(r.status, RC_ERROR);
                EXPECT_EQ(r.err, "");
                for (size_t m = 0; m < kMemberCount; ++m) {
                    bool given_up = m == k && strcmp(kMembers[m], "sub/") != 0;
                    EXPECT_EQ(std::filesystem::exists(root + "/" + kMembers[m]), !given_up) << kMembers[m];
                }
                break;
            }
            case ATTRIBUTE_PATH:
                EXPECT_EQ(r.status, RC_OK);
                EXPECT_EQ(extracted("sub/inner.txt"), "inside\n");
                break;
            case TABLE:
                EXPECT_EQ(r.status, RC_INFLATE_MEMORY);
                EXPECT_EQ(count_of(r.err, "\n  error:  not enough memory to inflate\n"), 1u);
                EXPECT_EQ(extracted("alpha.txt"), alpha);
                EXPECT_EQ(extracted("delta.bin").size(), 12000u);
                break;
            default:
                ADD_FAILURE() << "no allocation of this kind was expected while extracting";
        }
    }
    EXPECT_LT(n, 2000) << "the run never completed without a failure";
    EXPECT_EQ(seen, (std::set<Kind>{BUFFER, CRC_TABLE, ROOT, EXTRA_FIELD, PATH, ATTRIBUTE_PATH, TABLE}));
    ASSERT_EQ(chdir(previous), 0);
}
