/*
 * Draws a picture of the emulated machine's inner state (DAC, video planes, text attributes,
 * sound, speaker, keys) as it was at the refresh now on show. Inspector::take reads the live
 * machine through gather and queues the result by frame number; Inspector::image later picks the
 * newest read that is due, keeps the DAC shown before it for comparison, and has
 * InspectorView::draw paint it. The view holds one picture at layout size, repaints the parts that
 * differ from the last state drawn, and resamples it when the room asks for another size. States
 * no longer needed go to spare_, so that their large buffers are used again.
 */
#include "frontend/sdl/machine_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/palettes.h"
#include "platform/render.h"
#include "platform/voice.h"
#include "sequence/program.h"

namespace sdl_frontend {

namespace layout = inspector_layout;
using frontend::aspect::Rect;
using platform::vga::Rgb6;

namespace {

constexpr uint32_t changed_frame = 0xFFFFFFFFu;  // white, around a colour that changed
constexpr uint32_t dark_text = 0xFF000000u, light_text = 0xFFFFFFFFu;

// Where the parts lie (see inspector_layout).
constexpr int margin = 4;
constexpr int glyph = 8;
// The parts are stacked by hand: the table's 16 rows of 12 begin at 37 and end at 229, just above
// memory_y at 234. A change of one of these numbers has to leave room for the parts below it.
constexpr int dac_title_y = 16, dac_heads_y = 27, dac_y = 37, dac_x = margin + 24;
constexpr int dac_cell_w = 56, dac_cell_h = 12;
constexpr int memory_y = 234, page_row_height = 222, label_height = 11;
constexpr int plane_step = 82;
// cells_y is memory_y plus label_height (234 + 11), which puts the cells level with the top of the
// first page's pictures.
constexpr int right_x = layout::lines_x, cells_y = 245, cell_size = 5;
constexpr int plane_w = static_cast<int>(page_row_bytes), plane_h = static_cast<int>(page_rows) / 2;

// Reaches to the right and bottom edges, so that clearing it removes longer or more numerous lines
// drawn earlier.
constexpr Rect lines_area{right_x, layout::lines_y, layout::width - right_x,
                          layout::height - layout::lines_y};

uint32_t argb(Rgb6 c) {
  using platform::render::scale6to8;
  // The alpha byte is full, so the colour is opaque; each component is widened to 32 bits before
  // its shift.
  return 0xFF000000u | uint32_t{scale6to8(c.r)} << 16 | uint32_t{scale6to8(c.g)} << 8 |
         scale6to8(c.b);
}

void fill(OverlayImage& image, Rect r, uint32_t colour) {
  // The rectangle is clipped to the image first, so callers may pass one that hangs over an edge;
  // one wholly outside draws nothing.
  const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, image.width);
  const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.h, image.height);
  for (int y = y0; y < y1 && x0 < x1; ++y) {
    uint32_t* row = image.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
    std::fill(row + x0, row + x1, colour);
  }
}

// A line of one pixel around r.
void outline(OverlayImage& image, Rect r, uint32_t colour) {
  // The four strips lie just outside r, leaving its contents alone; the top and bottom ones are
  // two pixels longer to take in the corners.
  fill(image, {r.x - 1, r.y - 1, r.w + 2, 1}, colour);
  fill(image, {r.x - 1, r.y + r.h, r.w + 2, 1}, colour);
  fill(image, {r.x - 1, r.y, 1, r.h}, colour);
  fill(image, {r.x + r.w, r.y, 1, r.h}, colour);
}

// digits is a least width, filled with zeros: hex(10, 2) gives "0A", while a larger value keeps
// all its digits. The buffer holds the 8 digits of a 32-bit value and the closing zero.
std::string hex(unsigned value, int digits) {
  char s[12];
  std::snprintf(s, sizeof s, "%0*X", digits, value);
  return s;
}

int changed_count(const Palette& now, const Palette& before) {
  int n = 0;
  for (size_t i = 0; i < now.size(); ++i) n += now[i] == before[i] ? 0 : 1;
  return n;
}

