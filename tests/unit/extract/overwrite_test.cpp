// The comparison with an existing file, the overwrite decision with every
// answer of the replace question and the rename, output-file creation and
// the preparation that ties mapping, decision and creation together.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/messages.h"
#include "output/create_file.h"
#include "output/close_file.h"
#include "support/temp_dir_fixture.h"
#include "extract/overwrite.h"
#include "extract/prepare_file.h"
#include "support/zip_builder.h"

namespace {

// A DOS time carries no zone and is read as local time. Its seconds are even, so the two-second
// step of the format loses nothing.
const uint32_t MEMBER_TIME = zipb::dos_time(2010, 6, 1, 12, 0, 0);

// The names in a directory, sorted.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort below. Every entry is listed, so a temporary
    // file left behind by the code under test shows up in the comparison.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The member's DOS time as calendar seconds, worked out here independently.
time_t member_seconds() {
    struct tm tm = {};
    // Years count from 1900 and months from 0, so 110 and 5 mean June 2010.
    tm.tm_year = 110;
    tm.tm_mon = 5;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    // A negative value lets mktime find out whether daylight saving applies on that date in the
    // local zone.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

bool set_mtime(const std::string& path, time_t t) {
    struct timespec times[2];
    // Element 0 is the access time and element 1 the modification time. With the nanoseconds at
    // zero the tests can compare whole seconds.
    times[0].tv_sec = times[1].tv_sec = t;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // The flag makes a symbolic link take the time itself instead of passing it on to its target.
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Each test starts in a directory of its own, with a member dated MEMBER_TIME and the policy set
// to ask. existing() prepares the disk and script() the console; then the call under test runs,
// and its decision, its messages and the files are compared.
class Overwrite : public TempDirTest {
protected:
    // Passed to the calls by reference and kept between them, so a loop that checks it has to set
    // it back for each case.
    int run_status = RC_OK;
    void SetUp() override {
        TempDirTest::SetUp();
        g.local.last_modified = MEMBER_TIME;
        g.replace_policy = REPLACE_ASK;
    }
    void TearDown() override {
        // A test may end with the member's file still open, because preparing a file leaves it
        // ready for writing. It is closed before the base class cleans up.
        if (g.output_file != NO_HANDLE) fake.close(g.output_file);
        TempDirTest::TearDown();
    }
    // A file under the output name, older or newer than the member.
    void existing(const std::string& path, long offset, const std::string& data = "old") {
        ASSERT_TRUE(write_file(path, data));
        // The time is set after the write, which would otherwise move it to now. A negative offset
        // makes the file older than the member.
        ASSERT_TRUE(set_mtime(path, member_seconds() + offset));
    }
    // Console input from the start of these bytes.
    void script(const std::string& input) {
        // This resets everything the fake has recorded or been told, not only the input, so
        // settings such as rows and columns must come after it. The object is assigned in place,
        // so pointers to it stay valid.
        fake = FakeServices();
        fake.input = input;
    }
    int prompts() const {
        int n = 0;
        // Counts messages that begin with "replace " since the list was last cleared. A question
        // repeated after an invalid answer counts again.
        for (const CapturedMessage& m : captured_messages())
            if (m.text.rfind("replace ", 0) == 0) ++n;
        return n;
    }
};

TEST_F(Overwrite, CompareWithExisting) {
    EXPECT_EQ(compare_with_existing(g, g, g, g.dos, "none"), EXISTING_MISSING);
    struct {
        long offset;
        int result;
    } cases[] = {
        {0, EXISTING_NOT_OLDER},    {100, EXISTING_NOT_OLDER},
        {-1, EXISTING_NOT_OLDER},   // odd and a second older: within the two-second step
        {-2, EXISTING_OLDER},       {-100, EXISTING_OLDER},
    };
    // The row with -1 depends on this: one second before an even time is odd, and a DOS time
    // cannot tell the two apart.
    ASSERT_EQ(member_seconds() % 2, 0);
    for (const auto& c : cases) {
        existing("f", c.offset);
        EXPECT_EQ(compare_with_existing(g, g, g, g.dos, "f"), c.result) << c.offset;
        // The exact time is stored, not the one adjusted for the comparison, so the row with -1
        // still shows the odd second.
        EXPECT_EQ(g.file_status.modified, (uint32_t)(member_seconds() + c.offset));
    }
}

TEST_F(Overwrite, CompareUsesTheExtendedTimeWhenTZIsSet) {
    // The first argument, 1, says that only a modification time is present. Its odd second could
    // not be held by a DOS time.
    std::string extra = zipb::extra_timestamp(1, {1500000001});
    // The field borrows the string's memory, which nothing may free. That is why the pointer is
    // cleared before the string goes out of scope.
    g.extra_field = (uint8_t*)&extra[0];
    g.extra_field_length = (int32_t)extra.size();
    g.tz_given = 1;
    existing("f", 0);
    ASSERT_TRUE(set_mtime("f", 1500000001));
    EXPECT_EQ(compare_with_existing(g, g, g, g.dos, "f"), EXISTING_NOT_OLDER);
    ASSERT_TRUE(set_mtime("f", 1500000000));  // no two-second allowance here
    EXPECT_EQ(compare_with_existing(g, g, g, g.dos, "f"), EXISTING_OLDER);
    // Without "TZ" the DOS time decides: the file is far newer than 2010.
    g.tz_given = 0;
    EXPECT_EQ(compare_with_existing(g, g, g, g.dos, "f"), EXISTING_NOT_OLDER);
    g.extra_field = nullptr;
}

// How "f" stands before the call: absent, 100 seconds older than the member, or 100 seconds newer.
enum State { MISSING, OLDER, NOT_OLDER };

TEST_F(Overwrite, PolicyTable) {
    // REPLACE_NONE skips any existing file. With update set, a file that is not older is skipped
    // even under REPLACE_ALL, and freshen also skips missing files; a new name lifts both of these
    // rules. The question comes only for an existing file that no rule has skipped, and only under
    // REPLACE_ASK.
    struct {
        State state;
        int policy;
        bool update, freshen, new_name;
        int decision;
        bool asks;
    } cases[] = {
        {MISSING, REPLACE_ASK, false, false, false, OVERWRITE_EXTRACT, false},
        {MISSING, REPLACE_NONE, false, false, false, OVERWRITE_EXTRACT, false},
        {MISSING, REPLACE_ASK, true, true, false, OVERWRITE_SKIP, false},  // -f: existing files only
        {MISSING, REPLACE_ASK, true, true, true, OVERWRITE_EXTRACT, false},
        {MISSING, REPLACE_ASK, true, false, false, OVERWRITE_EXTRACT, false},  // -u: new files too
        {NOT_OLDER, REPLACE_NONE, false, false, false, OVERWRITE_SKIP, false},
        {NOT_OLDER, REPLACE_ASK, true, false, false, OVERWRITE_SKIP, false},
        {NOT_OLDER, REPLACE_ALL, true, false, false, OVERWRITE_SKIP, false},
        {NOT_OLDER, REPLACE_ASK, true, false, true, OVERWRITE_EXTRACT, true},
        {NOT_OLDER, REPLACE_ASK, false, false, false, OVERWRITE_EXTRACT, true},
        {NOT_OLDER, REPLACE_ALL, false, false, false, OVERWRITE_EXTRACT, false},
        {OLDER, REPLACE_NONE, true, false, false, OVERWRITE_SKIP, false},
        {OLDER, REPLACE_ASK, true, false, false, OVERWRITE_EXTRACT, true},
        {OLDER, REPLACE_ASK, true, true, false, OVERWRITE_EXTRACT, true},
        {OLDER, REPLACE_ALL, true, true, false, OVERWRITE_EXTRACT, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        // Clears away the file of the row before. It fails harmlessly when there is none, as in
        // the first row.
        unlink("f");
        if (c.state != MISSING) existing("f", c.state == OLDER ? -100 : 100);
        set_name("f");
        g.replace_policy = c.policy;
        g.update = c.update;
        g.freshen = c.freshen;
        // Reset so that a 1 from a row with a missing file cannot pass for the result of this one.
        g.target_missing = 0;
        // Every row gets an answer, even one that should not ask. prompts() then tells whether the
        // question was put.
        script("y\n");
        captured_messages().clear();
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, c.new_name, run_status), c.decision);
        EXPECT_EQ(prompts(), c.asks ? 1 : 0);
        // Set even when freshen skips the missing file, so it reports what was found and not what
        // was decided.
        EXPECT_EQ(g.target_missing, c.state == MISSING ? 1 : 0);
        // A "y" covers one file only and leaves the policy alone.
        EXPECT_EQ(g.replace_policy, c.policy);
        EXPECT_EQ(run_status, RC_OK);
    }
}

TEST_F(Overwrite, Answers) {
    // Only the first character counts, so "yes" is "y". Case matters for the others: "n" skips
    // this file while "N" also sets the policy for later ones, and "A" means all while "a" is
    // invalid and makes the question come again.
    struct {
        const char* input;
        int decision;
        int policy_after;
        const char* said;
    } cases[] = {
        {"y\n", OVERWRITE_EXTRACT, REPLACE_ASK, ""},
        {"Y\n", OVERWRITE_EXTRACT, REPLACE_ASK, ""},
        {"yes\n", OVERWRITE_EXTRACT, REPLACE_ASK, ""},
        {"n\n", OVERWRITE_SKIP, REPLACE_ASK, ""},
        {"A\n", OVERWRITE_EXTRACT, REPLACE_ALL, ""},
        {"N\n", OVERWRITE_SKIP, REPLACE_NONE, ""},
        {"a\nn\n", OVERWRITE_SKIP, REPLACE_ASK, "error:  invalid response [a]\n"},
        {"\ny\n", OVERWRITE_EXTRACT, REPLACE_ASK, "error:  invalid response [{ENTER}]\n"},
        {"\r\ny\n", OVERWRITE_EXTRACT, REPLACE_ASK, "error:  invalid response [{ENTER}]\n"},
        {"x", OVERWRITE_SKIP, REPLACE_NONE,  // an answer and then the end of input
         "error:  invalid response [x]\n NULL\n(EOF or read error, treating as \"[N]one\" ...)\n"},
    };
    const std::string prompt = "replace f? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        existing("f", -100);
        set_name("f");
        g.replace_policy = REPLACE_ASK;
        script(c.input);
        captured_messages().clear();
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), c.decision);
        EXPECT_EQ(g.replace_policy, c.policy_after);
        std::string rest;
        for (const CapturedMessage& m : captured_messages()) {
            EXPECT_EQ(m.flags, MSG_ERROR);
            // The question is left out because it returns after each invalid answer; rest keeps
            // only what was said besides it. The last check of the loop makes sure that it came
            // first.
            if (m.text != prompt) rest += m.text;
        }
        EXPECT_EQ(rest, c.said);
        EXPECT_EQ(captured_messages().front().text, prompt);
    }
}

