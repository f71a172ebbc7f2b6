// The link to the voice driver loaded from OLF.000, card detection and the samples.
#pragma once

#include <cstdint>
#include <string>

#include "platform/memory.h"

namespace ct_voice {

// Sound through the voice driver is wanted and working; made false by the detection or by the user
// at the sound prompt. Every sound call depends on it.
extern bool BLASTER;

// Voice status word, written by the voice driver: non-zero while a voice block plays, 0 when none
// plays. It lies in the program's data segment, where the driver is told to write it; every
// load() fetches it from memory anew.
struct StatusWord {
  platform::FarPtr address() const;
  uint16_t load() const;
  StatusWord& operator=(uint16_t value);
};
extern StatusWord STATUS;

// Which music half plays now: 0 or 1.
extern int16_t S_NRO;
// Voice blocks: 0 and 1 the music halves, 2 the jingle, 3 the closing sound.
extern platform::FarPtr SAMPLE[4];
// The sizes of their heap blocks, with which they are allocated and released.
constexpr uint16_t sample_bytes[4] = {64300, 64300, 10000, 30000};

constexpr uint16_t SPEAKER_OFF = 0;
constexpr uint16_t SPEAKER_ON = 1;
constexpr uint16_t BREAK_IMMEDIATELY = 1;
constexpr uint16_t BREAK_AFTER_LOOP = 0;

// The registers as they go to the driver and come back from it, and the pointer argument.
extern uint16_t AX, BX, CX, DX;
extern platform::FarPtr PT;
// The driver's entry: the first byte of the loaded image.
extern platform::FarPtr CTDRIVER;
extern std::string DRIVER_FILENAME;

// Starts the shared sound state afresh (BLASTER true, nothing loaded) and loads the driver image.
void unit_start();
// The far call to the driver with the register variables.
void KUTSU();
void LOADDRIVER();
void SETIOADDRESS(uint16_t ADDRESS);
void SETINTERRUPT(uint16_t INT);
uint8_t INITIALIZEDRIVER();
void SPEAKER(uint16_t status);
void SETSTATUSADDRESS(platform::FarPtr ADDRESS);
void PLAYSAMPLE(platform::FarPtr ADDRESS);
void STOPVOICE();
void UNINSTALLDRIVER();

// Finds the card and sets BLASTER and STATUS.
void INIT_SB();
// Loads the four voice blocks into SAMPLE[0..3].
void LOAD_SAMS();

// The ports and interrupt lines the detection tries, in this order.
constexpr uint16_t OTHER_PORTS[5] = {0x210, 0x230, 0x240, 0x250, 0x260};
constexpr uint16_t OTHER_IRQS[3] = {2, 3, 5};

}  // namespace ct_voice
