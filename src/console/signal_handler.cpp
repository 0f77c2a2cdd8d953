// The handler for fatal and terminating signals. It runs in the middle of
// whatever the program was doing, so it only calls what is safe there: the
// message is one of two fixed texts (never the shared window, which may hold
// member data), written directly through the layer, and the process ends
// through the layer without returning.
#include "console/signal_handler.h"

#include "core/global_state.h"
#include "platform/dos_services.h"

void fatal_signal_handler(int which) {
    GlobalState* g = g_signal_state;
    if (!g || !g->dos) return;  // nothing installed us: the layer ends the process
    DosServices* dos = g->dos;

    // A member's file cut short by the signal must not pass for the member.
    // Removing it is safe here: the deletion is one system call.
    if (g->output_unfinished) dos->delete_file(g->replacement_path[0] ? g->replacement_path : g->name_buffer);
    // An installer's own folder goes with the run: nothing half-extracted
    // is left behind.
    if (g->remove_run_folder) dos->remove_tree(g->run_folder);

    // Whatever every ending signal must do goes before this point. Quit and
    // hang-up say nothing and end by the signal itself, which the layer
    // raises again when this returns: whoever started the program sees it.
    if (which == SIGNAL_QUIT || which == SIGNAL_HANGUP) return;

    // An error message on a fresh line: standard error, or standard output
    // while testing, and then also standard error when only that is the console.
    // (Aligned as their characters are: the compiler would start texts this
    // long on a 32-byte boundary, with padding in front of them.)
    alignas(1) static const char illegal[] = "\nerror:  zipfile probably corrupt (illegal instruction)\n";
    alignas(1) static const char segmentation[] = "\nerror:  zipfile probably corrupt (segmentation violation)\n";
    const char* text = illegal;
    size_t n = sizeof illegal - 1;
    if (which == SIGNAL_SEGMENTATION) {
        text = segmentation;
        n = sizeof segmentation - 1;
    } else if (which != SIGNAL_ILLEGAL) {
        dos->exit_process(RC_INTERRUPTED);
    }
    if (g->at_line_start) ++text, --n;
    int handle = g->test_only ? HANDLE_STDOUT : HANDLE_STDERR;
    dos->write(handle, text, n);
    if (g->test_only && !dos->is_terminal(HANDLE_STDOUT) && dos->is_terminal(HANDLE_STDERR))
        dos->write(HANDLE_STDERR, text, n);
    dos->exit_process(RC_SEVERE);
}
