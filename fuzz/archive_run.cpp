/*
 * Runs the stub's whole program on a fuzzer input and aborts when a rule is broken, so that the
 * fuzzer keeps the input. The input is written behind a fixed prefix into an archive file in a
 * private work directory, and the program then runs through a FuzzServices object that records
 * allocations, handles and attempted escapes. Afterwards the leaks, the work directory's contents
 * and the exit status are checked. The services, the state and the directory are reused between
 * calls, so each run has to reset or remove what the last one left, and calls must not overlap.
 */
#include "archive_run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/global_state.h"
#include "driver/options.h"
#include "driver/run_driver.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail = std::string()) {
    fprintf(stderr, "fuzz finding: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    abort();
}

// A private directory for the archive file and the extraction directory,
// on a memory file system when there is one.
const std::string& work_dir() {
    // Made on the first call and kept for the whole process. mkdtemp() replaces the X's in place,
    // which is why the name goes through a writable buffer with its own terminator.
    static std::string dir = [] {
        const char* env = getenv("WEXOR_FUZZ_TMP");
        std::string base = env && *env ? env : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string tmpl = base + "/wexor-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) finding("cannot make the work directory", strerror(errno));
        return std::string(buf.data());
    }();
    return dir;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    // Members may have been made read-only; their directory stays writable.
    return remove(path);
}

// FTW_DEPTH visits a directory's contents before the directory, as remove() needs it empty.
// FTW_PHYS does not follow symbolic links, so a link made by a member is itself removed and its
// target is left alone.
void remove_tree(const std::string& path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The names directly inside `dir`.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

// Truncates the previous input's file, then writes the prefix and the data. An empty input leaves
// a file of just the prefix.
void write_whole(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) finding("cannot write the archive", strerror(errno));
    const std::string& prefix = archive_prefix();
    if (write(fd, prefix.data(), prefix.size()) != (ssize_t)prefix.size()) finding("short write of the prefix");
    while (size > 0) {
        // write() may take part of the data, so the loop goes on from where it stopped.
        ssize_t n = write(fd, data, size);
        if (n <= 0) finding("short write of the archive", strerror(errno));
        data += n;
        size -= (size_t)n;
    }
    close(fd);
}

GlobalState& state() {
    // About half a megabyte: made once, cleared by init_state for every run.
    static GlobalState* g = static_cast<GlobalState*>(calloc(1, sizeof(GlobalState)));
    return *g;
}

}  // namespace

// Built once from a fixed seed, so the bytes are the same in every process and a saved input
// reproduces its run.
const std::string& archive_prefix() {
    static std::string prefix = [] {
        std::string p(4099, '\0');
        uint32_t x = 0x9E3779B9u;
        for (char& c : p) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = (char)('a' + x % 26);  // letters only: never "PK"
        }
        return p;
    }();
    return prefix;
}

int run_archive(const uint8_t* data, size_t size, const ArchiveRun& how) {
    static FuzzServices fake;
    fake.reset();
    fake.long_names = how.long_names;
    fake.echo_console = getenv("WEXOR_FUZZ_ECHO") != nullptr;

    const std::string& dir = work_dir();
    const std::string archive = dir + "/archive.sfx";
    const std::string out = dir + "/out";
    write_whole(archive, data, size);

    char previous[4096];
    if (!getcwd(previous, sizeof previous)) finding("getcwd failed");
    if (how.extract) {
        // Must be a new directory: the previous run removed its own, and a leftover would make
        // this fail with EEXIST.
        if (mkdir(out.c_str(), 0700) != 0) finding("cannot make the extraction directory", strerror(errno));
        if (chdir(out.c_str()) != 0) finding("cannot enter the extraction directory");
        fake.confine_to = out;
    } else {
        fake.confine_to.clear();  // testing writes nothing at all
    }

    std::vector<std::string> args;
    args.push_back(archive);
    args.insert(args.end(), how.options.begin(), how.options.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change until the program has
    // returned.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    GlobalState& g = state();
    init_state(g, &fake);
    int argc = (int)args.size();
    int status = fake.run_guarded([&] { return run_program(g, argc, argv.data()); });
    g_signal_state = nullptr;

    // After a normal return the program must have freed and closed everything itself, so leftovers
    // are findings. An early exit skips that check, and the remains are released here to keep them
    // out of the next run.
    if (fake.exited) {
        // The early ends (a read error in member data, "q" at a prompt) leave
        // without clean-up by design.
        release_buffers(g);
        fake.release_everything();
    } else {
        if (fake.live_allocations() != 0)
            finding("memory still allocated after the run", std::to_string(fake.live_allocations()) + " blocks");
        if (fake.open_handles() != 0)
            finding("handles still open after the run", std::to_string(fake.open_handles()));
    }

    // Leaves before remove_tree, so the process does not stay in a deleted directory.
    if (how.extract && chdir(previous) != 0) finding("cannot leave the extraction directory");
    if (!fake.escape.empty()) finding("the run tried to write outside its directory", fake.escape);
    std::vector<std::string> names = entries_of(dir);
    for (const std::string& n : names) {
        // Catches a file that landed one level up, as a member named ../x would if its path were
        // followed.
        if (n != "archive.sfx" && n != "out") finding("something appeared beside the extraction directory", n);
    }
    if (how.extract) remove_tree(out);

    // A status missing from this list counts as a finding, so a new exit code has to be added here
    // too.
    static const int known[] = {RC_OK,        RC_WARNING, RC_ERROR,   RC_SEVERE,    RC_NO_MEMORY,
                                RC_INFLATE_MEMORY, RC_NO_ARCHIVE, RC_USAGE, RC_NO_MATCH, RC_DISK_FULL,
                                RC_EARLY_EOF, RC_INTERRUPTED, RC_UNSUPPORTED};
    bool is_known = false;
    for (int k : known) is_known = is_known || k == status;
    if (!is_known) finding("exit status outside the table", std::to_string(status));
    return status;
}