uint32_t* row_of(OverlayImage& image, int y) {
  return image.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
}

// The planes lie one after another in a single vector, each with page_count pages; gather fills it
// with the same step.
const uint8_t* plane_of(const InspectorState& s, int p) {
  return s.planes.data() + static_cast<size_t>(p) * page_count * page_bytes;
}

// Whether page k of the four planes holds the same bytes in both states.
bool same_page(const InspectorState& a, const InspectorState& b, int k) {
  // States of different sizes count as different, which also keeps memcmp from reading past the
  // end of the shorter one.
  if (b.planes.size() != a.planes.size()) return false;
  for (int p = 0; p < platform::vga::plane_count; ++p)
    if (std::memcmp(plane_of(a, p) + static_cast<size_t>(k) * page_bytes,
                    plane_of(b, p) + static_cast<size_t>(k) * page_bytes, page_bytes) != 0)
      return false;
  return true;
}

// A page counts as visible when the picture starts exactly at its first byte; with a start address
// in between, no page is marked.
bool page_visible(const InspectorState& s, int k) {
  return s.graphics && s.start_address == static_cast<uint32_t>(k) * page_bytes;
}

// What does not change: the top line's words, the headings of the table, the pictures and the
// cells.
void draw_fixed(OverlayImage& image) {
  // At the right: the clock, when shown, takes the left of the line (it tells the refresh).
  const std::string head = "the machine at the refresh shown (Ctrl+F11)";
  draw_text(image, layout::width - margin - static_cast<int>(head.size()) * glyph, 3, head,
            overlay_ink);
  for (int i = 0; i < 16; ++i) {
    const std::string column = "x" + hex(static_cast<unsigned>(i), 1);
    // A heading is two glyphs wide, so it is centred by (56 - 16) / 2 = 20 pixels from the left of
    // its column.
    draw_text(image, dac_x + i * dac_cell_w + (dac_cell_w - 2 * glyph) / 2, dac_heads_y, column,
              overlay_ink);
    draw_text(image, margin, dac_y + i * dac_cell_h + 2, hex(static_cast<unsigned>(i), 1) + "x",
              overlay_ink);
  }
  for (int k = 0; k < page_count; ++k) {
    const Rect composed = layout::page(k);
    draw_text(image, composed.x, composed.y - label_height + 1, "through the DAC", overlay_ink);
  }
  draw_text(image, right_x, memory_y + 1, "text screen B800h: attributes (ground, ink)",
            overlay_ink);
}

void draw_dac_title(OverlayImage& image, int changed) {
  // The whole line is cleared first, since a count with fewer digits would leave the end of the
  // longer text standing.
  fill(image, {0, dac_title_y, layout::width, glyph}, overlay_ground);
  draw_text(image, margin, dac_title_y,
            "DAC: each colour's R G B, 00..3F (framed: the " + std::to_string(changed) +
                " changed since the refresh shown before)",
            overlay_ink);
}

// Brightness is weighed as 2, 5 and 1 parts of red, green and blue and compared with 256, about
// half of the greatest sum, 63 * 8 = 504. Full green gives 315 and gets dark figures; full red
// gives 126 and gets light ones.
void draw_swatch(OverlayImage& image, int i, Rgb6 c, bool changed) {
  const Rect r = layout::swatch(i);
  fill(image, r, argb(c));
  // Dark figures on a light colour, light ones on a dark colour; a gap between the three.
  const uint32_t text = 2 * c.r + 5 * c.g + c.b > 8 * 32 ? dark_text : light_text;
  // The figures start 1, 19 and 37 pixels into the swatch, and the last ends at 53, inside its
  // width of 54.
  const uint8_t parts[3] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k)
    draw_text(image, r.x + 1 + k * (2 * glyph + 2), r.y + 1, hex(parts[k], 2), text);
  // An unchanged colour is framed in the ground colour, which wipes the white frame it may have
  // had at the refresh before.
  outline(image, r, changed ? changed_frame : overlay_ground);
}

