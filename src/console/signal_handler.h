// The handler for fatal and terminating signals: reports and ends the process.
#pragma once

void fatal_signal_handler(int which);
