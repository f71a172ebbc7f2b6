// The voice driver's calls: the image loaded on a paragraph boundary, one procedure per function,
// each through KUTSU.
#include "sound/ct_voice.h"

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/voice.h"

namespace ct_voice {

namespace con = platform::console;
namespace dos = platform::dos;
using platform::FarPtr;

bool BLASTER = true;
StatusWord STATUS;
int16_t S_NRO = 0;
FarPtr SAMPLE[4]{};

uint16_t AX = 0, BX = 0, CX = 0, DX = 0;
FarPtr PT{};
FarPtr CTDRIVER{};
std::string DRIVER_FILENAME = "OLF.000";

namespace {

// The status word's place in the program's data segment, clear of the start-up's state buffer
// at its start.
constexpr FarPtr status_address{0x0800, 0x0080};

// The heap takes blocks of at most 65535 bytes: a larger image cannot be held in one.
constexpr uint32_t largest_block_bytes = 0xFFFF;
constexpr uint32_t paragraph_bytes = 16;

dos::File F;

}  // namespace

FarPtr StatusWord::address() const { return status_address; }
uint16_t StatusWord::load() const { return platform::memory::peekw(status_address); }
StatusWord& StatusWord::operator=(uint16_t value) {
  platform::memory::pokew(status_address, value);
  return *this;
}

void unit_start() {
  BLASTER = true;
  STATUS = 0;
  S_NRO = 0;
  for (auto& s : SAMPLE) s = {};
  AX = BX = CX = DX = 0;
  PT = {};
  CTDRIVER = {};
  DRIVER_FILENAME = "OLF.000";
  LOADDRIVER();
}

void KUTSU() {
  platform::Registers r;
  r.ax = AX;
  r.bx = BX;
  r.cx = CX;
  r.dx = DX;
  r.es = PT.seg;
  r.di = PT.off;
  platform::voice::far_call(CTDRIVER, r);
  AX = r.ax;
  BX = r.bx;
  CX = r.cx;
  DX = r.dx;
}

void LOADDRIVER() {
  if (dos::open_read(F, DRIVER_FILENAME) != 0) {
    con::mirror_to_stderr();
    con::TEXTMODE(3);
    con::WRITE("Couldn't find ");
    con::WRITELN(DRIVER_FILENAME);
    dos::HALT(1);
  }
  const uint32_t size = dos::file_size(F);
  // Also an image too large for any one heap block, whatever is free.
  const uint64_t need = uint64_t{size} + paragraph_bytes;
  if (dos::MAXAVAIL() < need || need > largest_block_bytes) {
    con::mirror_to_stderr();
    con::TEXTMODE(3);
    con::WRITE("Not enough memory to load ");
    con::WRITELN(DRIVER_FILENAME);
    dos::close(F);
    dos::HALT(255);
  }
  const FarPtr block = dos::GETMEM(static_cast<uint32_t>(need));
  // The image starts on the next paragraph: 1 to 16 bytes into the block.
  const FarPtr image{static_cast<uint16_t>(block.seg + block.off / paragraph_bytes + 1), 0};
  dos::block_read(F, image, size);
  dos::close(F);
  CTDRIVER = image;
}

void SETIOADDRESS(uint16_t ADDRESS) {
  BX = platform::voice::fn_set_io_address;
  AX = ADDRESS;
  KUTSU();
}

void SETINTERRUPT(uint16_t INT) {
  BX = platform::voice::fn_set_interrupt;
  AX = INT;
  KUTSU();
}

uint8_t INITIALIZEDRIVER() {
  BX = platform::voice::fn_initialise;
  KUTSU();
  return static_cast<uint8_t>(AX & 0xFF);
}

void SPEAKER(uint16_t status) {
  BX = platform::voice::fn_speaker;
  AX = status;
  KUTSU();
}

void SETSTATUSADDRESS(FarPtr ADDRESS) {
  BX = platform::voice::fn_set_status_address;
  PT = ADDRESS;
  KUTSU();
}

void PLAYSAMPLE(FarPtr ADDRESS) {
  BX = platform::voice::fn_play;
  PT = ADDRESS;
  KUTSU();
}

void STOPVOICE() {
  BX = platform::voice::fn_stop;
  KUTSU();
}

void UNINSTALLDRIVER() {
  BX = platform::voice::fn_uninstall;
  KUTSU();
}

}  // namespace ct_voice
