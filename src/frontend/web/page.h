// What the web host asks of its page (the functions of page.js, linked into the program).
#pragma once

#include <cstdint>

extern "C" {
// The page's clock in microseconds: its monotonic clock less the time the tab was hidden.
double olf_page_now_us();
// Hands control to the page until the clock reaches t_us (or, with t_us 0, for one turn of its
// event loop). While the tab is hidden the clock stands still and so does the program.
void olf_page_sleep_until(double t_us);
// Samples for the sound output, at the rate the page gave.
void olf_page_play(const int16_t* samples, uint32_t count);
// The run of a link with a time to stop at has reached it: the page shows that instant.
void olf_page_show_final();
// The program has ended with this exit code.
void olf_page_ended(int exit_code);
// A message for the page's status line.
void olf_page_message(const char* text);
}