TEST_F(Overwrite, EndOfInputMeansNone) {
    existing("f", -100);
    set_name("f");
    fake.input = "";
    EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_SKIP);
    EXPECT_EQ(run_status, RC_WARNING);
    EXPECT_EQ(g.replace_policy, REPLACE_NONE);
    // The end of input is stored as though "N" had been typed.
    EXPECT_STREQ(g.reply_line, "N");
    EXPECT_EQ(said(), "replace f? [y]es, [n]o, [A]ll, [N]one, [r]ename: "
                      " NULL\n(EOF or read error, treating as \"[N]one\" ...)\n");
    // No later file is asked about, and a worse status stays.
    captured_messages().clear();
    run_status = RC_ERROR;
    EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_SKIP);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(run_status, RC_ERROR);
}

TEST_F(Overwrite, LongAnswerIsOneAnswer) {
    // The reply buffer holds nine characters, so "yesyesyes" fills it and what follows on the line
    // must be thrown away. In the third row a leftover "All" would answer the second question with
    // "A" and extract; instead that question meets the end of input, which skips the file and
    // raises the status to a warning.
    struct {
        const char* input;
        const char* reply;     // the first answer as read
        int second_decision;   // of the next question, about the same file
        int status;
    } cases[] = {
        {"yesyesyesq\nn\n", "yesyesyes", OVERWRITE_SKIP, RC_OK},
        {"yesyesyes\nn\n", "yesyesyes", OVERWRITE_SKIP, RC_OK},  // only the newline did not fit
        {"yesyesyesAll\n", "yesyesyes", OVERWRITE_SKIP, RC_WARNING},  // then end of input
        {"yesyesyesAll", "yesyesyes", OVERWRITE_SKIP, RC_WARNING},     // and without a newline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        existing("f", -100);
        set_name("f");
        g.replace_policy = REPLACE_ASK;
        run_status = RC_OK;
        script(c.input);
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_EXTRACT);
        EXPECT_STREQ(g.reply_line, c.reply);
        captured_messages().clear();
        // The first call only decided and wrote nothing, so "f" is still there to be asked about.
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), c.second_decision);
        // A leftover "q" or a lone newline would have been read as an answer and shown up here.
        EXPECT_EQ(said().find("invalid response"), std::string::npos) << said();
        EXPECT_EQ(run_status, c.status);
    }
}

