// wexorpack: makes a self-extracting file from files, folders and ZIP
// archives. The output is the stub followed by a ZIP archive whose offsets
// count from the start of the file, so it runs as a program and reads as a
// ZIP archive at the same time. Same input, same bytes.
#include <limits.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_input.h"
#include "archive_writer.h"
#include "command_line.h"
#include "compression_pool.h"
#include "exclusion.h"
#include "file_list.h"
#include "input_scan.h"
#include "member_names.h"
#include "output_file.h"
#include "pack_error.h"
#include "run_block.h"
#include "source_date.h"

namespace {

using pack::Settings;

constexpr int EXIT_PACKED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int usage_error(const std::string& message) {
    fprintf(stderr, "wexorpack: %s\n%s", message.c_str(), pack::usage_text().c_str());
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

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Every member under the --prefix folder; names are checked again, as they
// grew.
void apply_prefix(pack::MemberList& members, const std::string& prefix) {
    bool ascii = std::all_of(prefix.begin(), prefix.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    for (pack::Member& m : members) {
        m.name = prefix + m.name;
        if (!ascii) m.name_flags = pack::utf8_flag_for(m.name);
        pack::check_member_name(m.name, m.origin);
    }
}

pack::MemberList gather_members(const Settings& s, std::vector<std::string>& notes) {
    pack::Exclusions exclusions(s.excludes);
    pack::ScanOptions options;
    options.exclusions = &exclusions;
    struct stat out {};
    if (stat(s.output.c_str(), &out) == 0) {
        options.output_exists = true;
        options.output_dev = out.st_dev;
        options.output_ino = out.st_ino;
    }
    pack::MemberList members;
    for (const std::string& in : s.inputs) {
        if (pack::is_archive_input(in) && is_file(in)) {
            pack::MemberList from_archive;
            pack::read_archive_input(in, from_archive);
            for (pack::Member& m : from_archive)
                if (!exclusions.excludes_with_folders(m.name)) members.push_back(std::move(m));
        } else {
            pack::scan_input(in, members, notes, options);
        }
    }
    // A path listed twice, or met again in the walk of a listed folder, is
    // one member: the same name from the same path.
    pack::MemberList listed;
    for (const std::string& list : s.lists)
        for (const pack::ListedPath& p : pack::read_file_list(list, s.null_separated))
            pack::scan_listed(p, listed, notes, options);
    std::stable_sort(listed.begin(), listed.end(), [](const pack::Member& a, const pack::Member& b) {
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
    listed.erase(std::unique(listed.begin(), listed.end(),
                             [](const pack::Member& a, const pack::Member& b) {
                                 return a.name == b.name && a.source == b.source && a.origin == b.origin;
                             }),
                 listed.end());
    members.insert(members.end(), listed.begin(), listed.end());
    pack::sort_members(members);
    if (!s.prefix.empty()) apply_prefix(members, s.prefix);
    if (s.has_source_date) pack::clamp_times(members, s.source_date);
    return members;
}

// The one place where the output is made: the stub, then the archive.
int pack_all(const Settings& s) {
    check_output_apart(s);
    std::vector<std::string> notes;
    pack::MemberList members = gather_members(s, notes);
    if (s.run.given()) pack::check_run_config(s.run, members);
    for (const std::string& n : notes) fprintf(stderr, "wexorpack: warning: %s\n", n.c_str());
    if (members.empty()) fprintf(stderr, "wexorpack: warning: nothing to pack: %s holds no files\n", s.output.c_str());

    pack::OutputFile out(s.output);
    pack::CompressionPool pool(members, s.level, s.jobs ? s.jobs : pack::available_cores());
    pack::ArchiveWriter writer(out, pool);
    writer.write_stub(s.stub);
    if (s.run.given()) out.write(pack::run_block(s.run));
    uint64_t stub_size = out.position();
    for (size_t i = 0; i < members.size(); ++i) writer.add(members[i], i);
    writer.finish(s.comment);
    uint64_t total = out.position();
    out.commit();
    if (!s.quiet) {
        size_t folders = 0;
        for (const pack::Member& m : members) folders += m.source == pack::Source::Directory;
        printf("wexorpack: wrote %s: %s, %s, %llu bytes (stub %llu bytes)\n", s.output.c_str(),
               counted(members.size() - folders, "file", "files").c_str(),
               counted(folders, "folder", "folders").c_str(), static_cast<unsigned long long>(total),
               static_cast<unsigned long long>(stub_size));
    }
    return EXIT_PACKED;
}

}  // namespace

int main(int argc, char** argv) {
    // Buffers and compressors of large pieces are given back to the system
    // when freed, so that memory follows the pieces in work.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    Settings s;
    std::string message;
    switch (pack::parse_command_line(argc, argv, s, message)) {
        case pack::Parsed::Help:
            fputs(pack::usage_text().c_str(), stdout);
            return EXIT_PACKED;
        case pack::Parsed::UsageError:
            return usage_error(message);
        case pack::Parsed::Run:
            break;
    }
    try {
        s.has_source_date = pack::source_date_from_environment(s.source_date);
        if (s.stub.empty()) s.stub = default_stub();
        return pack_all(s);
    } catch (const std::exception& e) {
        fprintf(stderr, "wexorpack: error: %s\n", e.what());
        return EXIT_FAILED;
    }
}