void draw_page_label(OverlayImage& image, const InspectorState& s, int k) {
  const uint32_t at = static_cast<uint32_t>(k) * page_bytes;
  const Rect first = layout::plane(k, 0);
  // Clears as far as the composed page's left edge and no further: the heading beyond it is drawn
  // once, by draw_fixed, and would not come back.
  fill(image, {first.x, first.y - label_height + 1, layout::page(k).x - first.x, glyph},
       overlay_ground);
  draw_text(image, first.x, first.y - label_height + 1,
            "page " + std::to_string(k + 1) + " (" + hex(at, 4) + "h" +
                (page_visible(s, k) ? ", shown" : "") + "): planes 0-3",
            overlay_ink);
  outline(image, layout::page(k), page_visible(s, k) ? changed_frame : overlay_ground);
}

// Page k of each plane, a byte a grey level, two rows to one.
void draw_planes(OverlayImage& image, const InspectorState& s, int k) {
  // Writes straight into the rows without clipping, so the image must have the full layout size,
  // as base_ has.
  for (int p = 0; p < platform::vga::plane_count; ++p) {
    const Rect r = layout::plane(k, p);
    const uint8_t* bytes = plane_of(s, p) + static_cast<size_t>(k) * page_bytes;
    for (int y = 0; y < plane_h; ++y, bytes += 2 * page_row_bytes) {
      uint32_t* out = row_of(image, r.y + y) + r.x;
      const uint8_t* below = bytes + page_row_bytes;
      for (int x = 0; x < plane_w; ++x) {
        // The mean of the two bytes, halves rounded up: 10 and 13 give 12. The multiplication
        // copies that level into red, green and blue.
        const uint32_t g = (bytes[x] + below[x] + 1u) >> 1;
        out[x] = 0xFF000000u | g * 0x010101u;
      }
    }
  }
}

// The mean of four colours, each component rounded: red and blue, and green, summed side by side
// in a word each.
uint32_t mean_of(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // Four components of 255 and the rounding 2 add up to 1022, which fits in 10 bits, so blue's sum
  // stays clear of red's, 16 bits up. The added 2 in each field rounds the division by 4: 1, 2, 2,
  // 2 sum to 7, and (7 + 2) >> 2 is 2. The masks then drop the fraction bits shifted down into the
  // neighbouring field.
  const uint32_t rb =
      (a & 0xFF00FFu) + (b & 0xFF00FFu) + (c & 0xFF00FFu) + (d & 0xFF00FFu) + 0x20002u;
  const uint32_t g = (a & 0xFF00u) + (b & 0xFF00u) + (c & 0xFF00u) + (d & 0xFF00u) + 0x200u;
  return 0xFF000000u | ((rb >> 2) & 0xFF00FFu) | ((g >> 2) & 0xFF00u);
}

// Page k as the mode shows it (pixel x in plane x mod 4, byte x / 4) through the DAC, the colours
// of each 2 x 2 pixels averaged: byte b of two rows gives pixels 2b (planes 0 and 1) and 2b + 1
// (planes 2 and 3) of one.
void draw_page(OverlayImage& image, const InspectorState& s, int k) {
  // The DAC is turned into ready pixels once for the page. Colours are looked up before averaging,
  // because the mean of two DAC indexes says nothing about the mean of their colours.
  uint32_t lut[256];
  for (size_t i = 0; i < 256; ++i) lut[i] = argb(s.dac[i]);
  const size_t at = static_cast<size_t>(k) * page_bytes;
  const Rect r = layout::page(k);
  for (int y = 0; y < r.h; ++y) {
    const size_t row = at + static_cast<size_t>(2 * y) * page_row_bytes;
    // __restrict promises that the output does not overlap the planes; it holds because the image
    // and the state own separate buffers.
    const uint8_t* __restrict p0 = plane_of(s, 0) + row;
    const uint8_t* __restrict p1 = plane_of(s, 1) + row;
    const uint8_t* __restrict p2 = plane_of(s, 2) + row;
    const uint8_t* __restrict p3 = plane_of(s, 3) + row;
    constexpr size_t next = page_row_bytes;
    uint32_t* __restrict out = row_of(image, r.y + y) + r.x;
    for (size_t b = 0; b < page_row_bytes; ++b, out += 2) {
      out[0] = mean_of(lut[p0[b]], lut[p1[b]], lut[p0[b + next]], lut[p1[b + next]]);
      out[1] = mean_of(lut[p2[b]], lut[p3[b]], lut[p2[b + next]], lut[p3[b + next]]);
    }
  }
}

