/*
 * Copies the emulated machine's state (plane memory, DAC, text attributes, sound, keys) into
 * snapshots and draws one of them as an overlay. take() queues snapshots by refresh number;
 * image() picks the newest one not later than the refresh on screen, makes it current_, and keeps
 * the DAC of the one shown before, so that changed colours can be framed. InspectorView::draw
 * repaints just the parts whose data differ and scales the result to the room given. Its version
 * number tells image() when the copy with the corner box laid over it must be rebuilt. Snapshots
 * that are done with go to spare_, so that their large buffers are used again.
 */
#include "frontend/sdl/inspector.h"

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
constexpr int band_height = 14;  // the top line: the header, and room for the clock beside it
constexpr int glyph = 8;
// The row labels are two glyphs wide, from x 4 to 20, which leaves 8 pixels before the grid at
// dac_x, 28.
constexpr int dac_title_y = 16, dac_heads_y = 27, dac_y = 37, dac_x = margin + 24;
// A swatch is 54 wide inside its 56 and holds three pairs of digits with gaps of 2: 1 + 3 x 16 + 2
// x 2 = 53.
constexpr int dac_cell_w = 56, dac_cell_h = 12;
// The DAC grid ends at 37 + 16 x 12 = 229, so memory_y must stay above that if either is moved.
constexpr int memory_y = 234, page_row_height = 222, label_height = 11;
constexpr int plane_step = 82;
constexpr int right_x = layout::lines_x, cells_y = 245, cell_size = 5;
// Half the page's rows, because two rows are averaged into one.
constexpr int plane_w = static_cast<int>(page_row_bytes), plane_h = static_cast<int>(page_rows) / 2;

// The ground of each part. A part clears its own area and is then drawn alone, without the others,
// so an area that reached into a neighbour's would wipe what that one is not about to redraw.
constexpr Rect band{0, 0, layout::width, band_height};
constexpr Rect dac_area{0, dac_title_y, layout::width, dac_y + 16 * dac_cell_h - dac_title_y};
constexpr Rect memory_area{0, memory_y, right_x - margin, layout::height - memory_y};
constexpr Rect cells_area{right_x, memory_y, layout::width - right_x,
                          cells_y + 25 * cell_size - memory_y};
constexpr Rect lines_area{right_x, layout::lines_y, layout::width - right_x,
                          layout::height - layout::lines_y};

uint32_t argb(Rgb6 c) {
  using platform::render::scale6to8;
  return 0xFF000000u | uint32_t{scale6to8(c.r)} << 16 | uint32_t{scale6to8(c.g)} << 8 |
         scale6to8(c.b);
}

// Clipped to the image, so a rectangle partly or wholly outside it is harmless: outline() reaches
// one pixel beyond the rectangle it is given.
void fill(OverlayImage& image, Rect r, uint32_t colour) {
  const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, image.width);
  const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.h, image.height);
  for (int y = y0; y < y1 && x0 < x1; ++y) {
    uint32_t* row = image.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
    std::fill(row + x0, row + x1, colour);
  }
}

// A line of one pixel around r.
void outline(OverlayImage& image, Rect r, uint32_t colour) {
  // The line lies outside r, leaving its contents untouched. Swatches are inset by one pixel in
  // their cells, so the frames of two neighbours do not share pixels.
  fill(image, {r.x - 1, r.y - 1, r.w + 2, 1}, colour);
  fill(image, {r.x - 1, r.y + r.h, r.w + 2, 1}, colour);
  fill(image, {r.x - 1, r.y, 1, r.h}, colour);
  fill(image, {r.x + r.w, r.y, 1, r.h}, colour);
}

