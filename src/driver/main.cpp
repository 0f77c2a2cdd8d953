// Program entry: the state lives here for the whole run.
#include "driver/options.h"
#include "driver/run_driver.h"
#include "platform/posix_services.h"

static GlobalState g_state;

int main(int argc, char** argv, char** envp) {
    init_state(g_state, posix_services());
    g_state.environment = envp;
    return run_program(g_state, argc, argv);
}
