/*
 * Answers video interrupts by writing VGA registers, display memory, the DAC palette and tables in
 * ROM. INTR picks the function by AH, and the functions share a little state: the mode number and
 * the cursor cell. The cursor's shape is not part of that state; it lives in the CRTC registers,
 * from which function 03h and cursor_visible read it back. Functions 11h and 1Bh only hand out
 * pointers to the ROM tables, so reset has to run before a program follows them.
 */
#include "platform/bios.h"

#include <algorithm>

#include "platform/fonts.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/palettes.h"
#include "platform/vga.h"

namespace platform {
namespace bios {
namespace {

constexpr uint16_t blank_cell = 0x0720;  // a space in light grey on black
constexpr uint8_t text_cursor_start_line = 0x0D;
constexpr uint8_t text_cursor_end_line = 0x0E;
constexpr uint8_t cursor_disable_bit = 0x20;
constexpr int state_buffer_bytes = 64;
constexpr int state_memory_code_offset = 0x31;

// Once set_mode returns, this is 03h or 13h, since other requests are folded into text mode.
uint8_t mode = text_mode_80x25;
int cur_col = 0;
int cur_row = 0;

void write_rom_tables() {
  auto rom = memory::raw();
  const uint32_t font = linear(font8x8_ptr);
  // Copies 128 glyphs of 8 bytes each: 1024 bytes at offsets FA6Eh to FE6Dh, which stay inside the
  // segment.
  std::copy_n(fonts::rom8x8, 128 * 8, rom.begin() + font);
  const uint32_t table = linear(static_functionality_ptr);
  rom[table + 0] = 0xFF;                                          // modes 00h..07h
  rom[table + 1] = 0xE0;                                          // modes 0Dh..0Fh
  // Each bit stands for one mode, counted from 10h, so bit 3 is mode 13h and 07h leaves it out.
  // The setting is read only at reset and changes just this report; set_mode accepts 13h either
  // way.
  rom[table + 2] = settings().vga_supports_mode13 ? 0x0F : 0x07;  // modes 10h..13h
}

void program_text_mode() {
  vga::set_seq(vga::seq_map_mask, 0x03);
  vga::set_seq(vga::seq_memory_mode, 0x02);
  vga::set_gc(vga::gc_enable_set_reset, 0x00);
  vga::set_gc(vga::gc_read_map_select, 0x00);
  vga::set_gc(vga::gc_mode, 0x10);
  vga::set_gc(vga::gc_misc, 0x0E);
  vga::set_gc(vga::gc_bit_mask, 0xFF);
  // The low five bits hold the last line of a cell: 0Fh makes cells of 16 lines, which
  // set_cursor_shape relies on.
  vga::set_crtc(vga::crtc_max_scan_line, 0x4F);
  vga::set_crtc(vga::crtc_cursor_start, text_cursor_start_line);
  vga::set_crtc(vga::crtc_cursor_end, text_cursor_end_line);
  vga::set_crtc(vga::crtc_start_high, 0);
  vga::set_crtc(vga::crtc_start_low, 0);
  vga::set_crtc(vga::crtc_offset, 0x28);
  vga::set_crtc(vga::crtc_underline, 0x1F);
  vga::set_crtc(vga::crtc_mode_control, 0xA3);
  auto screen = memory::text_screen();
  // Characters lie at even offsets and attributes at odd ones, so 0720h is stored as 20h, then
  // 07h.
  for (size_t i = 0; i < screen.size(); i += 2) {
    screen[i] = blank_cell & 0xFF;
    screen[i + 1] = blank_cell >> 8;
  }
  // Entries 64 to 255 are not touched and keep the colours of an earlier graphics mode.
  for (int i = 0; i < 64; ++i) vga::set_dac(static_cast<uint8_t>(i), palettes::ega64(i));
}

void program_graphics_mode() {
  vga::set_seq(vga::seq_map_mask, 0x0F);
  vga::set_seq(vga::seq_memory_mode, 0x0E);
  vga::set_gc(vga::gc_enable_set_reset, 0x00);
  vga::set_gc(vga::gc_read_map_select, 0x00);
  vga::set_gc(vga::gc_mode, 0x40);
  vga::set_gc(vga::gc_misc, 0x05);
  vga::set_gc(vga::gc_bit_mask, 0xFF);
  vga::set_crtc(vga::crtc_max_scan_line, 0x41);
  // Writes 2Dh: the usual start line with the disable bit set. Setting text mode writes 0Dh again,
  // which brings the cursor back.
  vga::set_crtc(vga::crtc_cursor_start, text_cursor_start_line | cursor_disable_bit);
  vga::set_crtc(vga::crtc_start_high, 0);
  vga::set_crtc(vga::crtc_start_low, 0);
  vga::set_crtc(vga::crtc_offset, 0x28);
  vga::set_crtc(vga::crtc_underline, 0x40);
  vga::set_crtc(vga::crtc_mode_control, 0xA3);
  for (int p = 0; p < vga::plane_count; ++p) {
    const auto plane = vga::plane(p);
    std::fill(plane.begin(), plane.end(), uint8_t{0});
  }
  const auto& pal = palettes::vga_default_256();
  for (size_t i = 0; i < 256; ++i) vga::set_dac(static_cast<uint8_t>(i), pal[i]);
}

void set_cursor_shape(uint8_t ch, uint8_t cl) {
  // The BIOS takes shapes of an 8-line cell and stretches them to the 16-line cell of the card.
  uint8_t start = ch & 0x1F, end = cl & 0x1F;
  if (start < 8 && end < 8) {
    start = static_cast<uint8_t>(start * 2);
    end = static_cast<uint8_t>(end * 2 + 1);
  }
  vga::set_crtc(vga::crtc_cursor_start, static_cast<uint8_t>(start | (ch & cursor_disable_bit)));
  vga::set_crtc(vga::crtc_cursor_end, end);
}

void functionality_state(Registers& r) {
  const FarPtr buf{r.es, r.di};
  auto put = [&](int offset, uint8_t v) {
    // The cast makes the offset wrap within the segment, as 16-bit addressing does.
    memory::poke(FarPtr{buf.seg, static_cast<uint16_t>(buf.off + offset)}, v);
  };
  // Clearing first makes every field not filled in below read as zero.
  for (int i = 0; i < state_buffer_bytes; ++i) put(i, 0);
  put(0, static_functionality_ptr.off & 0xFF);
  put(1, static_functionality_ptr.off >> 8);
  put(2, static_functionality_ptr.seg & 0xFF);
  put(3, static_functionality_ptr.seg >> 8);
  put(4, mode);
  put(5, text_columns);
  put(0x22, text_rows);
  put(state_memory_code_offset, settings().vga_memory_code);
  // AL = 1Bh tells the caller that the function is supported and the buffer filled.
  r.set_al(0x1B);
}

}  // namespace

void reset() {
  mode = text_mode_80x25;
  write_rom_tables();
  set_mode(text_mode_80x25);
}

void set_mode(uint8_t m) {
  // Bit 7 is dropped, so 93h selects the same mode as 13h, and the screen is cleared for both.
  const uint8_t number = m & 0x7F;
  mode = number;
  if (number == graphics_mode_320x200) {
    program_graphics_mode();
  } else {
    program_text_mode();
    // An unsupported number such as 12h gets the text screen, and the mode reported must match
    // what was programmed.
    mode = text_mode_80x25;
  }
  cur_col = cur_row = 0;
}

uint8_t current_mode() { return mode; }

void set_cursor(int column, int row) {
  // Positions outside the screen land on its nearest edge, which also keeps each value small
  // enough for its half of DX in function 03h.
  cur_col = std::clamp(column, 0, text_columns - 1);
  cur_row = std::clamp(row, 0, text_rows - 1);
}
int cursor_column() { return cur_col; }
int cursor_row() { return cur_row; }
bool cursor_visible() {
  const uint8_t start = vga::crtc(vga::crtc_cursor_start);
  // A start line below the end line also hides the cursor when the two are swapped: 0Dh to 0Eh
  // shows, 0Eh to 0Dh does not.
  return mode == text_mode_80x25 && !(start & cursor_disable_bit) &&
         (start & 0x1F) <= (vga::crtc(vga::crtc_cursor_end) & 0x1F);
}

}  // namespace bios

void INTR(uint8_t interrupt, Registers& r) {
  if (interrupt != 0x10) return;
  switch (r.ah()) {
    case 0x00: bios::set_mode(r.al()); break;
    case 0x01: bios::set_cursor_shape(r.ch(), r.cl()); break;
    case 0x02: bios::set_cursor(r.dx & 0xFF, r.dx >> 8); break;
    case 0x03:
      // Row 5, column 10 is returned as 050Ah. The shape comes back in CX as the registers hold
      // it, after any stretching.
      r.dx = static_cast<uint16_t>((bios::cursor_row() << 8) | bios::cursor_column());
      r.cx = static_cast<uint16_t>((vga::crtc(vga::crtc_cursor_start) << 8) |
                                   vga::crtc(vga::crtc_cursor_end));
      break;
    case 0x0F:
      r.ax = static_cast<uint16_t>((text_columns << 8) | bios::current_mode());
      // Clears BH, the active page, and leaves the caller's BL alone.
      r.bx &= 0x00FF;
      break;
    case 0x11:
      if (r.al() == 0x30) {
        // font information: only the ROM's 8 x 8 font (selector 03h) is served
        if (r.bh() == 0x03) {
          r.es = bios::font8x8_ptr.seg;
          r.bp = bios::font8x8_ptr.off;
        }
        // Set for every selector in BH; only the pointer in ES:BP depends on it. DL takes the last
        // row's number, not the count of rows.
        r.cx = 8;
        r.dx = (r.dx & 0xFF00) | (text_rows - 1);
      }
      break;
    case 0x1B:
      // With any other BX the registers stay as they were, so AL does not become 1Bh.
      if (r.bx == 0) bios::functionality_state(r);
      break;
    default: break;
  }
}

}  // namespace platform