TEST_F(Overwrite, Rename) {
    // The decision only stores the typed line in name_buffer, without its newline. Whether a file
    // of that name exists is not asked here; prepare_member_file starts over with the new name.
    struct {
        const char* input;
        const char* name_after;
        int new_name_prompts;
    } cases[] = {
        {"r\nnew.txt\n", "new.txt", 1},
        {"R\nnew.txt", "new.txt", 1},          // no newline at the end
        {"r\n\n\nsub/x\n", "sub/x", 3},        // empty lines ask again
        {"rename it please\nnew.txt\n", "new.txt", 1},  // the rest of the answer's line is no name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        existing("f", -100);
        // The row before left its new name in name_buffer, so the old one is put back.
        set_name("f");
        g.replace_policy = REPLACE_ASK;
        script(c.input);
        captured_messages().clear();
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_RENAME);
        EXPECT_STREQ(g.name_buffer, c.name_after);
        int n = 0;
        for (const CapturedMessage& m : captured_messages())
            if (m.text == "new name: ") ++n;
        EXPECT_EQ(n, c.new_name_prompts);
    }
}

// A "q" at a pause in the middle of the question or of the prompt for a new
// name (a screen of 10 columns wraps both) is the last key read: no answer
// is read after it, and nothing is replaced or renamed.
TEST_F(Overwrite, AQuitAtAPauseInTheQuestionReadsNoAnswer) {
    const struct {
        // The question is 49 characters long and crosses the edge of 10 columns four times. The
        // third row therefore needs four spaces before its "r", and its "q" meets the fifth pause.
        const char* input;  // a space for every pause before the "q"
        const char* where;
        size_t pauses;
    } cases[] = {
        {"qy\n", "in the question", 1},
        {"  qy\n", "later in the question", 3},
        {"    r\nqnew.txt\n", "in the prompt for a new name", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        existing("f", -100);
        set_name("f");
        g.replace_policy = REPLACE_ASK;
        // Reset because the "q" of the row before has set it, and a console already quit would not
        // pause again.
        g.pager_quit = 0;
        script(c.input);
        // Set after script(), which replaces the whole fake and its screen size with it.
        fake.rows = 3;  // a page of one line
        fake.columns = 10;
        g.page_output = 1;
        // The real console and pager take the place of the capturing sink, because only they
        // pause. The text is therefore looked for in fake.err and not in captured_messages().
        g.message_sink = console_message;
        g.pager_sink = pager_prompt;
        // The first two inputs hold a "y" right after the "q". Had it been read as the answer, the
        // decision would be OVERWRITE_EXTRACT.
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_SKIP);
        EXPECT_TRUE(console_quit(g));
        EXPECT_STREQ(g.name_buffer, "f");
        EXPECT_EQ(read_file("f"), "old");
        EXPECT_FALSE(exists("new.txt"));
        EXPECT_EQ(fake.err.find("invalid response"), std::string::npos) << fake.err;
        size_t pauses = 0;
        for (size_t at = fake.err.find("--More--"); at != std::string::npos; at = fake.err.find("--More--", at + 1))
            ++pauses;
        // The number of pauses shows that the "q" was taken at the intended place and that none
        // followed it.
        EXPECT_EQ(pauses, c.pauses) << fake.err;
    }
}

