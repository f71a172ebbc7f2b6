// The program itself: the start order, the intro, the frame loop and the exit.
#pragma once

namespace sequence {

// Runs the whole program on the machine as powered on; returns its exit code.
int run_program();

void INTRO();
void DEMO();
void LOAD_END_PIC();
// The sound prompt and its countdown, on the text screen.
void SOUND_PROMPT();
char COUNTER();

}  // namespace sequence
