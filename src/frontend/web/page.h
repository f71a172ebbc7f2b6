// What the web host asks of its page (the functions of page.js, linked into the program).
#pragma once

#include <cstdint>

extern "C" {
// The page's clock in microseconds: it runs at the speed chosen and stands while the page is
// paused or hidden.
double olf_page_now_us();
// Hands control to the page until its clock reaches t_us (or, with t_us 0, for one turn of its
// event loop). Returns where the page asks the run to go instead (a seek), or -1.
double olf_page_sleep_until(double t_us);
// The run goes on in real time from t_us: the page's clock stands there now.
void olf_page_real_time(double t_us);
// Samples for the sound output, at the rate the page gave.
void olf_page_play(const int16_t* samples, uint32_t count);
// The run of a link with a time to stop at has reached it: the page shows that instant.
void olf_page_show_final();
// The program has ended with this exit code.
void olf_page_ended(int exit_code);
// Once the program has ended: waits until the page asks for a moment of the run, and returns it.
double olf_page_wait_for_seek();
// A message for the page's status line.
void olf_page_message(const char* text);
}