TEST_F(Overwrite, RenameAtEndOfInputMeansNone) {
    const std::string question = "replace f? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    const std::string none = " NULL\n(EOF or read error, treating as \"[N]one\" ...)\n";
    struct {
        const char* input;
        const char* said_after_question;
    } cases[] = {
        {"r\n", "new name: "},
        {"r", "new name: "},
        {"r\n\n\n", "new name: new name: new name: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        existing("f", -100);
        set_name("f");
        g.replace_policy = REPLACE_ASK;
        run_status = RC_OK;
        script(c.input);
        captured_messages().clear();
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_SKIP);
        // The exact text shows that each empty line brings the prompt back once, and that the end
        // of input is announced once.
        EXPECT_EQ(said(), question + c.said_after_question + none);
        EXPECT_EQ(run_status, RC_WARNING);
        EXPECT_EQ(g.replace_policy, REPLACE_NONE);
        // A rename that was begun but not completed must leave the member's own name in place.
        EXPECT_STREQ(g.name_buffer, "f");
        EXPECT_EQ(read_file("f"), "old");
        // No later file is asked about.
        captured_messages().clear();
        EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_SKIP);
        EXPECT_EQ(said(), "");
    }
    // A worse status stays.
    existing("f", -100);
    // The loop left REPLACE_NONE behind, which would skip the file without reading any input.
    g.replace_policy = REPLACE_ASK;
    run_status = RC_ERROR;
    script("r\n");
    EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_SKIP);
    EXPECT_EQ(run_status, RC_ERROR);
}

