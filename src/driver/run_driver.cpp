// The program's spine: start-up of one run, the pass over the archive that
// is appended to the program's own executable, and the release of what the
// run allocated.
#include "driver/run_driver.h"

#include <string.h>

#include "core/text_scan.h"
#include "driver/archive_search.h"
#include "driver/installer.h"
#include "inflate/crc32.h"
#include "inflate/huffman.h"
#include "inflate/inflate.h"
#include "console/messages.h"
#include "console/say.h"
#include "console/signal_handler.h"
#include "input/input.h"
#include "paths/path_builder.h"
#include "platform/dos_services.h"
#include "paths/name_mapping.h"
#include "driver/options.h"
#include "extract/overwrite.h"

int run_program(GlobalState& g, int argc, char** argv) {
    // Before anything is opened: a stream that was closed at the start must
    // not hand its number to the archive or to an extracted file.
    g.dos->hold_standard_streams();
    g_signal_state = &g;
    // Every signal the layer names, SIGNAL_INTERRUPT to SIGNAL_HANGUP.
    for (int which = SIGNAL_INTERRUPT; which <= SIGNAL_HANGUP; ++which)
        g.dos->install_signal_handler(which, fatal_signal_handler);

    // The archive is the program's own file. The layer gives the path under
    // which it can be opened: argv[0] as given when that is a path, the
    // running executable when the program was found by a bare name.
    const char* argv0 = (argc > 0 && argv) ? argv[0] : nullptr;
    const char* self = g.dos->own_path(argv0);
    g.program_path = g.archive_name = self ? self : "";

    // A packed installer runs its program when started with no argument or
    // with "--" first; every other command line is taken as usual.
    if (argc >= 0 && (argc <= 1 || (argv[1] && argv[1][0] == '-' && argv[1][1] == '-' && !argv[1][2]))) {
        int status = run_installer(g, argc, argv);
        if (status != NOT_AN_INSTALLER) return status;
    }

    int status = parse_options(g, argc, argv);
    if (argc >= 0 && status == RC_OK && !console_quit(g)) {
        status = split_arguments(g, argc, argv);
        if (status == RC_OK && !console_quit(g)) status = extract_own_archive(g);
    }
    // A "q" at a pause ends the run as a success, wherever it came.
    return console_quit(g) ? RC_OK : status;
}

int extract_own_archive(GlobalState& g) {
    g.input_buffer = (uint8_t*)g.dos->allocate(INPUT_BUFFER_SIZE);
    if (g.input_buffer) g.conversion_buffer = (uint8_t*)g.dos->allocate(CONVERSION_BUFFER_SIZE);
    if (!g.input_buffer || !g.conversion_buffer) {
        say(g, MSG_ERROR, "error:  cannot allocate wexor buffers\n");
        return RC_NO_MEMORY;
    }
    g.carry_over = g.input_buffer + ARCHIVE_BLOCK_SIZE;

    // Exact member times need the local zone (DOS learns it from "TZ" alone).
    g.tz_given = g.dos->init_local_time() ? 1 : 0;

    select_name_translation(g, g.dos);

    choose_replace_policy(g, g);

    int status = open_and_walk_archive(g);
    if (status == RC_NO_ARCHIVE && !console_quit(g)) {
        // The runtime may have left the ".exe" off the program's name.
        size_t length = text_length(g.program_path);
        char* with_exe = (char*)g.dos->allocate(length + 5);
        if (with_exe) {
            memcpy(with_exe, g.program_path, length);
            memcpy(with_exe + length, ".exe", 5);
            g.archive_name = with_exe;
            status = open_and_walk_archive(g);
            g.dos->release(with_exe);
            g.archive_name = g.program_path;
        }
    }

    if (status == RC_IS_DIRECTORY) {
        status = RC_NO_ARCHIVE;
    } else if (status == RC_NO_ARCHIVE) {
        say(g, MSG_ERROR, "wexorsfx:  cannot find myself! [%s]\n", shown_name(g, g.program_path));
    }
    // Member data that could not be read ends the run with status 3,
    // whatever the members before it gave.
    if (input_failed(g)) status = RC_SEVERE;
    release_buffers(g);
    return status;
}

void release_buffers(GlobalState& g) {
    free_fixed_tables(g, g.dos);
    release_kept_tables(g.dos, g.kept_tables);
    build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
    if (g.crc_table) {
        release_crc32_table(g, g.dos);
        g.crc_table = nullptr;
    }
    if (g.extra_field) {
        g.dos->release(g.extra_field);
        g.extra_field = nullptr;
    }
    if (g.conversion_buffer) {
        g.dos->release(g.conversion_buffer);
        g.conversion_buffer = nullptr;
    }
    if (g.input_buffer) {
        g.dos->release(g.input_buffer);
        g.input_buffer = nullptr;
        g.carry_over = nullptr;
    }
}
