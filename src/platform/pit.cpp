/*
 * Follows the port writes that shape the speaker's square wave and queues a time-stamped change
 * whenever its divisor or its gate differs. The command port sets how the counter port's bytes
 * form a divisor; a completed divisor and a port 61h write both end in record(), which compares
 * with the last change. The queue grows until take_speaker_changes() empties it.
 */
#include "platform/pit.h"

#include "platform/clock.h"

namespace platform::pit {
namespace {

struct State {
  uint8_t port61 = 0;
  uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool expect_high = false;
  uint16_t latch_low = 0;
  uint32_t divisor = 65536;
  SpeakerChange current{};
  uint64_t next_seq = 0;
  std::vector<SpeakerChange> changes;
};

State state;

bool sounding() { return (state.port61 & (gate2_bit | speaker_bit)) == (gate2_bit | speaker_bit); }

void record() {
  const bool on = sounding();
  // A rewrite of the same values adds nothing, but a new divisor counts even in silence.
  if (on == state.current.sounding && state.divisor == state.current.divisor) return;
  state.current = SpeakerChange{clock::now_us(), state.next_seq++, on, state.divisor};
  state.changes.push_back(state.current);
}

void load_count(uint16_t count) {
  state.divisor = count == 0 ? 65536u : count;
  record();
}

}  // namespace

void reset() {
  state = State{};
  // SpeakerChange starts with divisor 0; without this the first record() would see a difference
  // where none is.
  state.current.divisor = state.divisor;
}

void out8(uint16_t port, uint8_t value) {
  switch (port) {
    case command_port:
      if ((value >> 6) == 2) {  // channel 2; others drive the clock and the refresh, not ours
        const uint8_t access = (value >> 4) & 3;
        if (access != 0) {  // 0 is a counter latch command
          state.access = access;
          state.expect_high = false;
        }
      }
      break;
    case counter2_port:
      if (state.access == 1) {
        load_count(value);
      } else if (state.access == 2) {
        load_count(static_cast<uint16_t>(value << 8));
      } else if (!state.expect_high) {
        state.latch_low = value;
        state.expect_high = true;
      } else {
        state.expect_high = false;
        // Low 34h, then high 12h: divisor 1234h = 4660, about 256 Hz.
        load_count(static_cast<uint16_t>(state.latch_low | (value << 8)));
      }
      break;
    case system_control_port:
      state.port61 = value;
      record();
      break;
    default: break;
  }
}

uint8_t in8(uint16_t port) {
  if (port == system_control_port) return state.port61;
  return 0xFF;
}

SpeakerChange speaker_state() { return state.current; }

std::vector<SpeakerChange> take_speaker_changes() {
  std::vector<SpeakerChange> out;
  out.swap(state.changes);
  return out;
}

}  // namespace platform::pit
