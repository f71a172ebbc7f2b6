// The voice driver that OLF.000 stands for, reached by a far call to the first byte of its loaded
// image, and the card behind it.
//
// The calling contract: the function number in BX, a word argument in AX, a far pointer in ES:DI;
// the result comes back in AX, and the other registers are left as they were. The driver keeps
// its settings in the image itself, so a freshly loaded image starts from the settings of the
// file again, whatever earlier images were told.
//
// The image, from its first byte:
//   0  8  signature "OLFVDRV" and a 0 byte
//   8  1  version, major (1: this layout)
//   9  1  version, minor
//  10  2  the card's base I/O port (little-endian)
//  12  2  its interrupt line
//  14  2  its DMA channel
// An image that is not of this form answers the initialisation with init_not_a_driver and does
// nothing else.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/bios.h"
#include "platform/memory.h"

namespace platform::voice {

constexpr char image_signature[8] = {'O', 'L', 'F', 'V', 'D', 'R', 'V', 0};
constexpr uint8_t image_version_major = 1;
constexpr uint16_t image_port_offset = 10;
constexpr uint16_t image_irq_offset = 12;
constexpr uint16_t image_dma_offset = 14;
constexpr uint32_t image_header_bytes = 16;

// The functions, by their number in BX.
constexpr uint16_t fn_set_io_address = 1;
constexpr uint16_t fn_set_interrupt = 2;
constexpr uint16_t fn_initialise = 3;
constexpr uint16_t fn_speaker = 4;
constexpr uint16_t fn_set_status_address = 5;
constexpr uint16_t fn_play = 6;
constexpr uint16_t fn_stop = 8;
constexpr uint16_t fn_uninstall = 9;

// The initialisation's answer from an image that is not a driver of ours.
constexpr uint8_t init_not_a_driver = 0xFF;
// The status word while a chain plays.
constexpr uint16_t status_playing = 0xFFFF;

// Power-on: no driver active.
void reset();

// A far call to entry, the first byte of a driver image.
void far_call(FarPtr entry, Registers& r);

// Where the driver writes its status word, once the program has told it (for whoever watches).
std::optional<FarPtr> status_address();

// The clock has moved (a yield point): a chain whose time is up is reported ended.
void clock_moved(uint64_t now_us);

}  // namespace platform::voice
