// Channel 2 of the programmable interval timer and the speaker gate at port 61h.
//
// Every change that alters what the speaker does is recorded with the time on the program's
// clock, so that the sound can be rendered afterwards, band-limited, in exact time order.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::pit {

constexpr uint32_t pit_clock_hz = 1193182;
constexpr uint16_t counter2_port = 0x42;
constexpr uint16_t command_port = 0x43;
constexpr uint16_t system_control_port = 0x61;
constexpr uint8_t gate2_bit = 0x01;    // port 61h bit 0: channel 2 counts
constexpr uint8_t speaker_bit = 0x02;  // port 61h bit 1: channel 2's output reaches the speaker

// What the speaker does from time t_us on: a square wave of pit_clock_hz / divisor while both
// gate and data bits are set, silence otherwise. seq orders changes made at the same time.
struct SpeakerChange {
  uint64_t t_us = 0;
  uint64_t seq = 0;
  bool sounding = false;
  uint32_t divisor = 0;  // 1..65536 (a written 0 counts 65536)
};

void reset();
void out8(uint16_t port, uint8_t value);
uint8_t in8(uint16_t port);

// The speaker as it stands now.
SpeakerChange speaker_state();

// Changes recorded since the last call, oldest first; the caller takes them over.
std::vector<SpeakerChange> take_speaker_changes();

}  // namespace platform::pit