TEST_F(Overwrite, RenameTakesAtMost511Characters) {
    existing("f", -100);
    set_name("f");
    // The name buffer takes 511 characters and a terminator. The other 89 are dropped with their
    // line, so the "n" is the next answer.
    fake.input = "r\n" + std::string(600, 'a') + "\nn\n";
    EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_RENAME);
    EXPECT_EQ(std::string(g.name_buffer), std::string(511, 'a'));
    // The rest of the long name answers nothing.
    set_name("f");
    captured_messages().clear();
    EXPECT_EQ(decide_overwrite(g, g, g, g, g, g.dos, false, run_status), OVERWRITE_SKIP);
    // The question alone means that the "n" was read first; a leftover "a" would have added an
    // invalid response.
    EXPECT_EQ(said(), "replace f? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
}

// --- creating the file ------------------------------------------------------

TEST_F(Overwrite, CreateReplacesAReadOnlyFile) {
    ASSERT_TRUE(write_file("ro.txt", "old contents", 0444));
    set_name("ro.txt");
    // The file is opened for writing beside the old one, whose contents, mode and name stay
    // untouched until finish_member_file puts the new one in its place.
    ASSERT_EQ(create_member_file(g, g, g, g, g.dos), 0);
    ASSERT_GE(g.output_file, 0);
    EXPECT_EQ(fake.write(g.output_file, "new", 3), 3);
    // Until the member is complete the old file stays as it was.
    EXPECT_EQ(read_file("ro.txt"), "old contents");
    struct stat st;
    ASSERT_EQ(stat("ro.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_WHOLE), 0);
    EXPECT_EQ(read_file("ro.txt"), "new");
    EXPECT_EQ(said(), "");
    // The replacement went in under the member's name, and no temporary name remains.
    EXPECT_EQ(entries_of("."), std::vector<std::string>{"ro.txt"});
}

TEST_F(Overwrite, CreateWithADirectoryInTheWay) {
    ASSERT_EQ(mkdir("d", 0777), 0);
    set_name("d");
    EXPECT_EQ(create_member_file(g, g, g, g, g.dos), 1);
    // No handle may be left after a failure, since TearDown and later steps take any other value
    // for an open file.
    EXPECT_EQ(g.output_file, NO_HANDLE);
    EXPECT_EQ(said(), "error:  cannot delete old d\n        Is a directory\n");
    EXPECT_EQ(captured_messages()[0].flags, MSG_ERROR);
    EXPECT_TRUE(is_directory("d"));

    // Read-only is cleared before the deletion is tried, and stays cleared
    // when it fails; no new file is left beside it.
    ASSERT_EQ(mkdir("ro", 0555), 0);
    set_name("ro");
    captured_messages().clear();
    EXPECT_EQ(create_member_file(g, g, g, g, g.dos), 1);
    EXPECT_EQ(said(), "error:  cannot delete old ro\n        Is a directory\n");
    struct stat st;
    ASSERT_EQ(stat("ro", &st), 0);
    // The owner's write bit was not in 0555, so the attempt itself has added it.
    EXPECT_EQ(st.st_mode & 0200, 0200u);
    EXPECT_EQ(entries_of("."), (std::vector<std::string>{"d", "ro"}));
}

TEST_F(Overwrite, CreateFailure) {
    set_name("nodir/x");
    // This is what decide_overwrite leaves when it finds no file, so the failure comes from
    // creating the new file and not from deleting an old one.
    g.target_missing = 1;
    EXPECT_EQ(create_member_file(g, g, g, g, g.dos), 1);
    EXPECT_EQ(g.output_file, NO_HANDLE);
    EXPECT_EQ(said(), "error:  cannot create nodir/x\n        No such file or directory\n");
}

TEST_F(Overwrite, CreateReplacesALinkInsteadOfWritingThroughIt) {
    ASSERT_EQ(mkdir("in", 0777), 0);
    ASSERT_TRUE(write_file("secret", "keep"));
    // Link targets are resolved from the link's own directory, so "../secret" is the file beside
    // "in".
    ASSERT_EQ(symlink("../secret", "in/x"), 0);
    ASSERT_EQ(symlink("../never", "in/dangling"), 0);
    for (const char* name : {"in/x", "in/dangling"}) {
        SCOPED_TRACE(name);
        set_name(name);
        // Something stands under the name in both cases. The target of the second link does not
        // exist, so opening the file through that link would create "never".
        g.target_missing = 0;
        ASSERT_EQ(create_member_file(g, g, g, g, g.dos), 0);
        EXPECT_EQ(fake.write(g.output_file, "data", 4), 4);
        EXPECT_EQ(finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_WHOLE), 0);
        struct stat st;
        // lstat looks at the name itself, where stat would follow a link and report a regular file
        // either way.
        ASSERT_EQ(lstat(name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(name), "data");
    }
    EXPECT_EQ(read_file("secret"), "keep");
    EXPECT_FALSE(exists("never"));
}

// --- preparing the file -----------------------------------------------------

TEST_F(Overwrite, PrepareStripsLeadingSlashes) {
    // Both slashes go, and the mapped name then starts with "./". The member is still prepared,
    // although the run now carries a warning.
    set_name("//x.txt");
    EXPECT_EQ(prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status), PREPARE_READY);
    EXPECT_EQ(run_status, RC_WARNING);
    EXPECT_EQ(said(), "warning:  stripped absolute path spec from //x.txt\n");
    EXPECT_STREQ(g.name_buffer, "./x.txt");
    // The file is there before finish_member_file has run. With no old file to keep, it is created
    // under its own name at once.
    EXPECT_TRUE(exists("x.txt"));
}

TEST_F(Overwrite, PrepareMapsARenameAgain) {
    existing("a.txt", -100);
    existing("b.txt", -100);
    set_name("a.txt");
    // The three lines answer the first question, give the new name and answer the second question.
    // The new name goes through mapping and decision again, so the existing "b.txt" is asked about
    // and not overwritten.
    script("r\nb.txt\nn\n");
    EXPECT_EQ(prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status), PREPARE_SKIP);
    EXPECT_EQ(said(), "replace ./a.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: new name: "
                      "replace ./b.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
    EXPECT_EQ(read_file("a.txt"), "old");
    EXPECT_EQ(read_file("b.txt"), "old");

    // A typed name escapes -u and -f, and may start at a root.
    g.update = g.freshen = 1;
    // An absolute path. From an archive its leading slash would be stripped with a warning, but a
    // typed one is kept, so the status stays RC_OK.
    std::string typed = temp / "sub/c.txt";
    set_name("a.txt");
    script("r\n" + typed + "\n");
    EXPECT_EQ(prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status), PREPARE_READY);
    EXPECT_EQ(std::string(g.name_buffer), typed);
    EXPECT_TRUE(exists(typed));
    EXPECT_EQ(run_status, RC_OK);
}