// Not clipped, unlike fill(): x and y must lie inside the image.
uint32_t& pixel(OverlayImage& image, int x, int y) {
  return image
      .argb[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

// digits is a minimum, padded with zeros: hex(10, 2) is "0A", while hex(0x123, 2) is still "123".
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

void draw_band(OverlayImage& image, const InspectorState& s) {
  fill(image, band, overlay_ground);
  // At the right: the clock, when shown, takes the left of this line.
  const std::string head =
      "inspector: refresh " + std::to_string(s.frame_number) + " as shown (Ctrl+F11)";
  draw_text(image, layout::width - margin - static_cast<int>(head.size()) * glyph, 3, head,
            overlay_ink);
}

// The text colour weighs red, green and blue 2, 5 and 1, eight parts in all, against half
// brightness (8 x 32 = 256). Full green gives 5 x 63 = 315 and dark figures; full red gives 126
// and light ones.
void draw_dac(OverlayImage& image, const InspectorState& s, const Palette& before) {
  fill(image, dac_area, overlay_ground);
  draw_text(image, margin, dac_title_y,
            "DAC: each colour's R G B, 00..3F (framed: the " +
                std::to_string(changed_count(s.dac, before)) +
                " changed since the refresh shown before)",
            overlay_ink);
  for (int i = 0; i < 16; ++i) {
    const std::string column = "x" + hex(static_cast<unsigned>(i), 1);
    // Centred over its column: two glyphs are 16 of the 56 pixels, so the head starts 20 in.
    draw_text(image, dac_x + i * dac_cell_w + (dac_cell_w - 2 * glyph) / 2, dac_heads_y, column,
              overlay_ink);
    draw_text(image, margin, dac_y + i * dac_cell_h + 2, hex(static_cast<unsigned>(i), 1) + "x",
              overlay_ink);
  }
  for (int i = 0; i < 256; ++i) {
    const Rgb6 c = s.dac[static_cast<size_t>(i)];
    const Rect r = layout::swatch(i);
    fill(image, r, argb(c));
    // Dark figures on a light colour, light ones on a dark colour; a gap between the three.
    const uint32_t text = 2 * c.r + 5 * c.g + c.b > 8 * 32 ? dark_text : light_text;
    const uint8_t parts[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k)
      draw_text(image, r.x + 1 + k * (2 * glyph + 2), r.y + 1, hex(parts[k], 2), text);
    // The area was cleared above, so frames from the previous drawing are gone and just the
    // present differences are marked.
    if (!(c == before[static_cast<size_t>(i)])) outline(image, r, changed_frame);
  }
}

// Reads page_count whole pages from all the planes, so s.planes must hold them;
// InspectorView::draw checks that before it calls.
void draw_memory(OverlayImage& image, const InspectorState& s) {
  fill(image, memory_area, overlay_ground);
  uint32_t lut[256];
  for (size_t i = 0; i < 256; ++i) lut[i] = argb(s.dac[i]);
  for (int k = 0; k < page_count; ++k) {
    const uint32_t at = static_cast<uint32_t>(k) * page_bytes;
    // A start address that is not exactly the beginning of a page marks neither that page nor the
    // next as shown.
    const bool visible = s.graphics && s.start_address == at;
    const Rect composed = layout::page(k);
    draw_text(image, layout::plane(k, 0).x, composed.y - label_height + 1,
              "page " + std::to_string(k + 1) + " (" + hex(at, 4) + "h" +
                  (visible ? ", shown" : "") + "): planes 0-3",
              overlay_ink);
    draw_text(image, composed.x, composed.y - label_height + 1, "through the DAC", overlay_ink);
    // Each plane's bytes as grey levels, two rows to one.
    for (int p = 0; p < platform::vga::plane_count; ++p) {
      const Rect r = layout::plane(k, p);
      for (int y = 0; y < plane_h; ++y)
        for (int x = 0; x < plane_w; ++x) {
          const uint32_t a =
              at + static_cast<uint32_t>(2 * y) * page_row_bytes + static_cast<uint32_t>(x);
          // The 1 rounds halves up: bytes 10 and 13 give 24 / 2 = 12. Multiplying by 0x010101 then
          // puts the same value in red, green and blue.
          const uint32_t g = (s.plane_byte(p, a) + s.plane_byte(p, a + page_row_bytes) + 1u) / 2;
          pixel(image, r.x + x, r.y + y) = 0xFF000000u | g * 0x010101u;
        }
    }
    // The page as the mode shows it (pixel x in plane x mod 4, byte x / 4), each 2 x 2 pixels'
    // colours averaged.
    for (int y = 0; y < composed.h; ++y)
      for (int x = 0; x < composed.w; ++x) {
        // Column x here covers the page's pixels 2x and 2x + 1, which share byte x / 2 and lie in
        // planes p0 and p0 + 1. For x = 3 these are pixels 6 and 7: byte 1, planes 2 and 3.
        const uint32_t a =
            at + static_cast<uint32_t>(2 * y) * page_row_bytes + static_cast<uint32_t>(x / 2);
        const int p0 = (x & 1) * 2;
        const uint32_t c[4] = {lut[s.plane_byte(p0, a)], lut[s.plane_byte(p0 + 1, a)],
                               lut[s.plane_byte(p0, a + page_row_bytes)],
                               lut[s.plane_byte(p0 + 1, a + page_row_bytes)]};
        uint32_t mixed = 0xFF000000u;
        // Channel by channel, since the packed sums would run into each other. Four times 255 is
        // 1020, and (1020 + 2) / 4 is 255 again, so a channel cannot spill into the next.
        for (int shift = 0; shift <= 16; shift += 8) {
          uint32_t sum = 0;
          for (const uint32_t v : c) sum += (v >> shift) & 0xFF;
          mixed |= ((sum + 2) / 4) << shift;
        }
        pixel(image, composed.x + x, composed.y + y) = mixed;
      }
    if (visible) outline(image, composed, changed_frame);
  }
}

void draw_cells(OverlayImage& image, const InspectorState& s) {
  fill(image, cells_area, overlay_ground);
  draw_text(image, right_x, memory_y + 1, "text screen B800h: attributes (ground, ink)",
            overlay_ink);
  const auto& dac_of = platform::palettes::text_colour_dac_index;
  for (int row = 0; row < platform::text_rows; ++row)
    for (int column = 0; column < platform::text_columns; ++column) {
      const uint8_t a = s.attributes[static_cast<size_t>(row * platform::text_columns + column)];
      const Rect r = layout::cell(column, row);
      // The ground fills the 5 x 5 cell and the ink its middle 3 x 3. Attribute 1Fh has ground 1
      // and ink 15; its top bit is masked off, leaving eight grounds. Both go through the text
      // colour table to find their DAC entry.
      fill(image, r, argb(s.dac[dac_of[(a >> 4) & 7]]));
      fill(image, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, argb(s.dac[dac_of[a & 0x0F]]));
    }
}

void draw_lines(OverlayImage& image, const std::vector<std::string>& lines) {
  // Clearing first removes the tail of a longer list drawn before.
  fill(image, lines_area, overlay_ground);
  for (size_t i = 0; i < lines.size(); ++i)
    draw_text(image, layout::lines_x, layout::lines_y + static_cast<int>(i) * layout::line_height,
              lines[i], overlay_ink);
}

// src resampled to w x h, each pixel the nearest.
void resample(const OverlayImage& src, OverlayImage& out, int w, int h) {
  // w and h must be at least 1, and out must not be src, whose pixels are still being read. Since
  // y < h, sy stays below src.height; at double size, row 3 takes source row 1. The products are
  // 64-bit so that they cannot overflow.
  out.width = w;
  out.height = h;
  out.argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * src.height / h);
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(static_cast<int64_t>(x) * src.width / w);
      out.argb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          src.argb[static_cast<size_t>(sy) * static_cast<size_t>(src.width) +
                   static_cast<size_t>(sx)];
    }
  }
}

}  // namespace

