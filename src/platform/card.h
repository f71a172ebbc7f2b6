// The sound card behind the voice driver: where it sits (base port, interrupt line, DMA channel),
// its digital-to-analogue converter and the chains of voice blocks it plays from memory.
//
// A chain is a run of blocks as they lie in memory: type 1 (sound data) with a 24-bit length, a
// time constant c and packing 0, then its unsigned 8-bit samples (128 is silence), played at
// 1 000 000 / (256 - c) Hz, that is one sample every 256 - c microseconds. The chain ends at a
// terminator (type 0), at a block of any other type or packing, or where memory ends. When it
// ends the converter holds its last value, as the card's did.
//
// Everything the card plays is handed on as timed converter writes, in time order, for the mixer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::card {

// Where the user's machine has its card.
struct Placement {
  bool present = true;
  // The card sits where the driver image's own settings say (the first image it is asked to
  // initialise), so that sound works out of the box.
  bool at_driver_defaults = true;
  uint16_t port = 0x220;
  uint16_t irq = 7;
  uint16_t dma = 1;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Reads a placement in the usual environment form, "A220 I7 D1 T3" (port in hex, interrupt line
// and DMA channel in decimal, further fields H, M, P, E and T taken and not used), or "none".
// A and I are required. false with a message in error if the text is not of that form.
bool parse_placement(std::string_view text, Placement& placement, std::string& error);

// Answers of the card to the driver's initialisation.
constexpr uint8_t init_ready = 0;
constexpr uint8_t init_no_card = 1;
constexpr uint8_t init_wrong_port = 2;
constexpr uint8_t init_wrong_irq = 3;

// Samples and converter values.
constexpr uint8_t dac_silence = 128;
// The card reads its blocks from conventional memory; a chain reaching further ends there.
constexpr uint32_t memory_end = 0xA0000;

// Power-on: the card where the machine's settings put it, nothing playing, speaker off.
void reset();
Placement placement();

// The driver brings the card up with these settings: init_ready, or why not.
uint8_t initialise(uint16_t port, uint16_t irq, uint16_t dma);

// The card's speaker output at t_us: while off, the converter's output does not reach it.
void set_speaker(bool on, uint64_t t_us);

// Starts the chain whose first block lies at the linear address at t_us, ending any chain that
// plays. Returns the chain's length in microseconds: the sum of n x (256 - c) over its blocks.
uint64_t play(uint32_t chain, uint64_t t_us);
// Ends the playing chain at t_us: samples that had not begun by then are not played.
void stop(uint64_t t_us);
bool playing();

// The chain the card plays at t_us, for whoever watches it: where its first block lies, its
// samples (of all its blocks), how many of them have begun by t_us, and the period of the block
// playing then. None when nothing plays at t_us (stopped, or past the chain's end).
struct PlayingChain {
  uint32_t address = 0;
  uint32_t samples = 0;
  uint32_t begun = 0;
  uint16_t period_us = 0;
};
std::optional<PlayingChain> playing_at(uint64_t t_us);

// A value the card's output takes at t_us and holds until the next write: a sample of period_us
// (the period of the block it belongs to; for a change that is no sample, the last one's).
struct DacWrite {
  uint64_t t_us = 0;
  uint16_t period_us = 100;
  uint8_t value = dac_silence;
};
// Appends every write that begins before t_us and has not been taken yet.
void take_output(uint64_t t_us, std::vector<DacWrite>& out);
// Whether the card has made any sound since power-on (until then its output is silence).
bool ever_written();
// Chains started since power-on.
uint64_t chains_started();

}  // namespace platform::card
