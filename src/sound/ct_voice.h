// The link to the voice driver loaded from OLF.000, card detection and the samples.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace ct_voice {

constexpr uint16_t SPEAKER_OFF = 0;
constexpr uint16_t SPEAKER_ON = 1;

void unit_start();  // loads the driver image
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
