// The voice driver's calls and the card's detection.
//
// Until the driver image can be run, the card is reported missing: the program then takes the
// path of a machine without a Sound Blaster, with the speaker's clicks as its only sound.
#include "sound/ct_voice.h"

namespace ct_voice {

bool BLASTER = true;
std::atomic<uint16_t> STATUS{0};
int16_t S_NRO = 0;
platform::FarPtr SAMPLE[4]{};

void unit_start() {
  BLASTER = true;
  STATUS = 0;
  S_NRO = 0;
  for (auto& s : SAMPLE) s = {};
  LOADDRIVER();
}
void LOADDRIVER() {}
void SPEAKER(uint16_t) {}
void PLAYSAMPLE(platform::FarPtr) {}
void STOPVOICE() {}
void UNINSTALLDRIVER() {}

void INIT_SB() {
  STATUS = 0;
  BLASTER = false;
}

void LOAD_SAMS() {}

}  // namespace ct_voice
