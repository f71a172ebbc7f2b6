// The card's detection: the driver's own settings first, then the usual ports, then the usual
// interrupt lines, each try on a freshly loaded image.
#include "sound/ct_voice.h"

namespace ct_voice {

namespace {

constexpr uint8_t card_ready = 0;
constexpr uint8_t no_card = 1;
constexpr uint8_t wrong_port = 2;
constexpr uint8_t wrong_irq = 3;

}  // namespace

void INIT_SB() {
  STATUS = 0;
  uint8_t RESULT = INITIALIZEDRIVER();
  if (RESULT != card_ready) {
    if (RESULT == no_card) BLASTER = false;
    if (RESULT == wrong_port) {
      for (uint8_t LOOPPI = 1; LOOPPI <= 5 && RESULT == wrong_port; ++LOOPPI) {
        UNINSTALLDRIVER();
        LOADDRIVER();
        SETIOADDRESS(OTHER_PORTS[LOOPPI - 1]);
        RESULT = INITIALIZEDRIVER();
      }
    }
    // A try sets only the line on its fresh image: the port of a good port try is not set again.
    if (RESULT == wrong_irq) {
      for (uint8_t LOOPPI = 1; LOOPPI <= 3 && RESULT == wrong_irq; ++LOOPPI) {
        UNINSTALLDRIVER();
        LOADDRIVER();
        SETINTERRUPT(OTHER_IRQS[LOOPPI - 1]);
        RESULT = INITIALIZEDRIVER();
      }
    }
    BLASTER = RESULT == card_ready;
  }
  SETSTATUSADDRESS(STATUS.address());
}

}  // namespace ct_voice