// The text screen's cells: the ground in each cell's border, the ink in its middle.
void draw_cells(OverlayImage& image, const InspectorState& s) {
  // The 16 text colours are not DAC entries 0 to 15 by necessity; this table says which entry each
  // one uses.
  const auto& dac_of = platform::palettes::text_colour_dac_index;
  uint32_t colour[16];
  for (size_t i = 0; i < 16; ++i) colour[i] = argb(s.dac[dac_of[i]]);
  const Rect first = layout::cell(0, 0);
  for (int y = 0; y < platform::text_rows * cell_size; ++y) {
    uint32_t* out = row_of(image, first.y + y) + first.x;
    const uint8_t* attributes = s.attributes.data() + (y / cell_size) * platform::text_columns;
    // With cells of 5 pixels, offsets 1 to 3 in both directions are the middle, so the ink is a 3
    // x 3 square within a border of one pixel.
    const bool middle_row = y % cell_size != 0 && y % cell_size != cell_size - 1;
    for (int x = 0; x < platform::text_columns * cell_size; ++x) {
      const uint8_t a = attributes[x / cell_size];
      const bool middle = middle_row && x % cell_size != 0 && x % cell_size != cell_size - 1;
      // The ink is the low four bits, the ground the three above them; the top bit is left out.
      // Attribute 9Eh gives ink 14 and ground 1.
      out[x] = middle ? colour[a & 0x0F] : colour[(a >> 4) & 7];
    }
  }
}

// The text colours' entries of the DAC are the same in both.
bool same_text_colours(const Palette& a, const Palette& b) {
  // draw_cells reads just these entries, so a change elsewhere in the DAC need not redraw the
  // cells.
  for (const uint8_t i : platform::palettes::text_colour_dac_index)
    if (!(a[i] == b[i])) return false;
  return true;
}

void draw_lines(OverlayImage& image, const std::vector<std::string>& lines) {
  // The number and length of the lines vary from state to state, so the area is cleared before
  // they are written.
  fill(image, lines_area, overlay_ground);
  for (size_t i = 0; i < lines.size(); ++i)
    draw_text(image, layout::lines_x, layout::lines_y + static_cast<int>(i) * layout::line_height,
              lines[i], overlay_ink);
}

// src resampled to w x h, each pixel the nearest: each row of it made once and copied to the
// rows after it that repeat it.
void resample(const OverlayImage& src, OverlayImage& out, int w, int h) {
  out.width = w;
  out.height = h;
  out.argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  // No source row is -1, so the first row is always made and the copy below never reaches above
  // the buffer.
  int last_sy = -1;
  for (int y = 0; y < h; ++y) {
    // Multiplied before dividing, in 64 bits to avoid overflow: at twice the height, row 5 comes
    // from row 2. The result never falls as y grows, so rows that repeat follow each other.
    const int sy = static_cast<int>(static_cast<int64_t>(y) * src.height / h);
    uint32_t* row = row_of(out, y);
    if (sy == last_sy) {
      std::copy_n(row - w, w, row);
      continue;
    }
    last_sy = sy;
    const uint32_t* in = src.argb.data() + static_cast<size_t>(sy) * static_cast<size_t>(src.width);
    // A whole multiple can be written as runs of equal pixels; other widths, all shrunk ones among
    // them, need the division for each pixel.
    if (w % src.width == 0) {
      const int times = w / src.width;
      for (int x = 0; x < src.width; ++x) std::fill_n(row + x * times, times, in[x]);
    } else {
      for (int x = 0; x < w; ++x) row[x] = in[static_cast<int64_t>(x) * src.width / w];
    }
  }
}

}  // namespace

