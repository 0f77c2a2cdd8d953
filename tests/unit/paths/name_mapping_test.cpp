// Name mapping: long names and 8.3 form, the character rules, version
// suffixes, device names, "../", -j, typed names, directory members, volume
// labels and the code-page table.
#include <string>

#include "paths/path_builder.h"
#include "paths/name_mapping.h"
#include "support/temp_dir_fixture.h"

namespace {

enum : int { SPACES = 1, VERSIONS = 2, PARENTS = 4, FLATTEN = 8 };
const bool LONG = true, SHORT = false;

struct MapCase {
    const char* name;
    bool long_names;
    int options;
    const char* path;  // expected name_buffer; nullptr: not looked at
    uint32_t outcome;
    uint32_t status;
};

const MapCase kCases[] = {
    {"My Documents/Report, final [b].txt", LONG, 0, "My Documents/Report, final [b].txt", MAP_OK, 0},
    {"My Documents/Report, final [b].txt", SHORT, 0, "My Docum/Report__.txt", MAP_OK, 0},
    {"My Documents/Report, final [b].txt", SHORT, SPACES, "My_Docum/Report__.txt", MAP_OK, 0},
    {"My Documents/a b", LONG, SPACES, "My Documents/a b", MAP_OK, 0},  // -s only in 8.3 mode
    {"abc .txt", SHORT, 0, "./abc_.txt", MAP_OK, 0},
    {"Read.Me.Now.txt", SHORT, 0, "./Read_Me_.txt", MAP_OK, 0},
    {"Read.Me.Now.txt", LONG, 0, "./Read.Me.Now.txt", MAP_OK, 0},
    {"a:b*c?.txt", LONG, 0, "./a_b_c_.txt", MAP_OK, 0},
    {"a:b*c?.txt", SHORT, 0, "./a_b_c_.txt", MAP_OK, 0},
    {"\"q\"<>|\\.txt", LONG, 0, "./_q_____.txt", MAP_OK, 0},
    {"a+b,c=d[e].txt", SHORT, 0, "./a_b_c_d_.txt", MAP_OK, 0},
    {"a+b,c=d[e].txt", LONG, 0, "./a+b,c=d[e].txt", MAP_OK, 0},
    {"verylongname_txt", SHORT, 0, "./verylong.txt", MAP_OK, 0},
    {"long_filename", SHORT, 0, "./long_fil", MAP_OK, 0},
    {"abcdefgh_xy", SHORT, 0, "./abcdefgh.xy", MAP_OK, 0},
    {".profile", SHORT, 0, "./.pro", MAP_OK, 0},
    {"x.tar.gz", SHORT, 0, "./x_tar.gz", MAP_OK, 0},
    {"a.b.c/d", SHORT, 0, "a_b.c/d", MAP_OK, 0},
    // "." and ".." components, empty components
    {"../../etc/passwd", LONG, 0, "etc/passwd", MAP_OK, RC_WARNING},
    {"../../etc/passwd", SHORT, 0, "etc/passwd", MAP_OK, RC_WARNING},
    {"../x", SHORT, 0, "./x", MAP_OK, RC_WARNING},
    {"./x", LONG, 0, "./x", MAP_OK, 0},
    {"./x", SHORT, 0, "./x", MAP_OK, 0},
    {"a/./x", LONG, 0, "a/x", MAP_OK, 0},
    {"a/./x", SHORT, 0, "a/x", MAP_OK, 0},
    {"a//b", LONG, 0, "a/b", MAP_OK, 0},
    {"...", LONG, 0, "./...", MAP_OK, 0},
    {"a/..", LONG, 0, nullptr, MAP_SKIP_ERROR, RC_WARNING},  // never the directory above
    {"..", LONG, 0, nullptr, MAP_SKIP_ERROR, RC_WARNING},
    {"a/..", SHORT, 0, "a/_.", MAP_OK, 0},  // 8.3 mode has no "." in a last component
    // version suffixes
    {"file.txt;3", LONG, 0, "./file.txt", MAP_OK, 0},
    {"file.txt;3", SHORT, 0, "./file.txt", MAP_OK, 0},
    {"file.txt;3", LONG, VERSIONS, "./file.txt;3", MAP_OK, 0},
    {"file.txt;a", LONG, 0, "./file.txt;a", MAP_OK, 0},
    {"file.txt;a", SHORT, 0, "./file.txt", MAP_OK, 0},
    {"readme;1", LONG, 0, "./readme", MAP_OK, 0},
    {"readme;", LONG, 0, "./readme", MAP_OK, 0},
    {"readme;", SHORT, 0, "./readme", MAP_OK, 0},
    {"readme;a", LONG, 0, "./readme;a", MAP_OK, 0},
    {"readme;a", SHORT, 0, "./readmea", MAP_OK, 0},
    {"a;1/b;2", LONG, 0, "a;1/b", MAP_OK, 0},  // only the last component has a version
    // bytes that are no characters, bytes that are
    {"x\x07y\x1f", LONG, 0, "./xy", MAP_OK, 0},
    {"\x01\x1f", LONG, 0, nullptr, MAP_SKIP_ERROR, 0},
    {"", LONG, 0, nullptr, MAP_SKIP_ERROR, 0},
    {"a\\b", LONG, 0, "./a_b", MAP_OK, 0},
    {"caf\xe9\x7f", LONG, 0, "./caf\xe9\x7f", MAP_OK, 0},
    // -j, -:
    {"a/b/c.txt", LONG, FLATTEN, "./c.txt", MAP_OK, 0},
    {"a/../b", LONG, PARENTS, "a/../b", MAP_OK, 0},
};

class NameMappingTable : public TempDirTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(NameMappingTable, MapsName) {
    const MapCase& c = GetParam();
    // A directory of its own, two levels down, so that "../.." stays inside.
    ASSERT_EQ(mkdir("w", 0777), 0);
    ASSERT_EQ(mkdir("w/w", 0777), 0);
    ASSERT_EQ(chdir("w/w"), 0);
    fake.long_names = c.long_names;
    g.spaces_to_underscores = (c.options & SPACES) != 0;
    g.keep_versions = (c.options & VERSIONS) != 0;
    g.allow_parent_dirs = (c.options & PARENTS) != 0;
    g.flatten_paths = (c.options & FLATTEN) != 0;
    set_name(c.name);
    uint32_t r = map_member_name(g, g, g, g, g, g, g.dos, false);
    EXPECT_EQ(outcome(r), c.outcome) << c.name;
    EXPECT_EQ(status_part(r), c.status) << c.name;
    if (c.path) {
        EXPECT_STREQ(g.name_buffer, c.path) << c.name;
    }
    EXPECT_EQ(g.path_buffer, nullptr) << "path kept after TAKE_PATH";
}

// Named by position and mode: the default names would show pointers, which
// change from run to run.
std::string case_name(const ::testing::TestParamInfo<MapCase>& info) {
    return std::to_string(info.index) + (info.param.long_names ? "_long" : "_8_3");
}

INSTANTIATE_TEST_SUITE_P(Cases, NameMappingTable, ::testing::ValuesIn(kCases), case_name);

class NameMapping : public TempDirTest {};

TEST_F(NameMapping, ShortenTo83Examples) {
    struct {
        const char* in;
        int last_dot;  // -1 none
        const char* out;
    } cases[] = {
        {"Read_Me_Now_txt", 11, "Read_Me_.txt"},
        {"verylongname_txt", -1, "verylong.txt"},
        {"long_filename", -1, "long_fil"},
        {"abcdefgh_xy", -1, "abcdefgh.xy"},
        {"_profile", 0, ".pro"},
        {"short", -1, "short"},
        {"exactly8", -1, "exactly8"},
        {"ninechars", -1, "ninechar"},
        {"a_b", -1, "a_b"},                // the underscore fits: no dot made
        {"abcdefghijk_", -1, "abcdefgh"},  // nothing after it to lose
        {"abcdefghi_x", -1, "abcdefgh.x"},
        {"name_extension", 4, "name.ext"},
        {"ab _c", 3, "ab_.c"},              // a space before the dot becomes "_"
        {"abcdefg  _txt", 9, "abcdefg_.txt"},
        {"_", 0, "."},
    };
    for (const auto& c : cases) {
        char buffer[64];
        strcpy(buffer, c.in);
        shorten_to_8_3(buffer, c.last_dot >= 0 ? buffer + c.last_dot : nullptr);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST_F(NameMapping, DeviceNamesGetAnUnderscore) {
    fake.char_devices = {"con", "aux", "prn_txt"};
    ASSERT_EQ(mkdir("x", 0777), 0);
    struct {
        bool long_names;
        const char* name;
        const char* path;
    } cases[] = {
        {LONG, "con", "./_con"},
        {LONG, "aux/x", "_aux/x"},
        {LONG, "x/con", "x/_con"},
        {LONG, "console", "./console"},
        // The device check sees the component as mapped so far, and the
        // last dot moves right with it.
        {SHORT, "prn.txt", "./_prn.txt"},
        // A directory that the run made holds no device: nothing is asked.
        {LONG, "new/con", "new/con"},
    };
    for (const auto& c : cases) {
        fake.long_names = c.long_names;
        set_name(c.name);
        EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_OK) << c.name;
        EXPECT_STREQ(g.name_buffer, c.path) << c.name;
    }
    EXPECT_TRUE(is_directory("_aux"));
    EXPECT_FALSE(exists("aux"));
}

TEST_F(NameMapping, DevicePrefixOnAFullLengthName) {
    // 511 characters and the "_" in front: the component holds 512, and the
    // path is cut at 511 with the warning.
    std::string name(MAX_NAME_LENGTH, 'd');
    fake.char_devices = {name};
    set_name(name);
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_OK);
    EXPECT_EQ(std::string(g.name_buffer), "./_" + std::string(MAX_NAME_LENGTH - 3, 'd'));
    EXPECT_NE(said().find("checkdir warning:  path too long; truncating\n"), std::string::npos);
}

// Each path is asked about at most once per member: the device check of a
// component is also its existence query, and nothing is asked inside a
// directory this run made (there it is made straight away) or already known.
TEST_F(NameMapping, EachPathIsAskedAboutOnceAndNotInsideNewDirectories) {
    ASSERT_EQ(mkdir("out", 0777), 0);
    ASSERT_TRUE(write_file("out/old.txt", "old"));
    char root[] = "out";
    g.may_create_dirs = 1;
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT), MAP_OK);
    fake.char_devices = {"con"};
    struct {
        const char* name;
        const char* path;
        std::vector<std::string> queries;
        bool status_known;  // the answer about the member's own path stands
    } cases[] = {
        {"a/b/x", "out/a/b/x", {"out/a"}, false},
        {"a/b/y", "out/a/b/y", {}, false},
        {"a/bc/z", "out/a/bc/z", {}, false},
        {"old.txt", "out/old.txt", {"out/old.txt"}, true},
        {"new.txt", "out/new.txt", {"out/new.txt"}, true},
        // A directory named like a device is asked about every time, and
        // its new name once, when it is made.
        {"con/x", "out/_con/x", {"out/con", "out/_con"}, false},
        {"con/y", "out/_con/y", {"out/con"}, false},
        {"con", "out/_con", {"out/con"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.status_queries.clear();
        set_name(c.name);
        ASSERT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_OK);
        EXPECT_STREQ(g.name_buffer, c.path);
        EXPECT_EQ(fake.status_queries, c.queries);
        EXPECT_EQ(g.member_status_known != 0, c.status_known);
    }
    EXPECT_TRUE(is_directory("out/a/bc"));
    EXPECT_TRUE(is_directory("out/_con"));
}