TEST_F(Overwrite, PrepareOutcomes) {
    // The order of the rows matters: the first creates "d", so the second finds it and says
    // nothing. A directory ends in PREPARE_SKIP even when it was made, because no data follows.
    // The control character leaves no usable name, which counts as an error, while a dropped "../"
    // is only a warning.
    struct {
        const char* name;
        bool label;
        int label_level;
        int answer;
        int status;
        const char* said;
    } cases[] = {
        {"d/", false, 0, PREPARE_SKIP, RC_OK, "   creating: d/\n"},
        {"d/", false, 0, PREPARE_SKIP, RC_OK, ""},
        {"\x01", false, 0, PREPARE_SKIP, RC_ERROR, "mapname:  conversion of ^A failed\n"},
        {"../up", false, 0, PREPARE_READY, RC_WARNING,
         "warning:  skipped \"../\" path component(s) in ../up\n"},
        {"MYDISK", true, 0, PREPARE_SKIP, RC_OK, "   skipping: MYDISK                  volume label\n"},
        {"MYDISK", true, 1, PREPARE_SKIP, RC_OK,
         "   skipping: MYDISK                  hard disk volume label\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_name(c.name);
        g.entry_block[0].volume_label = c.label;
        g.label_level = c.label_level;
        run_status = RC_OK;
        captured_messages().clear();
        EXPECT_EQ(prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status), c.answer);
        EXPECT_EQ(run_status, c.status);
        EXPECT_EQ(said(), c.said);
        // The row for "../up" opens a file. It is closed and the handle reset, so that the next
        // row starts without one and TearDown does not close it twice.
        if (g.output_file != NO_HANDLE) fake.close(g.output_file);
        g.output_file = NO_HANDLE;
    }
    // With the "../" dropped, the file lands in the current directory and not above it.
    EXPECT_TRUE(exists("up"));
}

