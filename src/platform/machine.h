// The PC as a whole: its settings, power-on and the end of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/card.h"

namespace platform {

struct Settings {
  std::filesystem::path data_dir = ".";
  // Free heap of the 640 KB machine once DOS and the program are loaded.
  uint32_t free_heap_bytes = 500 * 1024;
  // Time of day at the start, in hundredths of a second since midnight (12:00:00.00).
  uint32_t start_time_of_day_cs = 12u * 3600u * 100u;
  // How many passes of the start-up calibration loop this machine runs in a second: a machine
  // fast enough for the largest frame delay.
  uint32_t calibration_passes_per_second = 5000;
  // What the video card reports: mode 13h support and its memory (3 = 256 KB).
  bool vga_supports_mode13 = true;
  uint8_t vga_memory_code = 3;
  // Where the sound card sits, if there is one.
  card::Placement sound_card;
};

// Thrown by the end of the program (HALT) and caught by the runner; nothing else catches it.
struct ProgramExit {
  int code = 0;
};

// Resets every device to its power-on state with these settings.
void power_on(const Settings& settings);
const Settings& settings();

}  // namespace platform