namespace inspector_layout {

Rect swatch(int index) {
  // Index 17 is column 1, row 1, at x = 28 + 56 + 1 = 85 and y = 37 + 12 + 1 = 50. The pixel left
  // free on each side holds the swatch's own frame, so redrawing one frame does not damage a
  // neighbour's.
  return {dac_x + (index % 16) * dac_cell_w + 1, dac_y + (index / 16) * dac_cell_h + 1,
          dac_cell_w - 2, dac_cell_h - 2};
}

Rect plane(int page, int p) {
  return {margin + p * plane_step, memory_y + page * page_row_height + label_height, plane_w,
          plane_h};
}

Rect page(int page) {
  return {margin + 4 * plane_step + 4, memory_y + page * page_row_height + label_height,
          2 * plane_w, plane_h};
}

Rect cell(int column, int row) {
  return {right_x + column * cell_size, cells_y + row * cell_size, cell_size, cell_size};
}

}  // namespace inspector_layout

// Reads the live machine, so it must run at the moment the state is meant to record. s may be a
// used one: its old values are overwritten and its buffers kept.
void gather(InspectorState& s, uint64_t frame_number, uint64_t t_us) {
  namespace vga = platform::vga;
  s.frame_number = frame_number;
  s.graphics = vga::graphics_mode();
  s.start_address = vga::start_address();
  s.dac = vga::dac();
  constexpr size_t both = page_count * page_bytes;
  s.planes.resize(vga::plane_count * both);
  for (int p = 0; p < vga::plane_count; ++p)
    std::memcpy(s.planes.data() + static_cast<size_t>(p) * both, vga::plane(p).data(), both);
  const auto screen = platform::memory::text_screen();
  // Text memory holds pairs of character and attribute, so the attribute of cell i is at byte 2i +
  // 1.
  for (size_t i = 0; i < s.attributes.size(); ++i) s.attributes[i] = screen[2 * i + 1];
  s.status_at = platform::voice::status_address();
  s.status = s.status_at ? platform::memory::peekw(*s.status_at) : 0;
  s.chain = platform::card::playing_at(t_us);
  // Reset here because a reused state may still name a block from an earlier read.
  s.block = -1;
  s.block_what = "";
  if (s.chain) {
    const auto blocks = sequence::voice_blocks();
    // Matches the playing address against the known blocks; address 0 is passed over, and if
    // several share the address the last one wins. Without a match block stays -1 and the text
    // shows the bare address.
    for (size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i].address != 0 && blocks[i].address == s.chain->address) {
        s.block = static_cast<int>(i);
        s.block_what = blocks[i].what;
      }
  }
  s.speaker = platform::pit::speaker_state();
  s.keys.clear();
  for (int i = 0; i < platform::keyboard::count(); ++i)
    s.keys.push_back(platform::keyboard::waiting(i));
}

