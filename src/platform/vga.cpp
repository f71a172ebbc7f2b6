/*
 * Models the VGA card's registers, memory planes and colour table as one static state that every
 * function here reads or changes. Port writes first latch a register index, and a later access to
 * the matching data port uses it, so the order of the two matters. The sequencer and graphics
 * controller values stored that way then steer which plane a processor access reaches. The direct
 * accessors bypass the ports and leave the latched indices alone.
 */
#include "platform/vga.h"

#include <algorithm>

namespace platform::vga {
namespace {

constexpr int seq_registers = 5;
constexpr int gc_registers = 9;
constexpr int crtc_registers = 25;

struct State {
  std::array<std::array<uint8_t, plane_bytes>, plane_count> planes{};
  // The arrays are powers of two in size, larger than the register counts above, so a masked index
  // always stays inside them.
  std::array<uint8_t, 8> seq_regs{};
  std::array<uint8_t, 16> gc_regs{};
  std::array<uint8_t, 32> crtc_regs{};
  uint8_t seq_idx = 0, gc_idx = 0, crtc_idx = 0;
  std::array<Rgb6, 256> dac{};
  uint8_t dac_write_index = 0, dac_read_index = 0;
  int dac_write_component = 0, dac_read_component = 0;
  Rgb6 dac_pending{};
};

State state;

// Three writes in the order red, green, blue fill one entry.
void dac_data_write(uint8_t value) {
  value &= 0x3F;  // the DAC keeps six bits of each component
  switch (state.dac_write_component) {
    case 0: state.dac_pending.r = value; break;
    case 1: state.dac_pending.g = value; break;
    default:
      state.dac_pending.b = value;
      // the entry changes as a whole once its third component has arrived
      state.dac[state.dac_write_index] = state.dac_pending;
      // Being eight bits wide, the index wraps from 255 to 0, so a whole palette can be sent after
      // setting it once.
      ++state.dac_write_index;
      break;
  }
  state.dac_write_component = (state.dac_write_component + 1) % 3;
}

// Reading has a side effect: each call moves on one component, and the third moves on to the next
// entry. The position is separate from the write position.
uint8_t dac_data_read() {
  const Rgb6 e = state.dac[state.dac_read_index];
  const uint8_t v = state.dac_read_component == 0 ? e.r : state.dac_read_component == 1 ? e.g : e.b;
  if (++state.dac_read_component == 3) {
    state.dac_read_component = 0;
    ++state.dac_read_index;
  }
  return v;
}

bool chain4() { return (state.seq_regs[seq_memory_mode] & memory_mode_chain4) != 0; }

}  // namespace

void reset() { state = State{}; }

void out8(uint16_t port, uint8_t value) {
  switch (port) {
    case seq_index_port: state.seq_idx = value & 0x07; break;
    case seq_data_port:
      if (state.seq_idx < seq_registers) state.seq_regs[state.seq_idx] = value;
      break;
    case gc_index_port: state.gc_idx = value & 0x0F; break;
    case gc_data_port:
      if (state.gc_idx < gc_registers) state.gc_regs[state.gc_idx] = value;
      break;
    case crtc_index_port: state.crtc_idx = value & 0x1F; break;
    case crtc_data_port:
      if (state.crtc_idx < crtc_registers) state.crtc_regs[state.crtc_idx] = value;
      break;
    case dac_write_index_port:
      state.dac_write_index = value;
      // Setting the index restarts at red, so an entry left incomplete is never stored.
      state.dac_write_component = 0;
      break;
    case dac_read_index_port:
      state.dac_read_index = value;
      state.dac_read_component = 0;
      break;
    case dac_data_port: dac_data_write(value); break;
    default: break;  // ports of the card the system never programs
  }
}

// With port 3C4h, the value 0F02h selects register 2 and then stores 0Fh in it.
void out16(uint16_t port, uint16_t value) {
  out8(port, static_cast<uint8_t>(value & 0xFF));
  out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t in8(uint16_t port) {
  switch (port) {
    case seq_index_port: return state.seq_idx;
    case seq_data_port: return state.seq_idx < seq_registers ? state.seq_regs[state.seq_idx] : 0xFF;
    case gc_index_port: return state.gc_idx;
    case gc_data_port: return state.gc_idx < gc_registers ? state.gc_regs[state.gc_idx] : 0xFF;
    case crtc_index_port: return state.crtc_idx;
    case crtc_data_port:
      return state.crtc_idx < crtc_registers ? state.crtc_regs[state.crtc_idx] : 0xFF;
    case dac_write_index_port: return state.dac_write_index;
    case dac_data_port: return dac_data_read();
    default: return 0xFF;
  }
}

void cpu_write(uint16_t offset, uint8_t value) {
  // For example, offset 1235h goes to plane 1, byte 1234h; the map mask plays no part.
  if (chain4()) {
    // chain-4: the low two address bits pick the plane
    state.planes[offset & 3][offset & 0xFFFC] = value;
    return;
  }
  // A mask of 05h stores the byte in planes 0 and 2, and a mask of 0 stores nothing.
  const uint8_t mask = state.seq_regs[seq_map_mask] & 0x0F;
  for (size_t p = 0; p < state.planes.size(); ++p)
    if (mask & (1u << p)) state.planes[p][offset] = value;
}

uint8_t cpu_read(uint16_t offset) {
  if (chain4()) return state.planes[offset & 3][offset & 0xFFFC];
  return state.planes[state.gc_regs[gc_read_map_select] & 3][offset];
}

uint8_t seq(uint8_t index) { return state.seq_regs[index & 7]; }
uint8_t gc(uint8_t index) { return state.gc_regs[index & 15]; }
uint8_t crtc(uint8_t index) { return state.crtc_regs[index & 31]; }
void set_seq(uint8_t index, uint8_t value) { state.seq_regs[index & 7] = value; }
void set_gc(uint8_t index, uint8_t value) { state.gc_regs[index & 15] = value; }
void set_crtc(uint8_t index, uint8_t value) { state.crtc_regs[index & 31] = value; }

uint16_t start_address() {
  return static_cast<uint16_t>((state.crtc_regs[crtc_start_high] << 8) |
                               state.crtc_regs[crtc_start_low]);
}

// The span is a live view: writes through it skip the map mask and chain-4.
std::span<uint8_t, plane_bytes> plane(int p) { return state.planes[p & 3]; }
const std::array<Rgb6, 256>& dac() { return state.dac; }
void set_dac(uint8_t index, Rgb6 value) {
  state.dac[index] =
      Rgb6{static_cast<uint8_t>(value.r & 0x3F), static_cast<uint8_t>(value.g & 0x3F),
           static_cast<uint8_t>(value.b & 0x3F)};
}

bool graphics_mode() { return (state.gc_regs[gc_misc] & 0x01) != 0; }

}  // namespace platform::vga
