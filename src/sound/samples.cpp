// The samples as voice blocks: a six-byte block header, the bytes of the sample file, an end
// marker. The music is split at byte 64000 into the two halves that the frame loop alternates.
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "sound/ct_voice.h"

namespace ct_voice {

namespace con = platform::console;
namespace dos = platform::dos;
using platform::FarPtr;

namespace {

// The block header as it lies in front of the samples.
#pragma pack(push, 1)
struct VoiceHeader {
  uint8_t BLOCKTYPE;
  uint16_t SIZE1;
  uint8_t SIZE2;
  uint8_t SPEED;
  uint8_t COMPRESS;
};
#pragma pack(pop)
static_assert(sizeof(VoiceHeader) == 6);

constexpr uint32_t header_bytes = 6;
constexpr uint32_t block_overhead = header_bytes + 1;  // the header and the end marker
constexpr uint32_t half_samples = 64000;
constexpr uint8_t speed_10000_hz = 156;  // 256 - 1 000 000 / 10 000
constexpr uint8_t speed_8065_hz = 132;   // 256 - 124: about 8064.5 Hz
constexpr uint32_t least_free_bytes = 170000;

VoiceHeader HEADER;
FarPtr S_SAV[4]{};
int32_t KOKO = 0;
const char* const NIMI = "OLF.001";
const char* const N2 = "OLF.002";
const char* const N3 = "OLF.003";
dos::File F;

// S_ADDR: the slot's pointer seen as a 32-bit number, moved on by the header.
void point_at_samples(int slot) {
  uint32_t S_ADDR = uint32_t{SAMPLE[slot].seg} << 16 | SAMPLE[slot].off;
  S_ADDR += header_bytes;
  SAMPLE[slot] = FarPtr{static_cast<uint16_t>(S_ADDR >> 16), static_cast<uint16_t>(S_ADDR)};
}

FarPtr at(FarPtr p, uint32_t offset) { return platform::normalised(platform::linear(p) + offset); }

// Fills HEADER for n samples and copies it to the block's first six bytes, the end marker behind
// the last sample; the slot points at the block again.
void finish_block(int slot, uint32_t n, uint8_t speed) {
  HEADER.BLOCKTYPE = 1;
  HEADER.SIZE1 = static_cast<uint16_t>(n + 2);
  HEADER.SIZE2 = 0;
  HEADER.SPEED = speed;
  HEADER.COMPRESS = 0;
  SAMPLE[slot] = S_SAV[slot];
  uint8_t bytes[header_bytes];
  std::memcpy(bytes, &HEADER, header_bytes);
  for (uint32_t i = 0; i < header_bytes; ++i) platform::memory::poke(at(SAMPLE[slot], i), bytes[i]);
  platform::memory::poke(at(SAMPLE[slot], header_bytes + n), 0);
}

[[noreturn]] void missing(const char* name) {
  con::mirror_to_stderr();
  con::TEXTMODE(3);
  con::WRITELN();
  con::WRITE("Couldn't find ");
  con::WRITELN(name);
  UNINSTALLDRIVER();
  dos::HALT(0);
}

void open_or_end(const char* name) {
  if (dos::open_read(F, name) != 0) missing(name);
  KOKO = static_cast<int32_t>(dos::file_size(F));
}

// A file larger than its block would be written past it: only what fits is read.
uint32_t fitting(const char* name, uint32_t size, uint32_t room) {
  if (size <= room) return size;
  std::fprintf(stderr,
               "olf: %s is %u bytes, more than its voice blocks hold; its last %u bytes are left "
               "out\n",
               name, static_cast<unsigned>(size), static_cast<unsigned>(size - room));
  return room;
}

void allocate(int slot) {
  SAMPLE[slot] = dos::GETMEM(sample_bytes[slot]);
  S_SAV[slot] = SAMPLE[slot];
  point_at_samples(slot);
}

// One whole file into one slot.
void load_whole(const char* name, int slot, uint8_t speed) {
  open_or_end(name);
  const uint32_t n =
      fitting(name, static_cast<uint32_t>(KOKO), sample_bytes[slot] - block_overhead);
  KOKO = static_cast<int32_t>(n);
  allocate(slot);
  dos::block_read(F, SAMPLE[slot], n);
  dos::close(F);
  finish_block(slot, n, speed);
}

}  // namespace

void LOAD_SAMS() {
  con::GOTOXY(1, 23);
  con::WRITELN("Loading digitized music.");
  if (dos::MAXAVAIL() < least_free_bytes) {
    con::mirror_to_stderr();
    con::TEXTMODE(3);
    con::WRITELN("Not enough free continous memory. Reset and run again.");
    con::WRITE("Free memory           : ");
    con::WRITE(static_cast<long>(dos::MEMAVAIL()));
    con::WRITELN();
    con::WRITE("Max free block length : ");
    con::WRITE(static_cast<long>(dos::MAXAVAIL()));
    con::WRITELN();
    UNINSTALLDRIVER();
    dos::HALT(1);
  }

  // The music: its first 64000 bytes in slot 0, the rest in slot 1.
  open_or_end(NIMI);
  KOKO = static_cast<int32_t>(
      fitting(NIMI, static_cast<uint32_t>(KOKO), half_samples + sample_bytes[1] - block_overhead));
  allocate(0);
  allocate(1);
  dos::block_read(F, SAMPLE[0], half_samples);
  // A file shorter than the first half has failed above with the runtime's read error.
  const uint32_t rest = static_cast<uint32_t>(KOKO) - half_samples;
  dos::block_read(F, SAMPLE[1], rest);
  dos::close(F);
  finish_block(0, half_samples, speed_10000_hz);
  finish_block(1, rest, speed_10000_hz);

  load_whole(N2, 2, speed_10000_hz);
  load_whole(N3, 3, speed_8065_hz);
  con::GOTOXY(1, 23);
  con::WRITELN(std::string(53, ' '));
}

}  // namespace ct_voice