// The text is also used for comparison: draw and same_machine treat sound, speaker and keys as
// unchanged when these lines are equal. A value added here thus becomes a reason to redraw as
// well.
std::vector<std::string> inspector_lines(const InspectorState& s) {
  std::vector<std::string> lines;
  char text[96];
  if (s.graphics)
    lines.push_back("mode     graphics, the picture from " + hex(s.start_address, 4) + "h");
  else
    lines.push_back("mode     text");
  lines.emplace_back();
  lines.emplace_back("sound card");
  if (s.status_at) {
    std::snprintf(text, sizeof text, "STATUS   %04Xh, at %04X:%04X", s.status, s.status_at->seg,
                  s.status_at->off);
    lines.emplace_back(text);
  } else {
    lines.emplace_back("STATUS   (the driver was not told where)");
  }
  if (!s.chain) {
    lines.emplace_back("block    none plays");
  } else {
    if (s.block >= 0)
      std::snprintf(text, sizeof text, "block    SAMPLE[%d], %s", s.block, s.block_what);
    else
      std::snprintf(text, sizeof text, "block    at %05Xh", s.chain->address);
    lines.emplace_back(text);
    // The period is in microseconds, so 1e6 over it is the rate: a period of 100 gives 10000.0 Hz.
    std::snprintf(text, sizeof text, "         sample %u of %u, %.1f Hz", s.chain->begun,
                  s.chain->samples, 1e6 / s.chain->period_us);
    lines.emplace_back(text);
  }
  lines.emplace_back();
  // The divisor is tested too, since the frequency is found by dividing by it.
  if (s.speaker.sounding && s.speaker.divisor > 0) {
    std::snprintf(text, sizeof text, "speaker  %.1f Hz (divisor %u)",
                  static_cast<double>(platform::pit::pit_clock_hz) / s.speaker.divisor,
                  s.speaker.divisor);
    lines.emplace_back(text);
  } else {
    lines.emplace_back("speaker  off");
  }
  lines.emplace_back();
  std::snprintf(text, sizeof text, "keyboard %zu of %d keys waiting, oldest first", s.keys.size(),
                platform::keyboard::buffer_keys);
  lines.emplace_back(text);
  lines.emplace_back("         (scan code/character code, the character)");
  constexpr size_t per_line = 5;
  // Five keys to a line, the last line taking what is left: 12 keys give lines of 5, 5 and 2.
  for (size_t i = 0; i < s.keys.size(); i += per_line) {
    std::string line = "   ";
    for (size_t k = i; k < std::min(i + per_line, s.keys.size()); ++k) {
      const auto key = s.keys[k];
      // Printable characters as themselves (the font has all 256), the control codes as a dot.
      const char shown = key.ascii >= 0x20 ? static_cast<char>(key.ascii) : '.';
      line += " " + hex(key.scan, 2) + "/" + hex(key.ascii, 2) + " " + shown + "  ";
    }
    lines.push_back(line);
  }
  return lines;
}

// Puts back the pixels saved when the corner was drawn. Width and height are worked out again from
// corner_ and the image, so neither may change size between the saving and this call.
void InspectorView::take_corner_away(Drawn where) {
  if (corner_in_ != where || where == Drawn::nowhere) return;
  OverlayImage& image = where == Drawn::in_base ? base_ : scaled_;
  const int w = std::min(corner_.width, image.width), h = std::min(corner_.height, image.height);
  for (int y = 0; y < h; ++y)
    std::copy_n(under_corner_.data() + static_cast<size_t>(y) * static_cast<size_t>(w), w,
                row_of(image, y));
  corner_in_ = Drawn::nowhere;
}

