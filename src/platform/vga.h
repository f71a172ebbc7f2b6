// The VGA card: its register file, four 64 KB planes behind the A000h window, and the DAC.
//
// The demo programs the card through I/O ports exactly as on the real machine; the renderer
// (render.h) turns this state into a picture.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform::vga {

constexpr uint32_t plane_bytes = 0x10000;
constexpr int plane_count = 4;

// Ports (index port, data port = index + 1).
constexpr uint16_t seq_index_port = 0x3C4;
constexpr uint16_t seq_data_port = 0x3C5;
constexpr uint16_t dac_read_index_port = 0x3C7;
constexpr uint16_t dac_write_index_port = 0x3C8;
constexpr uint16_t dac_data_port = 0x3C9;
constexpr uint16_t gc_index_port = 0x3CE;
constexpr uint16_t gc_data_port = 0x3CF;
constexpr uint16_t crtc_index_port = 0x3D4;
constexpr uint16_t crtc_data_port = 0x3D5;
constexpr uint16_t input_status_port = 0x3DA;

// Register indices the system and the BIOS model use.
constexpr uint8_t seq_map_mask = 0x02;
constexpr uint8_t seq_memory_mode = 0x04;
constexpr uint8_t gc_enable_set_reset = 0x01;
constexpr uint8_t gc_read_map_select = 0x04;
constexpr uint8_t gc_mode = 0x05;
constexpr uint8_t gc_misc = 0x06;
constexpr uint8_t gc_bit_mask = 0x08;
constexpr uint8_t crtc_max_scan_line = 0x09;
constexpr uint8_t crtc_cursor_start = 0x0A;
constexpr uint8_t crtc_cursor_end = 0x0B;
constexpr uint8_t crtc_start_high = 0x0C;
constexpr uint8_t crtc_start_low = 0x0D;
constexpr uint8_t crtc_cursor_high = 0x0E;
constexpr uint8_t crtc_cursor_low = 0x0F;
constexpr uint8_t crtc_offset = 0x13;
constexpr uint8_t crtc_underline = 0x14;
constexpr uint8_t crtc_mode_control = 0x17;

// Memory Mode bit 3: chain-4, every processor address reaches plane (address mod 4).
constexpr uint8_t memory_mode_chain4 = 0x08;

struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;  // 0..63 each
  friend bool operator==(Rgb6, Rgb6) = default;
};

// Power-on state: text mode registers, planes and DAC cleared.
void reset();

// I/O. A 16-bit write to an index port writes the low byte as index and the high byte as data.
void out8(uint16_t port, uint8_t value);
void out16(uint16_t port, uint16_t value);
uint8_t in8(uint16_t port);

// Processor access through the A000h window; offset 0..65535.
void cpu_write(uint16_t offset, uint8_t value);
uint8_t cpu_read(uint16_t offset);

// Register file, as the renderer, the BIOS model and tests see it.
uint8_t seq(uint8_t index);
uint8_t gc(uint8_t index);
uint8_t crtc(uint8_t index);
void set_seq(uint8_t index, uint8_t value);
void set_gc(uint8_t index, uint8_t value);
void set_crtc(uint8_t index, uint8_t value);

// Display start address (CRTC 0Ch/0Dh) as one 16-bit plane byte number.
uint16_t start_address();

// The planes and the DAC.
std::span<uint8_t, plane_bytes> plane(int p);
const std::array<Rgb6, 256>& dac();
void set_dac(uint8_t index, Rgb6 value);

// Graphics or text: which picture the card produces (the Graphics Controller's Misc bit 0).
bool graphics_mode();

}  // namespace platform::vga
