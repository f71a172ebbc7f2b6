// The program itself: the start order, the intro, the frame loop and the exit.
#pragma once

#include <array>
#include <cstdint>

namespace sequence {

// Runs the whole program on the machine as powered on; returns its exit code.
int run_program();

// Which part of the show is running, for whoever watches it (the window's clock).
enum class Act { start_picture, countdown, reveal, title, frame_loop, closing, end_picture };
Act act();
// Its name: "start picture", "countdown", "reveal", "title", "frame loop", "closing",
// "end picture".
const char* act_name(Act act);

// The voice blocks the program plays, for whoever watches it: where each lies (a linear address;
// 0 before it is loaded) and what it holds.
struct VoiceBlock {
  uint32_t address = 0;
  const char* what = "";
};
std::array<VoiceBlock, 4> voice_blocks();

void INTRO();
void DEMO();
void LOAD_END_PIC();
// The sound prompt and its countdown, on the text screen.
void SOUND_PROMPT();
char COUNTER();

}  // namespace sequence
