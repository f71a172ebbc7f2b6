// Ending a run on SIGINT, SIGTERM or SIGHUP without losing what it captured.
//
// The handler only notes the signal; the host looks at the note at its next yield point and ends
// the program there, so every capture (the WAV's sizes, pictures) is finished as after a normal
// end, and the run exits with the conventional 128 + the signal's number.
#pragma once

#include <cstdint>
#include <string>

namespace frontend {

// Installs the handlers (once; later calls do nothing). A SIGINT or SIGHUP that the program was
// started with ignored (a background job, nohup) is left ignored; SIGTERM is always taken.
void catch_interruptions();

// The signal that asked the run to end, 0 while none has.
int interruption();

// "SIGINT", "SIGTERM", "SIGHUP" or "signal N".
std::string signal_name(int signal);

// What the run says as it ends on it at t_us: "interrupted by SIGINT at 12.345 s; ...".
std::string interruption_message(int signal, uint64_t t_us);

// Forgets a noted signal (for tests and for a second run in the same process).
void clear_interruption();

}  // namespace frontend
