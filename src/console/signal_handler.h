// The handler for fatal and terminating signals: reports and ends the process
// (quit and hang-up: returns, and the layer ends it by the signal).
#pragma once

void fatal_signal_handler(int which);
