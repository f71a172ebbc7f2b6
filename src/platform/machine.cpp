/*
 * Holds the machine's settings and brings its devices to their starting state in one fixed
 * sequence.
 */
#include "platform/machine.h"

#include "host/host.h"
#include "platform/bios.h"
#include "platform/card.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/pit.h"
#include "platform/vga.h"
#include "platform/voice.h"

namespace platform {

namespace {
Settings current_settings;
}

void power_on(const Settings& s) {
  // Stored first because the heap reset reads its size through settings().
  current_settings = s;
  host::install(nullptr);
  memory::reset();
  vga::reset();
  pit::reset();
  card::reset();
  voice::reset();
  keyboard::reset();
  bios::reset();
  dos::reset_runtime();
  // Comes last, since it reads the cursor and screen set up above.
  console::init();
}

const Settings& settings() { return current_settings; }

}  // namespace platform
