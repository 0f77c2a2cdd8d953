// wexorpack: makes a self-extracting file from files, folders and ZIP
// archives. The output is the stub followed by a ZIP archive whose offsets
// count from the start of the file, so it runs as a program and reads as a
// ZIP archive at the same time. Same input, same bytes.
#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive_input.h"
#include "archive_writer.h"
#include "input_scan.h"
#include "member_names.h"
#include "output_file.h"
#include "pack_error.h"
#include "run_block.h"

namespace {

constexpr int EXIT_PACKED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "Usage: wexorpack [options] OUTPUT INPUT...\n"
    "Makes OUTPUT, a self-extracting program that holds every INPUT:\n"
    "  a file         becomes one member under its own name;\n"
    "  a folder       gives its whole tree, named relative to the folder;\n"
    "  an archive     (a name ending in .zip) gives its members, copied as they are.\n"
    "OUTPUT is also a ZIP archive that other programs can read.\n"
    "\n"
    "Options:\n"
    "  -l, --level N     Deflate level 0-9 (default 6; 0 stores every file)\n"
    "  -z, --comment T   archive comment, shown when OUTPUT runs\n"
    "  -s, --stub FILE   the self-extractor to put in front (default: wexorsfx-static\n"
    "                    or wexorsfx beside wexorpack)\n"
    "  -q, --quiet       no summary line\n"
    "      --run PROG    make an installer: OUTPUT, run without arguments (or with\n"
    "                    -- ARGS), extracts into a temporary folder, runs PROG there\n"
    "                    (a member's path, or an absolute one) and removes the folder\n"
    "      --run-arg A   an argument for PROG, before the user's (repeatable)\n"
    "      --target DIR  extract into DIR instead (kept; relative to where OUTPUT runs)\n"
    "      --keep        keep the temporary folder (its path is shown at the end)\n"
    "  -h, --help        this text\n"
    "\n"
    "Exit status: 0 written, 1 refused or failed (no OUTPUT left behind), 2 usage error.\n";

struct Settings {
    int level = 6;
    std::string comment;
    std::string stub;
    bool quiet = false;
    pack::RunConfig run;
    std::string output;
    std::vector<std::string> inputs;
};

int usage_error(const std::string& message) {
    fprintf(stderr, "wexorpack: %s\n%s", message.c_str(), USAGE);
    return EXIT_USAGE;
}

std::string own_directory() {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return std::string();
    std::string self(buffer, static_cast<size_t>(n));
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Installed, the stubs are in ../lib/wexorsfx/ from the packer's own
// folder; in the build tree they are beside it. The static stub runs on more
// systems, so it wins in either place when it was built.
std::string default_stub() {
    std::string dir = own_directory();
    if (dir.empty()) throw pack::PackError("cannot find the stub beside wexorpack; name one with -s");
    const std::string installed = dir + "/../lib/wexorsfx";
    for (const std::string& folder : {installed, dir}) {
        for (const char* leaf : {"wexorsfx-static", "wexorsfx"}) {
            std::string candidate = folder + "/" + leaf;
            if (is_file(candidate)) return candidate;
        }
    }
    throw pack::PackError("no stub found (looked for wexorsfx-static and wexorsfx in " + installed + " and " + dir +
                          "); name one with -s");
}

// The real path of a file that may not exist yet: its folder's real path
// and its own last component.
std::string real_path_of_output(const std::string& output) {
    size_t slash = output.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : output.substr(0, slash));
    std::string leaf = slash == std::string::npos ? output : output.substr(slash + 1);
    char buffer[PATH_MAX + 1];
    if (realpath(dir.c_str(), buffer) == nullptr) pack::fail_errno("cannot write " + output);
    std::string real = buffer;
    if (leaf.empty() || leaf == "." || leaf == "..") throw pack::PackError("cannot write " + output + ": not a file name");
    return (real == "/" ? "" : real) + "/" + leaf;
}

// Writing the output into a folder being packed would pack the output (or
// its temporary file) into itself; overwriting an input or the stub would
// read what is being replaced.
void check_output_apart(const Settings& s) {
    std::string out = real_path_of_output(s.output);
    std::vector<std::string> sources = s.inputs;
    sources.push_back(s.stub);
    for (const std::string& in : sources) {
        char buffer[PATH_MAX + 1];
        if (realpath(in.c_str(), buffer) == nullptr) continue;  // reported by the scan
        std::string real = buffer;
        if (real == out) throw pack::PackError("the output " + s.output + " is also an input (" + in + ")");
        std::string dir = real == "/" ? real : real + "/";
        struct stat st {};
        if (stat(buffer, &st) == 0 && S_ISDIR(st.st_mode) && out.compare(0, dir.size(), dir) == 0)
            throw pack::PackError("the output " + s.output + " lies inside the input folder " + in);
    }
}

int pack_all(const Settings& s) {
    check_output_apart(s);
    pack::MemberList members;
    std::vector<std::string> notes;
    for (const std::string& in : s.inputs) {
        if (pack::is_archive_input(in) && is_file(in))
            pack::read_archive_input(in, members);
        else
            pack::scan_input(in, members, notes);
    }
    pack::sort_members(members);
    if (s.run.given()) pack::check_run_config(s.run, members);
    for (const std::string& n : notes) fprintf(stderr, "wexorpack: warning: %s\n", n.c_str());

    pack::OutputFile out(s.output);
    pack::ArchiveWriter writer(out, s.level);
    writer.write_stub(s.stub);
    if (s.run.given()) out.write(pack::run_block(s.run));
    uint64_t stub_size = out.position();
    for (const pack::Member& m : members) writer.add(m);
    writer.finish(s.comment);
    uint64_t total = out.position();
    out.commit();
    if (!s.quiet) {
        size_t folders = 0;
        for (const pack::Member& m : members) folders += m.source == pack::Source::Directory;
        printf("wexorpack: wrote %s: %zu files, %zu folders, %llu bytes (stub %llu bytes)\n", s.output.c_str(),
               members.size() - folders, folders, static_cast<unsigned long long>(total),
               static_cast<unsigned long long>(stub_size));
    }
    return EXIT_PACKED;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    static const struct option longs[] = {
        {"level", required_argument, nullptr, 'l'}, {"comment", required_argument, nullptr, 'z'},
        {"stub", required_argument, nullptr, 's'},  {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},        {"run", required_argument, nullptr, 'R'},
        {"run-arg", required_argument, nullptr, 'A'}, {"target", required_argument, nullptr, 'T'},
        {"keep", no_argument, nullptr, 'K'},        {nullptr, 0, nullptr, 0}};
    bool run_options = false;  // --run-arg, --target or --keep
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "+l:z:s:qh", longs, nullptr)) != -1;) {
        switch (c) {
            case 'l': {
                std::string v = optarg;
                if (v.size() != 1 || v[0] < '0' || v[0] > '9') return usage_error("level must be 0 to 9, not " + v);
                s.level = v[0] - '0';
                break;
            }
            case 'z':
                s.comment = optarg;
                break;
            case 's':
                s.stub = optarg;
                break;
            case 'q':
                s.quiet = true;
                break;
            case 'R':
                s.run.program = optarg;
                if (s.run.program.empty()) return usage_error("--run needs a program");
                break;
            case 'A':
                s.run.args.push_back(optarg);
                run_options = true;
                break;
            case 'T':
                s.run.target = optarg;
                if (s.run.target.empty()) return usage_error("--target needs a folder");
                run_options = true;
                break;
            case 'K':
                s.run.keep = run_options = true;
                break;
            case 'h':
                fputs(USAGE, stdout);
                return EXIT_PACKED;
            default: {
                std::string bad = optopt && !strchr("RAT", optopt) ? std::string("-") + static_cast<char>(optopt)
                                                                   : argv[optind - 1];
                bool missing = optopt && strchr("lzsRAT", optopt) != nullptr;
                return usage_error((missing ? "option needs a value: " : "unknown option: ") + bad);
            }
        }
    }
    if (argc - optind < 2) return usage_error("an OUTPUT and at least one INPUT are needed");
    if (run_options && !s.run.given()) return usage_error("--run-arg, --target and --keep need --run");
    s.output = argv[optind];
    for (int i = optind + 1; i < argc; ++i) s.inputs.push_back(argv[i]);
    if (s.comment.size() > 0xFFFF) return usage_error("the archive comment is longer than 65,535 bytes");
    try {
        if (s.stub.empty()) s.stub = default_stub();
        return pack_all(s);
    } catch (const std::exception& e) {
        fprintf(stderr, "wexorpack: error: %s\n", e.what());
        return EXIT_FAILED;
    }
}