const OverlayImage& InspectorView::draw(const InspectorState& s, const Palette& before, int room_w,
                                        int room_h, const OverlayImage& corner) {
  static const OverlayImage none;
  if (room_w < 1 || room_h < 1 ||
      s.planes.size() < platform::vga::plane_count * page_count * page_bytes)
    return none;
  // The corner goes (and comes back at the end): what lies beneath it is drawn as the rest.
  const bool new_corner = corner.width != corner_.width || corner.height != corner_.height ||
                          corner.argb != corner_.argb;
  // Must come before any drawing or resampling, or the old corner would be treated as part of the
  // picture. A corner in scaled_ can wait: it is either lost in a resampling or removed further
  // down.
  take_corner_away(Drawn::in_base);
  bool changed = !drawn_;
  if (!drawn_) {
    base_.width = layout::width;
    base_.height = layout::height;
    base_.argb.assign(static_cast<size_t>(layout::width) * static_cast<size_t>(layout::height),
                      overlay_ground);
    draw_fixed(base_);
  }
  // Each part again only where what it shows changed.
  const int count = changed_count(s.dac, before);
  if (!drawn_ || count != changed_count(last_.dac, last_before_))
    draw_dac_title(base_, count), changed = true;
  for (size_t i = 0; i < s.dac.size(); ++i) {
    const bool differs = !(s.dac[i] == before[i]);
    // A swatch is left alone when both its colour and its frame are as last drawn. A colour that
    // changed once and then stays is thus drawn again the next time, to lose its frame.
    if (drawn_ && s.dac[i] == last_.dac[i] && differs == !(last_.dac[i] == last_before_[i]))
      continue;
    draw_swatch(base_, static_cast<int>(i), s.dac[i], differs);
    changed = true;
  }
  for (int k = 0; k < page_count; ++k) {
    const bool same_bytes = drawn_ && same_page(s, last_, k);
    if (!drawn_ || page_visible(s, k) != page_visible(last_, k))
      draw_page_label(base_, s, k), changed = true;
    // The grey planes depend on the bytes alone, the composed page on the bytes and the DAC, so a
    // palette fade redraws just the latter.
    if (!same_bytes) draw_planes(base_, s, k), changed = true;
    if (!same_bytes || s.dac != last_.dac) draw_page(base_, s, k), changed = true;
  }
  if (!drawn_ || !same_text_colours(s.dac, last_.dac) || s.attributes != last_.attributes)
    draw_cells(base_, s), changed = true;
  auto lines = inspector_lines(s);
  if (!drawn_ || lines != last_lines_) {
    draw_lines(base_, lines);
    last_lines_ = std::move(lines);
    changed = true;
  }
  // last_ has to describe what base_ holds, since the tests above compare with it; it is copied
  // when something was drawn.
  if (changed) {
    last_ = s;
    last_before_ = before;
    drawn_ = true;
    scaled_stale_ = true;
  }
  // A whole number of times the layout where that fits, else shrunk to fit.
  const int times = std::min(room_w / layout::width, room_h / layout::height);
  int w = layout::width, h = layout::height;
  if (times >= 2) {
    w *= times;
    h *= times;
  } else if (times < 1) {
    // The tighter side decides and the other follows from the layout's proportions.
    w = std::min(room_w, room_h * layout::width / layout::height);
    h = std::min(room_h, room_w * layout::height / layout::width);
  }
  // In a very narrow or flat room the rounding can bring a side down to 0, which leaves nothing to
  // show.
  if (w < 1 || h < 1) return none;
  OverlayImage* out = &base_;
  if (w != layout::width || h != layout::height) {
    out = &scaled_;
    if (scaled_stale_ || scaled_from_w_ != w || scaled_from_h_ != h) {
      resample(base_, scaled_, w, h);
      if (corner_in_ == Drawn::in_scaled) corner_in_ = Drawn::nowhere;  // drawn anew without it
      changed = true;
    } else {
      take_corner_away(Drawn::in_scaled);
    }
    scaled_stale_ = false;
  }
  if (scaled_from_w_ != w || scaled_from_h_ != h) changed = true;
  // Noted for the unscaled picture too: on going back to a scaled one the size then differs, and
  // scaled_ is made anew, along with any old corner still in it.
  scaled_from_w_ = w;
  scaled_from_h_ = h;
  // The corner over it, what it covers kept to be put back.
  if (!corner.empty()) {
    // Clipped to the picture, and saved below in rows of cw pixels, the same width
    // take_corner_away works out later.
    const int cw = std::min(corner.width, out->width), ch = std::min(corner.height, out->height);
    under_corner_.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch));
    for (int y = 0; y < ch; ++y) {
      uint32_t* row = row_of(*out, y);
      std::copy_n(row, cw, under_corner_.data() + static_cast<size_t>(y) * static_cast<size_t>(cw));
      std::copy_n(corner.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(corner.width),
                  cw, row);
    }
    corner_in_ = out == &base_ ? Drawn::in_base : Drawn::in_scaled;
  }
  // Replaced only now, because the removals above needed the size of the old corner.
  if (new_corner) corner_ = corner;
  // version_ stays the same when neither picture, size nor corner changed.
  if (changed || new_corner) ++version_;
  return *out;
}

// Compares what the picture shows, not the frame number. The lines come last, as they have to be
// built for both states.
bool same_machine(const InspectorState& a, const InspectorState& b) {
  return a.graphics == b.graphics && a.start_address == b.start_address && a.dac == b.dac &&
         a.planes == b.planes && a.attributes == b.attributes && a.status_at == b.status_at &&
         a.status == b.status && inspector_lines(a) == inspector_lines(b);
}

