// Directory building: the extraction root and its drive forms, directories
// made on the way, the length limits, and the requests' failures.
#include <filesystem>
#include <string>

#include "paths/path_builder.h"
#include "paths/name_mapping.h"
#include "support/temp_dir_fixture.h"

namespace {

// Drives the path code through its two entry points. A root set with set_root stays in force for
// later map calls in the same test, so the order of the calls is part of what each test checks.
class PathBuilder : public TempDirTest {
protected:
    // build_path takes a writable char pointer, so the constant text is copied into a local string
    // first. The copy ends with this call, so tests read the root back through root().
    uint32_t set_root(const char* dir) {
        std::string copy = dir;
        return build_path(g, g, g, g, g, g.dos, &copy[0], PATH_SET_ROOT);
    }
    // A length of zero means that no root is set. The pointer is then not read, and the answer is
    // an empty string.
    std::string root() const { return g.extract_root_length ? std::string(g.extract_root) : std::string(); }
    // The final false marks the name as a member name, not one typed by the user. The result is
    // returned whole, so comparing it with a bare outcome also demands that no warning status is
    // set.
    uint32_t map(const std::string& name) {
        set_name(name);
        return map_member_name(g, g, g, g, g, g, g.dos, false);
    }
};

TEST_F(PathBuilder, RootForms) {
    struct {
        const char* dir;
        const char* root;
        bool made;  // "out" exists afterwards
    } cases[] = {
        {"out", "out/", true},
        {"out/", "out/", true},
        {"out\\", "out/", true},
        {"C:", "C:./", false},  // that drive's current directory
        {"C:\\", "C:/", false}, // its top directory
        {"C:/", "C:/", false},
        {"/", "/", false},      // the top directory of the current drive
    };
    for (const auto& c : cases) {
        g.may_create_dirs = 1;
        EXPECT_EQ(set_root(c.dir), MAP_OK) << c.dir;
        EXPECT_EQ(root(), c.root) << c.dir;
        // The length counts the trailing slash: "C:" becomes "C:./", which is 4.
        EXPECT_EQ(g.extract_root_length, (int)strlen(c.root)) << c.dir;
        EXPECT_EQ(is_directory("out"), c.made) << c.dir;
        // The drive forms must not be taken for directory names, which would leave an entry with a
        // colon in the temporary directory.
        EXPECT_FALSE(exists("C:")) << c.dir;
        EXPECT_FALSE(exists("C:.")) << c.dir;
        // A root already set wins over a later one, so without this release every case after the
        // first would still see "out/".
        build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
        EXPECT_EQ(g.extract_root_length, 0);
        // Removes what this case made, so that the next one starts without "out". The result is
        // ignored because the drive forms make no such directory.
        rmdir("out");
    }
    EXPECT_EQ(said(), "");  // no "creating" line for a root
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(PathBuilder, RootIsSetOncePerRun) {
    g.may_create_dirs = 1;
    ASSERT_EQ(set_root("one"), MAP_OK);
    // The second request answers MAP_OK although it changes nothing, so callers cannot tell from
    // the result whether their directory was adopted.
    EXPECT_EQ(set_root("two"), MAP_OK);
    EXPECT_EQ(root(), "one/");
    EXPECT_FALSE(exists("two"));
    EXPECT_EQ(set_root(""), MAP_OK);
    EXPECT_EQ(root(), "one/");
}

TEST_F(PathBuilder, MembersGoBelowTheRoot) {
    g.may_create_dirs = 1;
    ASSERT_EQ(set_root("out"), MAP_OK);
    EXPECT_EQ(map("x.txt"), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "out/x.txt");
    EXPECT_EQ(map("a/b/c.txt"), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "out/a/b/c.txt");
    EXPECT_TRUE(is_directory("out/a/b"));
    EXPECT_FALSE(exists("a"));
    // Without a root a top-level file is made relative with "./".
    build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
    EXPECT_EQ(map("x.txt"), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "./x.txt");
}

TEST_F(PathBuilder, RootWhoseParentIsMissing) {
    ASSERT_EQ(mkdir("out", 0777), 0);
    g.may_create_dirs = 1;
    // Only the last directory of a root is made. Here "out" exists but "out/new" does not, so the
    // request fails and must not leave "out/new" behind.
    EXPECT_EQ(set_root("out/new/deeper"), MAP_SKIP_ERROR);
    EXPECT_EQ(said(), "checkdir:  cannot create extraction directory: out/new/deeper\n");
    EXPECT_EQ(captured_messages()[0].flags, MSG_ERROR);
    EXPECT_EQ(g.extract_root_length, 0);
    EXPECT_FALSE(exists("out/new"));
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(PathBuilder, RootThatIsAFile) {
    ASSERT_TRUE(write_file("out", "x"));
    g.may_create_dirs = 1;
    EXPECT_EQ(set_root("out"), MAP_SKIP_ERROR);
    EXPECT_EQ(said(), "checkdir:  cannot create extraction directory: out\n");
}

TEST_F(PathBuilder, FresheningKeepsAMissingRootWithoutMakingIt) {
    // The members are then looked for below the missing root, never in the
    // current directory.
    ASSERT_TRUE(write_file("x.txt", "old"));
    g.may_create_dirs = 0;
    EXPECT_EQ(set_root("out"), MAP_SKIP);
    EXPECT_EQ(said(), "");
    EXPECT_FALSE(exists("out"));
    EXPECT_EQ(root(), "out/");
    g.freshen = 1;
    // A top-level name needs no directory made, so the mapping succeeds even though "out" is
    // missing. The next name needs "out/a", which freshening may not make, and is skipped.
    EXPECT_EQ(map("x.txt"), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "out/x.txt");
    EXPECT_EQ(map("a/x.txt"), MAP_SKIP);
    EXPECT_FALSE(exists("out"));
}

TEST_F(PathBuilder, FileWhereADirectoryMustGo) {
    ASSERT_TRUE(write_file("a", "x"));
    EXPECT_EQ(map("a/b/c.txt"), MAP_SKIP_ERROR);
    EXPECT_EQ(said(), "checkdir error:  a exists but is not directory\n"
                      "                 unable to process a/b/c.txt.\n");
    EXPECT_EQ(captured_messages()[0].flags, MSG_ERROR);
    // The failure ends the path in the middle of the mapping, so the buffer must already be
    // released here; no later step would do it.
    EXPECT_EQ(g.path_buffer, nullptr);
}

TEST_F(PathBuilder, DirectoryThatCannotBeMade) {
    ASSERT_EQ(mkdir("a", 0777), 0);
    // "a" exists, so the refusal hits the second component. The message must name the path built
    // so far, "a/b", and then the whole member with its control byte shown as ^A.
    fake.failing_mkdir = {"a/b"};
    EXPECT_EQ(map("a/b/\x01.txt"), MAP_SKIP_ERROR);
    EXPECT_EQ(said(), "checkdir error:  cannot create a/b\n"
                      "                 unable to process a/b/^A.txt.\n");
    EXPECT_EQ(g.path_buffer, nullptr);
}

TEST_F(PathBuilder, MissingDirectoryWhenNoneMayBeMade) {
    g.freshen = 1;
    EXPECT_EQ(map("a/b.txt"), MAP_SKIP);
    EXPECT_EQ(said(), "");
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(g.path_buffer, nullptr);
}

// Directories whose path, with its last directory, is `length` characters.
std::string directories_of_length(int length) {
    std::string path;
    while ((int)path.size() + 201 < length) path += std::string(200, 'd') + "/";
    // The rest is one last component. The strict comparison in the loop keeps it between 1 and 201
    // characters for any positive length, within the 255 that common file systems allow. For 507
    // the loop adds 201 twice, giving 402, and 105 characters remain.
    path += std::string((size_t)(length - (int)path.size()), 'e');
    return path;
}

TEST_F(PathBuilder, DirectoryPathLimit) {
    // The root counts: "r/" and 507 characters of directories make 509.
    g.may_create_dirs = 1;
    ASSERT_EQ(set_root("r"), MAP_OK);
    std::string fits = directories_of_length(507);
    // With the slash and a one-character name, 509 becomes 511, the longest full path.
    EXPECT_EQ(map(fits + "/x"), MAP_OK) << said();
    EXPECT_TRUE(is_directory("r/" + fits));

    std::string over = directories_of_length(508);
    // One character more makes the directory path 510, leaving no room for both a slash and a name
    // within 511.
    EXPECT_EQ(map(over + "/x"), MAP_TOO_LONG);
    EXPECT_EQ(said(), "checkdir error:  path too long: r/" + over + "\n");
    EXPECT_FALSE(exists("r/" + over));
    EXPECT_EQ(g.path_buffer, nullptr);

    // An existing directory past the limit is refused the same way.
    captured_messages().clear();
    // Made directly through the library, so the directory exists and the refusal can only come
    // from the length check, not from a failed creation.
    std::filesystem::create_directories("r/" + over);
    EXPECT_EQ(map(over + "/x"), MAP_TOO_LONG);
    EXPECT_EQ(said(), "checkdir error:  path too long: r/" + over + "\n");
}

TEST_F(PathBuilder, FullPathIsCutAt511) {
    g.may_create_dirs = 1;
    ASSERT_EQ(set_root("r"), MAP_OK);
    std::string dirs = directories_of_length(300);
    std::string name_fits(511 - 303, 'n');  // "r/" + dirs + "/" + name = 511
    EXPECT_EQ(map(dirs + "/" + name_fits), MAP_OK);
    EXPECT_EQ(std::string(g.name_buffer), "r/" + dirs + "/" + name_fits);
    EXPECT_EQ(said(), "");

    // Two characters too many, 513 in all. The cut drops exactly "XY", and the message shows both
    // the uncut member name and the shortened path.
    std::string member = dirs + "/" + name_fits + "XY";
    EXPECT_EQ(map(member), MAP_OK);  // the mapping goes on under the cut name
    std::string cut = "r/" + dirs + "/" + name_fits;
    EXPECT_EQ(std::string(g.name_buffer), cut);
    EXPECT_EQ(said(), "checkdir warning:  path too long; truncating\n                   " + member +
                          "\n                -> " + cut + "\n");
    EXPECT_EQ(captured_messages()[0].flags, MSG_ERROR);
}

TEST_F(PathBuilder, AddNameAnswersTruncated) {
    std::string dirs = directories_of_length(300);
    set_name(dirs + "/" + std::string(210, 'n'));
    g.may_create_dirs = 1;
    // Issues the requests one by one: begin, add each directory, add the name, take the path. This
    // shows the MAP_TRUNCATED answer, which map_member_name turns into MAP_OK.
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, nullptr, PATH_BEGIN), MAP_OK);
    for (size_t start = 0;;) {
        size_t slash = dirs.find('/', start);
        // The last part has no slash after it, so substr gets npos and takes the remainder. The
        // 300 characters split into parts of 200 and 99.
        std::string part = dirs.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        ASSERT_EQ(build_path(g, g, g, g, g, g.dos, &part[0], PATH_ADD_DIR), MAP_OK);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // No root is set, so 300, a slash and 210 characters fill the 511 exactly; the 211th is lost.
    std::string name(211, 'n');  // one more than fits
    EXPECT_EQ(build_path(g, g, g, g, g, g.dos, &name[0], PATH_ADD_NAME), MAP_TRUNCATED);
    char out[NAME_BUFFER_SIZE];
    EXPECT_EQ(build_path(g, g, g, g, g, g.dos, out, PATH_TAKE), MAP_OK);
    EXPECT_EQ(std::string(out), dirs + "/" + std::string(210, 'n'));
}

TEST_F(PathBuilder, RootLongerThanAnyPath) {
    // Such a root leaves no room for a name: refused, never written past
    // the name buffer.
    std::string deep = temp.path();
    while (deep.size() < 600) deep += "/" + std::string(100, 'r');
    std::filesystem::create_directories(deep);
    g.may_create_dirs = 1;
    // Setting the root does not check its length. The refusal comes only when a member is mapped.
    ASSERT_EQ(set_root(deep.c_str()), MAP_OK);
    EXPECT_EQ(map("x"), MAP_TOO_LONG);
    // Searching backwards from position 0 tests for a prefix. The rest of the message depends on
    // the temporary directory's path.
    EXPECT_EQ(said().rfind("checkdir error:  path too long: ", 0), 0u);
    // Refused even though "./" adds no name of its own: the root alone is already too long.
    EXPECT_EQ(map("./"), MAP_TOO_LONG);
    EXPECT_EQ(g.path_buffer, nullptr);
}

TEST_F(PathBuilder, UnknownRequests) {
    char text[] = "x";
    EXPECT_EQ(build_path(g, g, g, g, g, g.dos, text, 6), MAP_BAD_REQUEST);
    EXPECT_EQ(build_path(g, g, g, g, g, g.dos, text, 7), MAP_BAD_REQUEST);
    // Only the low three bits count: 8 asks for the root.
    g.may_create_dirs = 1;
    char dir[] = "r8";
    EXPECT_EQ(build_path(g, g, g, g, g, g.dos, dir, 8), MAP_OK);
    EXPECT_EQ(root(), "r8/");
    // Path requests without a path begun do nothing.
    EXPECT_EQ(outcome(build_path(g, g, g, g, g, g.dos, text, PATH_ADD_DIR)), MAP_SKIP_ERROR);
    EXPECT_FALSE(exists("x"));
}

TEST_F(PathBuilder, NoMemory) {
    g.may_create_dirs = 1;
    // The root's copy, then its shrinking.
    for (long at = 1; at <= 2; ++at) {
        // The count restarts in each round, so "at" numbers the allocations of this one call: 1
        // fails the copy, 2 the shrinking. Both must leave no root and no memory held.
        fake.allocations = 0;
        fake.fail_allocation_at = at;
        EXPECT_EQ(set_root("out"), MAP_NO_MEMORY) << at;
        EXPECT_EQ(g.extract_root_length, 0);
        EXPECT_EQ(fake.live_allocations, 0) << at;
    }
    // The path of a member.
    fake.allocations = 0;
    fake.fail_allocation_at = 1;
    EXPECT_EQ(map("a/b"), MAP_NO_MEMORY);
    EXPECT_FALSE(exists("a"));
    // Zero turns the forced failure off. The same member then maps normally, which shows that the
    // failed attempt left nothing behind to disturb it.
    fake.fail_allocation_at = 0;
    EXPECT_EQ(map("a/b"), MAP_OK);
    EXPECT_EQ(fake.live_allocations, 0);
}

}  // namespace