// The real layer: a device is seen where the member would go, and only there.
TEST_F(NameMapping, RealDevicesCountOnlyWhereTheFileWillBe) {
    struct stat st;
    if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/null";
    char root[] = "/dev";
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT), MAP_OK);
    set_name("null");
    ASSERT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "/dev/_null");  // only mapped: nothing is made in /dev
}

TEST_F(NameMapping, SkippedParentsWarnOnlyWhenNotQuiet) {
    set_name("../../etc/passwd");
    uint32_t r = map_member_name(g, g, g, g, g, g, g.dos, false);
    EXPECT_EQ(r, MAP_OK | RC_WARNING);
    ASSERT_EQ(captured_messages().size(), 1u);
    EXPECT_EQ(captured_messages()[0].text, "warning:  skipped \"../\" path component(s) in ../../etc/passwd\n");
    EXPECT_EQ(captured_messages()[0].flags, 0);
    EXPECT_TRUE(is_directory("etc"));

    captured_messages().clear();
    g.quiet = 1;
    set_name("../x");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_OK);
    EXPECT_EQ(said(), "");
}

TEST_F(NameMapping, ParentsAreKeptOnRequest) {
    ASSERT_EQ(mkdir("a", 0777), 0);
    ASSERT_EQ(mkdir("a/b", 0777), 0);
    ASSERT_EQ(chdir("a/b"), 0);
    g.allow_parent_dirs = 1;
    set_name("../../c/x");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "../../c/x");
    EXPECT_EQ(said(), "");
    EXPECT_TRUE(is_directory(temp / "c"));
}