void Inspector::toggle() {
  shown_ = !shown_;
  // Closed, it keeps nothing; opened again, it begins with no colour changed.
  taken_.clear();
  spare_.clear();
  current_ = InspectorState{};
  view_ = InspectorView{};
  current_valid_ = any_shown_ = false;
}

void Inspector::new_run() {
  // The old run's reads are discarded but their buffers kept. any_shown_ stays set, so show()
  // still takes current_'s DAC as the one before.
  for (auto& s : taken_) spare_.push_back(std::move(s));
  taken_.clear();
  current_valid_ = false;  // its DAC stays, the one before the first refresh shown of this run
}

void Inspector::take(uint64_t frame_number, uint64_t t_us) {
  if (!shown_) return;
  // At most one for each refresh, and not many more than the sound's delay should none be shown.
  constexpr size_t most = 32;
  // A second read for the same refresh replaces the first. The other methods walk the queue
  // expecting rising frame numbers.
  if (!taken_.empty() && taken_.back().frame_number >= frame_number) {
    spare_.push_back(std::move(taken_.back()));
    taken_.pop_back();
  }
  // When full, the oldest read gives way to the new one.
  if (taken_.size() >= most) {
    spare_.push_back(std::move(taken_.front()));
    taken_.pop_front();
  }
  InspectorState s;
  if (!spare_.empty()) {
    s = std::move(spare_.back());
    spare_.pop_back();
  }
  gather(s, frame_number, t_us);
  taken_.push_back(std::move(s));
}

// Foretells whether image() would show something else at this refresh, without touching the queue.
// With no valid current state the answer is yes, since image() will then bring one in.
bool Inspector::changes_at(uint64_t frame_number) const {
  if (!shown_) return false;
  if (!current_valid_) return true;
  const InspectorState* next = nullptr;
  for (const auto& s : taken_) {
    if (s.frame_number > frame_number) break;
    next = &s;
  }
  if (next == nullptr || next->frame_number == current_.frame_number) return false;
  // The colours framed now are not framed then, or the machine shows something else.
  return !(current_.dac == before_) || !same_machine(*next, current_);
}

void Inspector::show(InspectorState&& s) {
  // The order matters: the DAC is copied before current_ is moved away. The first state shown is
  // compared with itself, so no colour is framed.
  before_ = any_shown_ ? current_.dac : s.dac;
  spare_.push_back(std::move(current_));
  current_ = std::move(s);
  current_valid_ = any_shown_ = true;
}

const OverlayImage& Inspector::image(uint64_t frame_number, uint64_t t_us, int room_w, int room_h,
                                     const OverlayImage& corner) {
  static const OverlayImage none;
  if (!shown_) return none;
  // The newest read at or before the refresh shown; those before it are passed over.
  while (taken_.size() > 1 && taken_[1].frame_number <= frame_number) {
    // With reads 10, 11 and 13 queued and refresh 12 on show, 10 is dropped here, 11 is shown, and
    // 13 waits.
    spare_.push_back(std::move(taken_.front()));
    taken_.pop_front();
  }
  if (!taken_.empty() && taken_.front().frame_number <= frame_number) {
    // Showing the same refresh twice would make before_ its own DAC and lose the frames around the
    // changed colours.
    if (!current_valid_ || taken_.front().frame_number != current_.frame_number)
      show(std::move(taken_.front()));
    else
      spare_.push_back(std::move(taken_.front()));
    taken_.pop_front();
  } else if (!current_valid_) {
    // Nothing queued is due and nothing valid is on show, as just after opening, so the machine is
    // read as it is now.
    InspectorState s;
    if (!spare_.empty()) {
      s = std::move(spare_.back());
      spare_.pop_back();
    }
    gather(s, frame_number, t_us);
    show(std::move(s));
  }
  // If the view has no room to draw, the corner is returned by itself, so it stays visible.
  const OverlayImage& view = view_.draw(current_, before_, room_w, room_h, corner);
  return view.empty() ? corner : view;
}

}  // namespace sdl_frontend
