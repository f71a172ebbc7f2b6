/*
 * Plays voice chains without a clock of its own: each timed call brings a time, and run_until
 * turns the samples begun before it into writes, which wait in a list until take_output collects
 * them. play reads the block headers into segments at once, but sample bytes are fetched only when
 * their turn comes, so memory changed in between is heard. The functions share one state and
 * advance it before altering it, so times should not run backwards. Placement parsing and
 * initialise stand apart and settle only where the card answers.
 */
#include "platform/card.h"

#include <cctype>
#include <charconv>

#include "platform/machine.h"
#include "platform/memory.h"

namespace platform::card {
namespace {

// One block of the playing chain: where its samples lie, how many, how long each lasts.
struct Segment {
  uint32_t samples = 0;
  uint32_t count = 0;
  uint16_t period_us = 100;
};

constexpr uint8_t block_sound_data = 1;
constexpr uint32_t block_header_bytes = 6;  // type, 24-bit length, time constant, packing
constexpr uint32_t length_field_end = 4;    // the length counts the bytes after it

struct State {
  Placement where;
  bool speaker_on = false;
  uint8_t dac = dac_silence;  // the converter's value, heard while the speaker is on
  uint16_t period_us = 100;   // the last sample's period
  bool ever_written = false;
  uint64_t chains_started = 0;
  // The playing chain (from its first block's address, begun at started_us) and the next sample
  // to be played: block, sample, its start.
  uint32_t chain_address = 0;
  // Stays fixed while the chain plays, so that playing_at can measure from it; next_us is what
  // moves on.
  uint64_t started_us = 0;
  std::vector<Segment> chain;
  size_t block = 0;
  uint32_t sample = 0;
  uint64_t next_us = 0;
  // Cleared only by run_until, stop or reset, so it can remain true past the chain's end until one
  // of them runs.
  bool playing = false;
  std::vector<DacWrite> pending;  // writes made, not yet taken
};

State state;

uint8_t byte_at(uint32_t lin) { return memory::raw()[lin]; }

// The speaker is applied when a write is made, so samples due before a switch must be written
// before speaker_on changes.
uint8_t heard(uint8_t value) { return state.speaker_on ? value : dac_silence; }

void write(uint64_t t_us, uint8_t value) {
  state.pending.push_back(DacWrite{t_us, state.period_us, heard(value)});
  state.ever_written = true;
}

// Plays the chain's samples that begin before t_us.
void run_until(uint64_t t_us) {
  while (state.playing) {
    if (state.block >= state.chain.size()) {
      state.playing = false;
      return;
    }
    const Segment& s = state.chain[state.block];
    // Also passes over a block without samples, which produces no write and takes no time.
    if (state.sample >= s.count) {
      ++state.block;
      state.sample = 0;
      continue;
    }
    // A sample starting exactly at t_us is left for a later call. With a period of 100 from time
    // 0, run_until(200) writes the samples at 0 and 100.
    if (state.next_us >= t_us) return;
    state.dac = byte_at(s.samples + state.sample);
    // Has to precede write, which takes the period from the state.
    state.period_us = s.period_us;
    write(state.next_us, state.dac);
    // Carries on across blocks, so the next block starts just when the last sample of this one
    // ends.
    state.next_us += s.period_us;
    ++state.sample;
  }
}

// The blocks of the chain at lin, up to its end; nothing past the card's memory is read.
std::vector<Segment> read_chain(uint32_t lin) {
  std::vector<Segment> chain;
  while (lin + block_header_bytes <= memory_end) {
    if (byte_at(lin) != block_sound_data) break;
    // The length is little-endian: bytes 02 01 00 give 258, of which 256 are samples.
    const uint32_t length =
        byte_at(lin + 1) | uint32_t{byte_at(lin + 2)} << 8 | uint32_t{byte_at(lin + 3)} << 16;
    // The length test also keeps the unsigned length - 2 below from wrapping.
    if (length < 2 || byte_at(lin + 5) != 0) break;  // no room for its settings, or packed
    const uint8_t constant = byte_at(lin + 4);
    Segment s;
    s.samples = lin + block_header_bytes;
    s.count = length - 2;
    // Ranges from 1 to 256, so it is never zero as a divisor in playing_at; a constant of 156
    // gives 100 microseconds.
    s.period_us = static_cast<uint16_t>(256 - constant);
    // Cannot wrap, because the loop condition has already placed the whole header within
    // memory_end.
    const uint32_t room = memory_end - s.samples;
    const bool cut = s.count > room;
    if (cut) s.count = room;
    chain.push_back(s);
    if (cut) break;
    // With length 258 this advances 262 bytes: the 6-byte header and 256 samples.
    lin += length_field_end + length;
  }
  return chain;
}

bool parse_number(std::string_view digits, int base, uint32_t max, uint16_t& out) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // The digits must be used up entirely, so "7x" fails, and the range is checked before narrowing
  // to 16 bits. out is written only on success.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || v > max)
    return false;
  out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

bool parse_placement(std::string_view text, Placement& placement, std::string& error) {
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text == "none") {
    placement = Placement{false, false};
    return true;
  }
  // A placement given in text is not at driver defaults, so initialise checks it instead of
  // adopting the driver's values. Without a D field the DMA channel keeps its default.
  Placement p{true, false};
  bool seen_a = false, seen_i = false;
  std::string seen;
  while (!text.empty()) {
    size_t n = 0;
    while (n < text.size() && !is_space(text[n])) ++n;
    // Never empty, since blanks were stripped before it; field[0] below depends on that.
    const std::string_view field = text.substr(0, n);
    text.remove_prefix(n);
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
    const std::string_view value = field.substr(1);
    if (seen.find(letter) != std::string::npos) {
      error = std::string("'") + letter + "' is given twice";
      return false;
    }
    seen += letter;
    uint16_t v = 0;
    bool ok = false;
    switch (letter) {
      case 'A': ok = parse_number(value, 16, 0xFFFF, p.port), seen_a = true; break;
      case 'I': ok = parse_number(value, 10, 15, p.irq), seen_i = true; break;
      case 'D': ok = parse_number(value, 10, 7, p.dma); break;
      // The values of H, T, M, P and E are checked for form and range, then dropped.
      case 'H': ok = parse_number(value, 10, 7, v); break;
      case 'T': ok = parse_number(value, 10, 99, v); break;
      case 'M':
      case 'P':
      case 'E': ok = parse_number(value, 16, 0xFFFF, v); break;
      default: error = "unknown field '" + std::string(field) + "'"; return false;
    }
    if (!ok) {
      error = "bad value in '" + std::string(field) + "'";
      return false;
    }
  }
  // Empty text skips the loop and is turned down here. placement is assigned only after this test,
  // so a failure leaves the caller's value intact.
  if (!seen_a || !seen_i) {
    error = "expected 'none' or at least a port and an interrupt line, as in \"A220 I7 D1\"";
    return false;
  }
  placement = p;
  return true;
}

void reset() {
  state = State{};
  // Must follow the line above, which would otherwise overwrite it. Settings changed later take
  // effect at the next reset.
  state.where = settings().sound_card;
}

Placement placement() { return state.where; }

uint8_t initialise(uint16_t port, uint16_t irq, uint16_t dma) {
  Placement& w = state.where;
  if (!w.present) return init_no_card;
  // The first driver decides, later ones are checked: after a first call with port 240h, a call
  // with 220h gets init_wrong_port.
  if (w.at_driver_defaults) {
    w.at_driver_defaults = false;
    w.port = port;
    w.irq = irq;
    w.dma = dma;
  }
  if (port != w.port) return init_wrong_port;
  if (irq != w.irq) return init_wrong_irq;
  return init_ready;
}

void set_speaker(bool on, uint64_t t_us) {
  // Samples before t_us must go out under the old speaker setting.
  run_until(t_us);
  if (on == state.speaker_on) return;
  state.speaker_on = on;
  // The output jumps at the switch: to the converter's held value when turned on, to 128 when
  // turned off.
  write(t_us, state.dac);
}

uint64_t play(uint32_t chain, uint64_t t_us) {
  // Writes the old chain's samples up to t_us before its segments are replaced.
  stop(t_us);
  state.chain = read_chain(chain);
  state.chain_address = chain;
  state.started_us = t_us;
  state.block = 0;
  state.sample = 0;
  state.next_us = t_us;
  // Set even if no block was readable; the next run_until then finds the chain at its end and
  // clears it.
  state.playing = true;
  ++state.chains_started;
  uint64_t length = 0;
  // The product is widened to 64 bits because a long chain's microseconds can exceed 32.
  for (const auto& s : state.chain) length += uint64_t{s.count} * s.period_us;
  return length;
}

void stop(uint64_t t_us) {
  run_until(t_us);
  state.playing = false;
  state.chain.clear();
}

bool playing() { return state.playing; }

std::optional<PlayingChain> playing_at(uint64_t t_us) {
  // Reads the state without advancing it, so watching does not create writes.
  if (!state.playing || t_us < state.started_us) return std::nullopt;
  PlayingChain p;
  p.address = state.chain_address;
  for (const auto& s : state.chain) p.samples += s.count;
  // The samples begun by t_us: those of the blocks before, and of the block under way those
  // whose start lies before t_us.
  uint64_t elapsed = t_us - state.started_us;
  for (const auto& s : state.chain) {
    const uint64_t length = uint64_t{s.count} * s.period_us;
    if (elapsed < length) {
      // Rounds up to match run_until: with a period of 100, 250 elapsed gives 3 begun samples and
      // 200 gives 2.
      p.begun += static_cast<uint32_t>((elapsed + s.period_us - 1) / s.period_us);
      p.period_us = s.period_us;
      return p;
    }
    elapsed -= length;
    p.begun += s.count;
  }
  return std::nullopt;  // past its end
}

void take_output(uint64_t t_us, std::vector<DacWrite>& out) {
  // Brings pending up to date first; a sample starting at t_us itself goes out with a later take.
  run_until(t_us);
  out.insert(out.end(), state.pending.begin(), state.pending.end());
  state.pending.clear();
}

bool ever_written() { return state.ever_written; }
uint64_t chains_started() { return state.chains_started; }

}  // namespace platform::card