TEST_F(NameMapping, FlattenMakesNoDirectory) {
    g.flatten_paths = 1;
    set_name("a/b/c.txt");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "./c.txt");
    EXPECT_FALSE(exists("a"));
    // A directory member has nothing left.
    set_name("a/b/");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP);
    EXPECT_FALSE(exists("a"));
}

TEST_F(NameMapping, ConversionFailureNamesTheMember) {
    set_name("\x01\x02");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP_ERROR);
    ASSERT_EQ(captured_messages().size(), 1u);
    EXPECT_EQ(captured_messages()[0].text, "mapname:  conversion of ^A^B failed\n");
    EXPECT_EQ(captured_messages()[0].flags, MSG_ERROR);
    EXPECT_EQ(g.path_buffer, nullptr);
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(NameMapping, TypedNamesMayStartAtARootOrADrive) {
    struct {
        const char* typed;
        const char* path;
        int typed_root;
    } cases[] = {
        {"new.txt", "./new.txt", 0},
        {"sub\\new.txt", "sub/new.txt", 0},
        {"D:new.txt", "D:new.txt", 1},     // that drive's current directory
        {"D:\\new.txt", "D:/new.txt", 1},  // its top directory
    };
    for (const auto& c : cases) {
        set_name(c.typed);
        EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, true), MAP_OK) << c.typed;
        EXPECT_STREQ(g.name_buffer, c.path) << c.typed;
        EXPECT_EQ(g.typed_root, c.typed_root) << c.typed;
    }
    // A root spec of "/" replaces the extraction root.
    char root[] = "out";
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT), MAP_OK);
    std::string absolute = temp / "abs.txt";
    set_name(absolute);
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, true), MAP_OK);
    EXPECT_EQ(std::string(g.name_buffer), absolute);
    set_name("rel.txt");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, true), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "out/rel.txt");
    // A member name never has a root: -j does not touch a typed name.
    g.flatten_paths = 1;
    set_name("x/y.txt");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, true), MAP_OK);
    EXPECT_STREQ(g.name_buffer, "out/x/y.txt");
}

