// The voice driver's calls and the card's detection.
//
// Until the driver image can be run, the card is reported missing: the program then takes the
// path of a machine without a Sound Blaster, with the speaker's clicks as its only sound.
#include "sound/ct_voice.h"

#include "sequence/shared.h"

namespace ct_voice {

void unit_start() { LOADDRIVER(); }
void LOADDRIVER() {}
void SPEAKER(uint16_t) {}
void PLAYSAMPLE(platform::FarPtr) {}
void STOPVOICE() {}
void UNINSTALLDRIVER() {}

void INIT_SB() {
  sequence::STATUS = 0;
  sequence::BLASTER = false;
}

void LOAD_SAMS() {}

}  // namespace ct_voice