// A member's path is asked about once at most: in a directory this run made
// not at all (the creation finds a file there), elsewhere by the device
// check, whose answer the decision and the creation take.
TEST_F(Overwrite, PrepareAsksAboutAPathOnceAtMost) {
    ASSERT_EQ(mkdir("found", 0777), 0);
    existing("found/old.txt", -100);
    char root[] = "out";
    g.may_create_dirs = 1;
    // Sets the directory under which later names are mapped, so the expected queries start with
    // "out/". It is made in this run, which is why the first row has nothing to ask about.
    ASSERT_EQ(build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT), MAP_OK);
    // The rows build on each other. The first creates "d/f" and the next three meet it. The fifth
    // asks about each part on the way to "found", and the last asks only about the file, as that
    // directory has been checked by then.
    struct {
        const char* name;
        const char* input;
        int policy;
        int answer;
        std::vector<std::string> queries;
        const char* contents;  // of the file afterwards
    } cases[] = {
        {"d/f", "", REPLACE_ASK, PREPARE_READY, {}, "new"},
        // The same name again, in the directory made for the first.
        {"d/f", "n\n", REPLACE_ASK, PREPARE_SKIP, {"out/d/f"}, "new"},
        {"d/f", "y\n", REPLACE_ASK, PREPARE_READY, {"out/d/f"}, "newer"},
        {"d/f", "", REPLACE_NONE, PREPARE_SKIP, {"out/d/f"}, "newer"},
        // ".." leads out of the new directory, to one that stood before.
        {"../found/old.txt", "", REPLACE_ALL, PREPARE_READY, {"out/..", "out/../found", "out/../found/old.txt"},
         "replaced"},
        {"../found/new.txt", "", REPLACE_ASK, PREPARE_READY, {"out/../found/new.txt"}, "new"},
    };
    // Keeps ".." in the mapped names; otherwise the last two rows would stay inside "out".
    g.allow_parent_dirs = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.input);
        script(c.input);
        g.dos = &fake;
        fake.status_queries.clear();
        set_name(c.name);
        g.replace_policy = c.policy;
        g.target_missing = 0;
        captured_messages().clear();
        ASSERT_EQ(prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status), c.answer);
        EXPECT_EQ(fake.status_queries, c.queries);
        // A row has input exactly when a question is expected, so the text serves as the expected
        // count as well.
        EXPECT_EQ(prompts(), *c.input ? 1 : 0);
        if (c.answer == PREPARE_READY) {
            std::string data = c.contents;
            EXPECT_EQ(fake.write(g.output_file, data.data(), data.size()), (long)data.size());
            // Each file must be finished, not just written, because the following rows need it
            // under its final name.
            EXPECT_EQ(finish_member_file(g, g, nullptr, g, g, g, g.dos, FILE_WHOLE), 0);
        }
        // Checked for skipped members too, whose file must still hold what an earlier row wrote.
        EXPECT_EQ(read_file(std::string("out/") + c.name), c.contents);
    }
    EXPECT_EQ(run_status, RC_OK);
}

TEST_F(Overwrite, PrepareFailsOnADirectory) {
    ASSERT_EQ(mkdir("d", 0777), 0);
    set_name("d");
    // Without a question in the way, the directory gets as far as the creation, which cannot
    // replace it.
    g.replace_policy = REPLACE_ALL;
    EXPECT_EQ(prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status), PREPARE_FAILED);
    EXPECT_EQ(said(), "error:  cannot delete old ./d\n        Is a directory\n");
    EXPECT_EQ(run_status, RC_OK);  // the member loop gives the member its status
}

TEST_F(Overwrite, PrepareAtEndOfInput) {
    existing("f", -100);
    set_name("f");
    fake.input = "";
    // The end of input counts as a choice to skip and not as a failure of the member, so only a
    // warning is recorded.
    EXPECT_EQ(prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status), PREPARE_SKIP);
    EXPECT_EQ(run_status, RC_WARNING);
    EXPECT_EQ(read_file("f"), "old");
}

}  // namespace