TEST_F(NameMapping, TypedNameMakesDirectoriesEvenWhenFreshening) {
    g.freshen = 1;
    set_name("a/b.txt");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP);
    EXPECT_FALSE(exists("a"));
    set_name("a/b.txt");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, true), MAP_OK);
    EXPECT_TRUE(is_directory("a"));
}

TEST_F(NameMapping, DirectoryMembers) {
    g.entry_block[0].file_attributes = 0x10;
    set_name("a/b/");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_DIR_CREATED);
    EXPECT_STREQ(g.name_buffer, "a/b/");
    EXPECT_EQ(said(), "   creating: a/b/\n");
    EXPECT_TRUE(is_directory("a/b"));
    ASSERT_EQ(fake.attributes_set.size(), 1u);
    EXPECT_EQ(fake.attributes_set[0].first, "a/b");
    EXPECT_EQ(fake.attributes_set[0].second, 0);

    // All there: nothing to say, nothing to set.
    captured_messages().clear();
    fake.attributes_set.clear();
    set_name("a/b/");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP);
    EXPECT_EQ(said(), "");
    EXPECT_TRUE(fake.attributes_set.empty());

    // ...unless every existing file is replaced anyway.
    g.replace_policy = REPLACE_ALL;
    g.entry_block[0].file_attributes = 0x13;
    set_name("a/b/");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP);
    ASSERT_EQ(fake.attributes_set.size(), 1u);
    EXPECT_EQ(fake.attributes_set[0].second, 0x03);

    // Quiet: made, not announced.
    g.quiet = 1;
    set_name("c/");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_DIR_CREATED);
    EXPECT_EQ(said(), "");
}

