// The mode, the pages, single pixels and palette entries.
#include "graphics/mcga400.h"

#include "graphics/vga_io.h"
#include "platform/bios.h"

namespace mcga400 {

uint16_t ACTIVEPAGE = AFIRST;

void unit_start() { ACTIVEPAGE = AFIRST; }

namespace {

// Index to the index port, read the data port, change the bits, write it back.
void modify(uint16_t index_port, uint8_t index, uint8_t clear_bits, uint8_t set_bits) {
  using namespace platform;
  ports::out8(index_port, index);
  const uint8_t v = ports::in8(static_cast<uint16_t>(index_port + 1));
  ports::out8(static_cast<uint16_t>(index_port + 1),
              static_cast<uint8_t>((v & ~clear_bits) | set_bits));
}

}  // namespace

void INITGRAPH() {
  using namespace platform;
  Registers r;
  r.ax = bios::graphics_mode_320x200;
  INTR(0x10, r);
  modify(vga::seq_index_port, vga::seq_memory_mode, 0x08, 0x04);  // chain-4 off, odd/even off
  modify(vga::gc_index_port, vga::gc_mode, 0x10, 0);              // host odd/even off
  modify(vga::gc_index_port, vga::gc_misc, 0x02, 0);              // chain odd/even off
  set_map_mask(0x0F);
  // All planes enabled: 32768 zero words clear both pages and the spare bytes of every plane.
  for (uint32_t off = 0; off < 0x10000; off += 2)
    memory::pokew(FarPtr{graphics_window_seg, static_cast<uint16_t>(off)}, 0);
  // One scan line per memory row gives 400 rows; byte addressing puts rows 80 bytes apart.
  modify(vga::crtc_index_port, vga::crtc_max_scan_line, 0x1F, 0);
  modify(vga::crtc_index_port, vga::crtc_underline, 0x40, 0);
  modify(vga::crtc_index_port, vga::crtc_mode_control, 0, 0x40);
}

void CLOSEGRAPH() {
  using namespace platform;
  ports::out16(vga::gc_index_port, vga::gc_enable_set_reset | (0x00 << 8));
  ports::out16(vga::gc_index_port, vga::gc_bit_mask | (0xFF << 8));
  Registers r;
  r.ax = bios::text_mode_80x25;
  INTR(0x10, r);
}

void SETVISUALPAGE(uint16_t start) {
  using namespace platform;
  // Both bytes are written with interrupts off, so the display takes them as one update.
  ports::out16(vga::crtc_index_port,
               static_cast<uint16_t>(vga::crtc_start_high | (start & 0xFF00)));
  ports::out16(vga::crtc_index_port,
               static_cast<uint16_t>(vga::crtc_start_low | ((start & 0x00FF) << 8)));
}

void PUTPIXEL(uint16_t x, uint16_t y, uint16_t colour) {
  const uint16_t offset = static_cast<uint16_t>(y * 16 + y * 64 + x / 4);
  set_map_mask(static_cast<uint8_t>(1 << (x % 4)));
  write_page(offset, static_cast<uint8_t>(colour));
}

uint8_t GETPIXEL(uint16_t x, uint16_t y) {
  const uint16_t offset = static_cast<uint16_t>(y * 16 + y * 64 + x / 4);
  set_read_map(static_cast<uint8_t>(x % 4));
  return read_page(offset);
}

void SETVGAPALETTE(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  using namespace platform;
  ports::out8(vga::dac_write_index_port, index);
  ports::out8(vga::dac_data_port, red);
  ports::out8(vga::dac_data_port, green);
  ports::out8(vga::dac_data_port, blue);
}

}  // namespace mcga400
