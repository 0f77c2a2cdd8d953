// An installer's run. The packer stored what to run: a program (a path in
// the extracted tree, or an absolute one), its fixed arguments, and where
// to extract (a fixed folder, or a private temporary one that is removed
// afterwards unless it is to be kept). Every member is extracted there
// with the usual safety rules and without a question; only a clean
// extraction runs the program, with the folder as its working directory,
// the fixed arguments followed by the user's, and the user's environment
// plus where the user started and where the installer itself is.
#include "driver/installer.h"

#include <string.h>

#include "core/text_scan.h"
#include "console/messages.h"
#include "console/say.h"
#include "driver/archive_search.h"
#include "driver/options.h"
#include "driver/run_driver.h"
#include "format/run_block.h"
#include "platform/dos_services.h"

namespace {

const char k_caller_variable[] = "WEXORSFX_CALLER_DIR=";
const char k_path_variable[] = "WEXORSFX_PATH=";

// Appends s to `out` (RUN_FOLDER_SIZE bytes) at `at`; the new end.
size_t append(char* out, size_t at, const char* s) {
    while (*s && at < RUN_FOLDER_SIZE - 1) out[at++] = *s++;
    out[at] = 0;
    return at;
}

// `head`, then `path` made absolute against the working directory `cwd`,
// then `tail`, into `out`; false when that does not fit.
bool place(char* out, const char* head, const char* cwd, const char* path, const char* tail) {
    size_t at = append(out, 0, head);
    if (path[0] != '/') at = append(out, append(out, at, cwd), "/");
    while (path[0] == '.' && path[1] == '/') path += 2;
    return append(out, append(out, at, path), tail) < RUN_FOLDER_SIZE - 1;
}

bool starts_with(const char* s, const char* prefix) {
    while (*prefix)
        if (*s++ != *prefix++) return false;
    return true;
}

// The fixed folder and the folders it lies in, made where missing.
bool make_target(DosServices* dos, char* folder, FileStatus* status) {
    for (char* p = folder + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        dos->make_directory(folder);
        *p = '/';
    }
    dos->make_directory(folder);
    return dos->file_status(folder, status) == 0 && status->is_directory;
}

// Runs the program with its fixed arguments (the strings from `fixed` to
// `end`), then the user's after "--"; the user's environment, less old
// values of the two variables, which follow with this run's.
int run_configured_program(GlobalState& g, const char* cwd, char* program, char* fixed, char* end, int argc,
                           char** argv) {
    DosServices* dos = g.dos;
    char caller[RUN_FOLDER_SIZE], self[RUN_FOLDER_SIZE];
    place(caller, k_caller_variable, cwd, cwd, "");
    place(self, k_path_variable, cwd, g.program_path, "");
    int user_count = argc > 2 ? argc - 2 : 0;
    int fixed_count = 0, env_count = 0;
    for (char* p = fixed; p < end; ++p) fixed_count += *p == 0;
    if (g.environment)
        while (g.environment[env_count]) ++env_count;
    char** args = (char**)dos->allocate(sizeof(char*) * (size_t)(fixed_count + user_count + env_count + 5));
    if (!args) {
        say(g, MSG_ERROR, "error:  cannot allocate wexor buffers\n");
        return RC_NO_MEMORY;
    }
    int n = 0;
    args[n++] = program;
    for (char* p = fixed; p < end; p += text_length(p) + 1) args[n++] = p;
    for (int i = 0; i < user_count; ++i) args[n++] = argv[i + 2];
    args[n++] = nullptr;
    char** env = args + n;
    for (int i = 0; i < env_count; ++i)
        if (!starts_with(g.environment[i], k_caller_variable) && !starts_with(g.environment[i], k_path_variable))
            args[n++] = g.environment[i];
    args[n++] = caller;
    args[n++] = self;
    args[n] = nullptr;
    int status;
    int pid = dos->start_program(args, env, g.run_folder);
    if (pid < 0) {
        say(g, MSG_ERROR, "error:  cannot run %s\n        %s\n", shown_name(g, args[0]), dos->error_text());
        status = 127;
    } else {
        status = dos->wait_program(pid);
    }
    dos->release(args);
    return status;
}

}  // namespace

int run_installer(GlobalState& g, int argc, char** argv) {
    int32_t length = 0;
    uint8_t* block = read_run_block(g, length);
    if (!block) return NOT_AN_INSTALLER;
    DosServices* dos = g.dos;
    // Flags, then the program, the target and the fixed arguments, each
    // ended by a NUL: a block that is not so is no configuration.
    char* program = (char*)block + 1;
    char* end = (char*)block + length;
    char* target = program + text_length_within(program, (size_t)(end - program)) + 1;
    int status = NOT_AN_INSTALLER;
    if (target < end && end[-1] == 0 && *program) {
        char* fixed = target + text_length(target) + 1;
        const bool keep = (block[0] & RUN_KEEP_FOLDER) != 0;
        const char* parent = dos->get_environment("WEXORSFX_TMPDIR");
        if (!parent || !*parent) parent = dos->get_environment("TMPDIR");
        if (!parent || !*parent) parent = "/tmp";
        char cwd[RUN_FOLDER_SIZE];
        char* folder = g.run_folder;
        // A fixed folder is made with the folders it needs; a temporary one
        // under $WEXORSFX_TMPDIR, $TMPDIR or /tmp (a machine whose /tmp
        // forbids running programs names another).
        bool made = dos->current_directory(cwd, sizeof cwd) == 0 &&
                    (*target ? place(folder, "", cwd, target, "") && make_target(dos, folder, &g.file_status)
                             : place(folder, "", cwd, parent, "/wexorsfx-XXXXXX") &&
                                   dos->make_private_folder(folder) == 0);
        status = RC_DISK_FULL;
        if (!made) {
            say(g, MSG_ERROR, "error:  cannot create %s\n        %s\n", shown_name(g, folder), dos->error_text());
        } else {
            g.remove_run_folder = !*target && !keep;
            set_installer_options(g, folder);
            status = extract_own_archive(g);
            if (status == RC_OK) status = run_configured_program(g, cwd, program, fixed, end, argc, argv);
            if (g.remove_run_folder) {
                if (dos->remove_tree(folder) != 0)
                    say(g, MSG_ERROR, "caution:  cannot remove %s\n", shown_name(g, folder));
                g.remove_run_folder = 0;
            } else if (!*target) {
                say(g, MSG_ERROR, "wexorsfx:  kept %s\n", shown_name(g, folder));
            }
        }
    }
    dos->release(block);
    return status;
}