// --- volume labels ------------------------------------------------------------

class VolumeLabel : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g.entry_block[0].volume_label = 1;
        fake.volume_label_result = 0;
    }
};

TEST_F(VolumeLabel, NotAskedFor) {
    set_name("MYDISK");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_VOLUME_LABEL);
    EXPECT_EQ(g.volume_drive, 3);
    EXPECT_EQ(fake.volume_label_set, "");
    EXPECT_EQ(g.path_buffer, nullptr);
}

TEST_F(VolumeLabel, DrivesAndMedia) {
    struct {
        int label_level;
        int drive;
        int media;  // for that drive; MEDIA_QUERY_FAILED: no answer
        bool labelled;
    } cases[] = {
        {1, 3, MEDIA_FIXED, false},
        {1, 3, MEDIA_REMOVABLE, true},
        {1, 3, MEDIA_QUERY_FAILED, false},  // without an answer only A: and B: are removable
        {1, 1, MEDIA_QUERY_FAILED, true},
        {1, 2, MEDIA_QUERY_FAILED, true},
        {1, 1, MEDIA_FIXED, false},
        {2, 3, MEDIA_FIXED, true},  // -$$: any drive
        {2, 4, MEDIA_QUERY_FAILED, true},
    };
    for (const auto& c : cases) {
        g.label_level = c.label_level;
        fake.drive = c.drive;
        fake.media.clear();
        if (c.media != MEDIA_QUERY_FAILED) fake.media[c.drive] = c.media;
        fake.volume_label_set.clear();
        captured_messages().clear();
        set_name("MYDISK");
        uint32_t r = map_member_name(g, g, g, g, g, g, g.dos, false);
        SCOPED_TRACE(testing::Message() << "level " << c.label_level << " drive " << c.drive);
        EXPECT_EQ(g.volume_drive, c.drive);
        if (c.labelled) {
            EXPECT_EQ(r, MAP_SKIP);
            std::string letter(1, (char)('a' + c.drive - 1));
            EXPECT_EQ(fake.volume_label_set, letter + ":MYDISK");
            EXPECT_EQ(said(), "labelling " + letter + ": MYDISK                \n");
        } else {
            EXPECT_EQ(r, MAP_VOLUME_LABEL);
            EXPECT_EQ(fake.volume_label_set, "");
            EXPECT_EQ(said(), "");
        }
        EXPECT_EQ(g.path_buffer, nullptr);
    }
}

TEST_F(VolumeLabel, DriveFromTheRootOrTheTypedName) {
    g.label_level = 2;
    char root[] = "E:";
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT), MAP_OK);
    EXPECT_STREQ(g.extract_root, "E:./");
    set_name("LBL");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP);
    EXPECT_EQ(g.volume_drive, 5);
    EXPECT_EQ(fake.volume_label_set, "e:LBL");

    set_name("f:LBL2");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, true), MAP_SKIP);
    EXPECT_EQ(g.volume_drive, 6);
    EXPECT_EQ(fake.volume_label_set, "f:LBL2");

    // A typed root without a drive: the current drive, not the root's.
    fake.drive = 7;
    set_name("/LBL3");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, true), MAP_SKIP);
    EXPECT_EQ(g.volume_drive, 7);
    EXPECT_EQ(fake.volume_label_set, "g:LBL3");
}

