// Name mapping of member names through the fake layer, in both name modes,
// into a directory that nothing may leave: the path that comes out fits the
// name buffer, climbs nowhere and stays inside; every directory made on the
// way stays inside; nothing stays allocated. Two names are mapped one after
// the other, because the mapping remembers what it learnt of the previous
// name's directories.
//
// Input: byte 0 and byte 1 choose the options (bits below), then the first
// name, a NUL, the second name.
#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/global_state.h"
#include "paths/path_builder.h"
#include "paths/name_mapping.h"
#include "driver/options.h"
#include "fuzz_services.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail = std::string()) {
    fprintf(stderr, "fuzz finding: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    abort();
}

const std::string& sandbox() {
    static std::string dir = [] {
        std::string tmpl = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/wexor-map-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) finding("cannot make the sandbox", strerror(errno));
        return std::string(buf.data());
    }();
    return dir;
}

void empty_sandbox() {
    const std::string& dir = sandbox();
    // Depth-first removal of everything below, the directory itself kept.
    struct Remover {
        static int one(const char* path, const struct stat*, int, struct FTW* f) {
            return f->level == 0 ? 0 : remove(path);
        }
    };
    nftw(dir.c_str(), Remover::one, 16, FTW_DEPTH | FTW_PHYS);
}

GlobalState& state() {
    static GlobalState* g = static_cast<GlobalState*>(calloc(1, sizeof(GlobalState)));
    return *g;
}

bool has_parent_component(const char* path) {
    for (const char* p = path; *p;) {
        const char* slash = strchr(p, '/');
        size_t n = slash ? (size_t)(slash - p) : strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return true;
        if (!slash) break;
        p = slash + 1;
    }
    return false;
}

void check_mapped(GlobalState& g, uint32_t result, bool parents_allowed) {
    if (!memchr(g.name_buffer, 0, sizeof g.name_buffer)) finding("name buffer left without its end");
    uint32_t outcome = result & MAP_OUTCOME_MASK;
    if (outcome != MAP_OK && outcome != MAP_TRUNCATED) return;
    const char* path = g.name_buffer;
    if (strlen(path) > MAX_NAME_LENGTH) finding("mapped path longer than 511", path);
    if (parents_allowed) return;
    if (path[0] == '/') finding("mapped path is absolute", path);
    if (has_parent_component(path)) finding("mapped path climbs with ..", path);
    // A last component "." names the directory itself, which is not outside.
    std::string n = normalised_path(sandbox(), path);
    if (n != sandbox() && n.compare(0, sandbox().size() + 1, sandbox() + "/") != 0)
        finding("mapped path leaves the directory", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static FuzzServices fake;
    fake.reset();
    const std::string& dir = sandbox();
    fake.confine_to = dir;
    // Member paths are relative: they are built in the sandbox. The fuzzer's
    // own paths (corpus, artifacts) are relative to where it was started.
    char previous[4096];
    if (!getcwd(previous, sizeof previous) || chdir(dir.c_str()) != 0) finding("cannot enter the sandbox");

    const uint8_t a = data[0], b = data[1];
    fake.long_names = a & 0x01;
    fake.fail_allocation_at = (b & 0x80) ? (b & 0x07) + 1 : 0;

    GlobalState& g = state();
    init_state(g, &fake);
    g.spaces_to_underscores = (a >> 1) & 1;
    g.keep_versions = (a >> 2) & 1;
    g.flatten_paths = (a >> 3) & 1;
    g.allow_parent_dirs = (a >> 4) & 1;
    g.freshen = (a >> 7) & 1;
    g.label_level = (b >> 4) & 3;
    g.quiet = (b >> 6) & 1;
    g.replace_policy = (b & 0x08) ? REPLACE_ALL : REPLACE_ASK;
    g.current_entry = &g.entry_block[0];
    g.entry_block[0].volume_label = (a >> 5) & 1;
    g.entry_block[0].file_attributes = 0x20;

    if ((a >> 6) & 1) {
        g.may_create_dirs = !g.freshen;
        char root[] = "root";
        build_path(g, g, g, g, g, g.dos, root, PATH_SET_ROOT);
    }

    const char* begin = (const char*)data + 2;
    const char* end = (const char*)data + size;
    const char* nul = (const char*)memchr(begin, 0, (size_t)(end - begin));
    std::string names[2] = {std::string(begin, nul ? nul : end), nul ? std::string(nul + 1, end) : std::string()};
    for (std::string& name : names) {
        name = name.substr(0, strnlen(name.c_str(), name.size()));
        if (name.size() > MAX_NAME_LENGTH) name.resize(MAX_NAME_LENGTH);
        if (name.empty()) continue;
        memcpy(g.name_buffer, name.c_str(), name.size() + 1);
        uint32_t result = map_member_name(g, g, g, g, g, g, g.dos, false);
        check_mapped(g, result, g.allow_parent_dirs != 0);
    }

    build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
    if (fake.live_allocations() != 0) finding("memory still allocated after the names were mapped");
    if (fake.open_handles() != 0) finding("a handle was left open");
    // With "-:" a climbing name is what the user asked for; the layer has
    // refused it all the same, so nothing left the directory.
    if (!g.allow_parent_dirs && !fake.escape.empty()) finding("a directory was made outside", fake.escape);
    empty_sandbox();
    if (chdir(previous) != 0) finding("cannot leave the sandbox");
    return 0;
}