namespace inspector_layout {

// index runs from 0 to 255, sixteen to a row: 17 is column 1, row 1, at x = 28 + 56 + 1 = 85 and y
// = 37 + 12 + 1 = 50.
Rect swatch(int index) {
  return {dac_x + (index % 16) * dac_cell_w + 1, dac_y + (index / 16) * dac_cell_h + 1,
          dac_cell_w - 2, dac_cell_h - 2};
}

// page counts from 0, though the label drawn above it counts from 1. Plane 2 of page 1 lies at x =
// 4 + 2 x 82 = 168, y = 234 + 222 + 11 = 467.
Rect plane(int page, int p) {
  return {margin + p * plane_step, memory_y + page * page_row_height + label_height, plane_w,
          plane_h};
}

// To the right of the four planes. A byte column stands for four pixels, halved by the averaging,
// hence twice a plane's width.
Rect page(int page) {
  return {margin + 4 * plane_step + 4, memory_y + page * page_row_height + label_height,
          2 * plane_w, plane_h};
}

Rect cell(int column, int row) {
  return {right_x + column * cell_size, cells_y + row * cell_size, cell_size, cell_size};
}

}  // namespace inspector_layout

// s may be a recycled snapshot, so whatever is not found this time must be reset as well: the
// status word, the block and the keys would otherwise show an older refresh. t_us matters just for
// the sound card; the rest is read as it stands at the call.
void gather(InspectorState& s, uint64_t frame_number, uint64_t t_us) {
  namespace vga = platform::vga;
  s.frame_number = frame_number;
  s.graphics = vga::graphics_mode();
  s.start_address = vga::start_address();
  s.dac = vga::dac();
  constexpr size_t both = page_count * page_bytes;
  // A recycled snapshot already has this size, so nothing is allocated then.
  s.planes.resize(vga::plane_count * both);
  for (int p = 0; p < vga::plane_count; ++p)
    std::memcpy(s.planes.data() + static_cast<size_t>(p) * both, vga::plane(p).data(), both);
  const auto screen = platform::memory::text_screen();
  // Text memory alternates character and attribute bytes; the odd ones are the attributes.
  for (size_t i = 0; i < s.attributes.size(); ++i) s.attributes[i] = screen[2 * i + 1];
  s.status_at = platform::voice::status_address();
  s.status = s.status_at ? platform::memory::peekw(*s.status_at) : 0;
  s.chain = platform::card::playing_at(t_us);
  s.block = -1;
  s.block_what = "";
  if (s.chain) {
    const auto blocks = sequence::voice_blocks();
    // Address 0 is passed over, so such a block never counts as the one playing. Should two blocks
    // share an address, the later is named; with no match block stays -1 and the address is
    // printed instead.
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
    // The rate is the inverse of the sample period: 125 microseconds give 8000.0 Hz.
    std::snprintf(text, sizeof text, "         sample %u of %u, %.1f Hz", s.chain->begun,
                  s.chain->samples, 1e6 / s.chain->period_us);
    lines.emplace_back(text);
  }
  lines.emplace_back();
  // A divisor of 0 counts as off, which also keeps the division below from dividing by zero.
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
  // Five keys of 10 characters after an indent of 3 make a line of at most 53 characters.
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

// The result refers to none, base_ or scaled_, so it holds until the next call, which may redraw
// it. An empty image means that there is no room or that s has no memory read into it.
const OverlayImage& InspectorView::draw(const InspectorState& s, const Palette& before, int room_w,
                                        int room_h) {
  static const OverlayImage none;
  if (room_w < 1 || room_h < 1 ||
      s.planes.size() < platform::vga::plane_count * page_count * page_bytes)
    return none;
  bool changed = false;
  // The ground for the gaps between the parts, which no part clears itself. While drawn_ is unset
  // all the parts below are drawn, whatever last_ holds.
  if (!drawn_) {
    base_.width = layout::width;
    base_.height = layout::height;
    base_.argb.assign(static_cast<size_t>(layout::width) * static_cast<size_t>(layout::height),
                      overlay_ground);
  }
  // Each part again only when what it shows changed.
  if (!drawn_ || s.frame_number != last_.frame_number) draw_band(base_, s), changed = true;
  // before counts too: the frames and the number in the title depend on it even when the DAC
  // itself stays the same.
  if (!drawn_ || s.dac != last_.dac || before != last_before_)
    draw_dac(base_, s, before), changed = true;
  if (!drawn_ || s.dac != last_.dac || s.planes != last_.planes || s.graphics != last_.graphics ||
      s.start_address != last_.start_address)
    draw_memory(base_, s), changed = true;
  if (!drawn_ || s.dac != last_.dac || s.attributes != last_.attributes)
    draw_cells(base_, s), changed = true;
  // The finished text is compared, not the fields behind it, so a change that does not alter a
  // line costs no redraw.
  auto lines = inspector_lines(s);
  if (!drawn_ || lines != last_lines_) {
    draw_lines(base_, lines);
    last_lines_ = std::move(lines);
    changed = true;
  }
  if (changed) {
    last_ = s;
    last_before_ = before;
    drawn_ = true;
    scaled_stale_ = true;
  }
  // A whole number of times the layout where that fits, else shrunk to fit.
  const int times = std::min(room_w / layout::width, room_h / layout::height);
  int w = layout::width, h = layout::height;
  // Exactly 1 falls through both branches and keeps the layout's own size.
  if (times >= 2) {
    w *= times;
    h *= times;
  } else if (times < 1) {
    // The tighter side decides: with half the layout's width and its full height to fill, both
    // sides come out half. The integer division can reach 0 in a very narrow room, which the check
    // below catches.
    w = std::min(room_w, room_h * layout::width / layout::height);
    h = std::min(room_h, room_w * layout::height / layout::width);
  }
  if (w < 1 || h < 1) return none;
  // At its own size base_ is returned without a copy. The version goes up when this call redrew a
  // part or when the last picture returned had another size.
  if (w == layout::width && h == layout::height) {
    if (changed || scaled_from_w_ != w || scaled_from_h_ != h) ++version_;
    scaled_from_w_ = w;
    scaled_from_h_ = h;
    return base_;
  }
  if (scaled_stale_ || scaled_from_w_ != w || scaled_from_h_ != h) {
    resample(base_, scaled_, w, h);
    scaled_from_w_ = w;
    scaled_from_h_ = h;
    scaled_stale_ = false;
    ++version_;
  }
  return scaled_;
}

void Inspector::toggle() {
  shown_ = !shown_;
  // Closed, it keeps nothing but the memory; opened again, it begins with no colour changed.
  for (auto& s : taken_) spare_.push_back(std::move(s));
  taken_.clear();
  // With any_shown_ unset, show() compares the next snapshot with itself, so no colour is framed.
  current_valid_ = any_shown_ = false;
}

void Inspector::new_run() {
  // These carry the old run's refresh numbers, which image() could not order against the new ones.
  for (auto& s : taken_) spare_.push_back(std::move(s));
  taken_.clear();
  current_valid_ = false;  // its DAC stays, the one before the first refresh shown of this run
}

void Inspector::take(uint64_t frame_number, uint64_t t_us) {
  if (!shown_) return;
  // At most one for each refresh, and not too many should none be shown.
  constexpr size_t most = 64;
  // A second read for the same refresh replaces the first. image() relies on the queue's numbers
  // rising, and one entry at most is removed here.
  if (!taken_.empty() && taken_.back().frame_number >= frame_number) {
    spare_.push_back(std::move(taken_.back()));
    taken_.pop_back();
  }
  // When full, the oldest goes, as image() would pass over it first.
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

void Inspector::show(InspectorState&& s) {
  // Must come before current_ is replaced: its DAC is what the new one is compared with.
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
    spare_.push_back(std::move(taken_.front()));
    taken_.pop_front();
  }
  // With 5, 6 and 7 queued and 6 on screen, 5 was dropped above, 6 is shown now and 7 waits for
  // its refresh.
  if (!taken_.empty() && taken_.front().frame_number <= frame_number) {
    // Showing the same refresh again would make before_ its own DAC and wipe the frames, so a
    // repeat is just recycled.
    if (!current_valid_ || taken_.front().frame_number != current_.frame_number)
      show(std::move(taken_.front()));
    else
      spare_.push_back(std::move(taken_.front()));
    taken_.pop_front();
  } else if (!current_valid_) {
    // Nothing queued is old enough and nothing valid is on view, as right after opening: the state
    // is read now, under the number asked for.
    InspectorState s;
    if (!spare_.empty()) {
      s = std::move(spare_.back());
      spare_.pop_back();
    }
    gather(s, frame_number, t_us);
    show(std::move(s));
  }
  const OverlayImage& view = view_.draw(current_, before_, room_w, room_h);
  if (corner.empty()) return view;
  if (view.empty()) return corner;
  // The corner's box over the view's top left.
  if (view_.version() != image_version_ || corner.width != image_corner_.width ||
      corner.height != image_corner_.height || corner.argb != image_corner_.argb) {
    // Begins from a fresh copy of the view, so no part of an earlier, larger corner remains. The
    // corner's pixels replace the view's rather than blend, cut to the view's size.
    image_ = view;
    const int w = std::min(corner.width, image_.width), h = std::min(corner.height, image_.height);
    for (int y = 0; y < h; ++y)
      std::copy_n(corner.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(corner.width),
                  w,
                  image_.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(image_.width));
    // Remembered together: while both stay the same, later calls return image_ without copying.
    image_version_ = view_.version();
    image_corner_ = corner;
  }
  return image_;
}

}  // namespace sdl_frontend