TEST_F(VolumeLabel, RootWithoutALetterDriveIsNoDrive) {
    g.label_level = 2;
    ASSERT_EQ(mkdir("1:", 0777), 0);
    char root[] = "1:";
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT), MAP_OK);
    set_name("LBL");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_VOLUME_LABEL);
}

TEST_F(VolumeLabel, CutToElevenCharactersAndNoDirectoryMade) {
    g.label_level = 2;
    set_name("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP);
    EXPECT_EQ(fake.volume_label_set, "c:ABCDEFGHIJK");
    EXPECT_STREQ(g.name_buffer, "ABCDEFGHIJK");  // a label never gets "./"

    // Directories in front of a label make nothing on the disk.
    char root[] = "out";
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT), MAP_OK);
    set_name("../evil/deeper/LBL");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP | RC_WARNING);
    EXPECT_EQ(fake.volume_label_set, "c:LBL");
    EXPECT_FALSE(exists("evil"));
    EXPECT_FALSE(exists("out/evil"));
}

TEST_F(VolumeLabel, FailingCreation) {
    g.label_level = 2;
    fake.volume_label_result = -1;
    set_name("MYDISK");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP_ERROR);
    ASSERT_EQ(captured_messages().size(), 2u);
    EXPECT_EQ(captured_messages()[0].text, "labelling c: MYDISK                \n");
    EXPECT_EQ(captured_messages()[1].text, "mapname:  error setting volume label\n");
    EXPECT_EQ(captured_messages()[1].flags, MSG_ERROR);
}

TEST_F(VolumeLabel, QuietLabelsSilently) {
    g.label_level = 2;
    g.quiet = 1;
    set_name("MYDISK");
    EXPECT_EQ(map_member_name(g, g, g, g, g, g, g.dos, false), MAP_SKIP);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(fake.volume_label_set, "c:MYDISK");
}

// --- code pages ---------------------------------------------------------------

TEST_F(NameMapping, TranslationTableByCodePage) {
    struct {
        int code_page;
        bool translated;
    } cases[] = {{437, true}, {850, true}, {858, true}, {-1, true},  // no answer: the built-in table
                 {932, false}, {874, false}, {936, false}, {949, false}, {950, false}, {1258, false},
                 {0, false}};
    for (const auto& c : cases) {
        fake.code_page = c.code_page;
        g.name_charset_table = nullptr;
        select_name_translation(g, g.dos);
        EXPECT_EQ(g.name_charset_table, c.translated ? name_translation_table : nullptr) << c.code_page;
    }
}

TEST_F(NameMapping, TranslationTableEntries) {
    const struct {
        uint8_t iso;
        uint8_t dos;
    } entries[] = {
        {0x80, 0x3F}, {0x83, 0x9F}, {0x84, 0x22}, {0x86, 0xC5}, {0x87, 0xCE}, {0x95, 0x07},
        {0x99, 0x54}, {0x9F, 0x59}, {0xA0, 0xFF}, {0xA9, 0xB8}, {0xC4, 0x8E}, {0xC9, 0x90},
        {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE4, 0x84}, {0xE9, 0x82}, {0xF6, 0x94},
        {0xFC, 0x81}, {0xFF, 0x98},
    };
    for (const auto& e : entries) EXPECT_EQ(name_translation_table[e.iso - 0x80], e.dos) << (int)e.iso;
    // Every ISO 8859-1 letter of the upper half has a code of its own.
    bool seen[256] = {};
    for (int b = 0xA0; b <= 0xFF; ++b) {
        uint8_t d = name_translation_table[b - 0x80];
        EXPECT_FALSE(seen[d]) << b;
        seen[d] = true;
    }
}

}  // namespace
