// The link to the voice driver loaded from OLF.000, card detection and the samples.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/memory.h"

namespace ct_voice {

// Sound through the voice driver is wanted and working; made false by the detection or by the user
// at the sound prompt. Every sound call depends on it.
extern bool BLASTER;
// Voice status word, written by the voice driver: non-zero while a voice block plays, 0 when none
// plays. Read afresh at every test.
extern std::atomic<uint16_t> STATUS;
// Which music half plays now: 0 or 1.
extern int16_t S_NRO;
// Voice blocks: 0 and 1 the music halves, 2 the jingle, 3 the closing sound.
extern platform::FarPtr SAMPLE[4];
// The sizes of their heap blocks, with which they are allocated and released.
constexpr uint16_t sample_bytes[4] = {64300, 64300, 10000, 30000};

constexpr uint16_t SPEAKER_OFF = 0;
constexpr uint16_t SPEAKER_ON = 1;

// Starts the shared sound state afresh (BLASTER true, nothing loaded) and loads the driver image.
void unit_start();
void LOADDRIVER();
void SPEAKER(uint16_t status);
void PLAYSAMPLE(platform::FarPtr address);
void STOPVOICE();
void UNINSTALLDRIVER();

// Finds the card and sets BLASTER and STATUS.
void INIT_SB();
// Loads the four voice blocks into SAMPLE[0..3].
void LOAD_SAMS();

}  // namespace ct_voice
