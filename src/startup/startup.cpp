// The start-up unit: refuses to run without a 256 KB VGA, shows the start picture and measures
// the machine's speed in one second of busy work, which sets the frame delay.
#include "startup/startup.h"

#include <array>
#include <cmath>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace startup {

int16_t HIDASTUS_AIKA = 0;

namespace {

namespace con = platform::console;
namespace dos = platform::dos;

constexpr uint8_t memory_256k_code = 3;
constexpr uint8_t mode13_bit = 0x08;
// A machine that counts this many in its second gets no frame delay.
constexpr double base_count = 996.0;
constexpr double largest_delay_ms = 6.3;

}  // namespace

bool VGA256() {
  using namespace platform;
  bool result = false;
  // The state buffer lies in the program's data segment.
  const FarPtr buffer{0x0800, 0x0000};
  Registers r;
  r.ax = 0x1B00;
  r.bx = 0;
  r.es = buffer.seg;
  r.di = buffer.off;
  INTR(0x10, r);
  const FarPtr table{memory::peekw(FarPtr{buffer.seg, static_cast<uint16_t>(buffer.off + 2)}),
                     memory::peekw(buffer)};
  const uint8_t b = memory::peek(FarPtr{table.seg, static_cast<uint16_t>(table.off + 2)});
  result = (b & mode13_bit) != 0;
  if (memory::peek(FarPtr{buffer.seg, static_cast<uint16_t>(buffer.off + 0x31)}) < memory_256k_code)
    result = false;
  return result;
}

void CURSOR(uint8_t E, uint8_t S) {
  platform::Registers r;
  r.ax = 0x0100;
  r.cx = static_cast<uint16_t>((E << 8) | S);
  platform::INTR(0x10, r);
}

uint16_t SEKUNTI() {
  platform::clock::poll_time_of_day();
  const dos::TimeOfDay t = dos::GETTIME();
  return t.second;
}

void CALCULATE_SPEED() {
  uint16_t OLD_S = SEKUNTI();
  // The pass counter holds 16 bits; a machine that would count past its top stays there.
  int32_t SILMUKKA = 0;
  while (SEKUNTI() == OLD_S) {
  }
  OLD_S = SEKUNTI();
  con::TEXTCOLOR(0);
  CURSOR(32, 14);
  do {
    SILMUKKA = std::min<int32_t>(SILMUKKA + 1, INT16_MAX);
    const int column = dos::RANDOM(77) + 1;
    const int row = 20 + dos::RANDOM(25) / 6;
    con::GOTOXY(column, row);
    con::WRITE("Olf");
    SILMUKKA = std::min<int32_t>(SILMUKKA + 1, INT16_MAX);
  } while (SEKUNTI() == OLD_S);
  const double APU = SILMUKKA / base_count;
  const double value = largest_delay_ms - largest_delay_ms / APU;
  const long nearest = std::lround(value);  // halves away from zero
  HIDASTUS_AIKA = static_cast<int16_t>(nearest < 0 ? 0 : nearest);
  con::TEXTCOLOR(15);
  con::GOTOXY(1, 1);
}

void LOADPIC() {
  dos::File f;
  if (dos::open_read(f, "OLF.004") != 0) {
    con::mirror_to_stderr();
    con::TEXTMODE(3);
    con::WRITELN("Couldn't find OLF.004");
    dos::HALT(1);
  }
  dos::block_read(f, platform::FarPtr{platform::text_screen_seg, 0}, platform::text_screen_bytes);
  dos::close(f);
}

void unit_start() {
  HIDASTUS_AIKA = 0;
  if (!VGA256()) {
    con::mirror_to_stderr();
    con::WRITELN("*** ERROR: can't find VGA 256K graphics card! ***");
    dos::HALT(1);
  }
  con::set_CHECKBREAK(false);
  con::TEXTMODE(3);
  LOADPIC();
  CALCULATE_SPEED();
  con::TEXTCOLOR(15);
  con::GOTOXY(1, 23);
  con::WRITELN("Loading SB-driver.");
}

}  // namespace startup
