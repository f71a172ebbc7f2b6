// The inspector (Ctrl+F11): the machine behind the picture, drawn over it and never into it, so
// that no screenshot, capture or snapshot holds it. At the refresh shown it shows the DAC's 256
// colours with their values (those changed since the refresh shown before framed in white), the
// four planes of both pages of video memory and each page through the DAC, the text screen's
// attributes, the sound card's status word and the block it plays, the speaker's pitch and the
// keyboard buffer.
//
// The machine is read (gather) when a picture is taken from the screen, and shown with that
// picture; the view is drawn again only where what it shows changed.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/letterbox.h"
#include "frontend/sdl/overlay.h"
#include "platform/card.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/pit.h"
#include "platform/vga.h"

namespace sdl_frontend {

// The planar 320 x 400 mode's two pages: 80 bytes a row of each plane, 400 rows, page 2 right
// after page 1 (the start addresses 0 and 7D00h).
constexpr uint32_t page_row_bytes = 80;
constexpr uint32_t page_rows = 400;
constexpr uint32_t page_bytes = page_row_bytes * page_rows;
constexpr int page_count = 2;

using Palette = std::array<platform::vga::Rgb6, 256>;

// The machine at one refresh, as the inspector shows it.
struct InspectorState {
  uint64_t frame_number = 0;
  bool graphics = false;
  uint16_t start_address = 0;  // the CRTC's: where the picture shown begins
  Palette dac{};
  // Both pages of each plane: plane p's byte a (below page_count * page_bytes) at
  // planes[p * page_count * page_bytes + a].
  std::vector<uint8_t> planes;
  std::array<uint8_t, platform::text_columns * platform::text_rows> attributes{};
  std::optional<platform::FarPtr> status_at;  // where the driver writes its status word, once told
  uint16_t status = 0;
  std::optional<platform::card::PlayingChain> chain;
  int block = -1;  // which of the program's voice blocks the chain is, -1 none of them
  const char* block_what = "";
  platform::pit::SpeakerChange speaker;
  std::vector<platform::keyboard::Key> keys;  // the keyboard buffer, oldest first
};

// Reads the machine into state (keeping its memory for the next time) as refresh frame_number,
// at t_us on the program's clock. Reading changes nothing.
void gather(InspectorState& state, uint64_t frame_number, uint64_t t_us);

// The inspector's text beside its pictures: the mode, the sound card, the speaker, the keys.
std::vector<std::string> inspector_lines(const InspectorState& state);

// Whether the two show the same (whatever their refreshes).
bool same_machine(const InspectorState& a, const InspectorState& b);

// Where everything lies in the inspector at its own size (scale 1): legible in a 960 x 720
// window.
namespace inspector_layout {
constexpr int width = 944, height = 672;
// A colour's swatch in the DAC's table; its frame, when the colour changed, lies just around it.
frontend::aspect::Rect swatch(int index);
// A plane of a page, a byte a grey level (two rows to one); the page through the DAC (2 x 2
// pixels to one).
frontend::aspect::Rect plane(int page, int p);
frontend::aspect::Rect page(int page);
// A cell of the text screen: its background colour, its foreground's in the middle.
frontend::aspect::Rect cell(int column, int row);
// The first of inspector_lines, and how far apart they are.
constexpr int lines_x = 508, lines_y = 376, line_height = 10;
}  // namespace inspector_layout

// The state drawn into an image, again only where it changed since the last draw.
class InspectorView {
 public:
  // The state at room_w x room_h: at the layout's size, a whole number of times it where that
  // fits, shrunk to fit where the room is smaller (none where there is no room). before: the
  // DAC at the refresh shown before; the colours that differ from it are framed. corner (the
  // clock or the keys' help), if not empty, at its own size over the top left.
  const OverlayImage& draw(const InspectorState& state, const Palette& before, int room_w,
                           int room_h, const OverlayImage& corner = {});
  // Counts the draws that changed the image.
  uint64_t version() const { return version_; }

 private:
  // Which image the corner was drawn into last.
  enum class Drawn { nowhere, in_base, in_scaled };
  // What lay beneath the corner put back, if it was drawn into image (base_ or scaled_).
  void take_corner_away(Drawn image);

  OverlayImage base_;    // at the layout's size
  OverlayImage scaled_;  // at the room's
  bool drawn_ = false;
  InspectorState last_;  // what base_ shows
  Palette last_before_{};
  std::vector<std::string> last_lines_;
  int scaled_from_w_ = 0, scaled_from_h_ = 0;
  bool scaled_stale_ = true;
  uint64_t version_ = 0;
  // The corner drawn last, into base_ or scaled_, and the pixels it covers there.
  OverlayImage corner_;
  Drawn corner_in_ = Drawn::nowhere;
  std::vector<uint32_t> under_corner_;
};

// The window's inspector: open or not, the machine read at each refresh while open and held
// until that refresh is shown, the view of the refresh shown. It outlives a seek (the run made
// again), so that a step shows what changed since the refresh shown before it.
class Inspector {
 public:
  bool shown() const { return shown_; }
  void toggle();
  // The run is made again (a seek): what was read of the last one is let go.
  void new_run();
  // While shown: the machine now, as refresh frame_number at t_us, to be shown with it.
  void take(uint64_t frame_number, uint64_t t_us);
  // The view of refresh frame_number (the newest read at or before it; read now when none is),
  // room_w x room_h, with corner (the clock or the keys' help, if not empty) over its top left.
  const OverlayImage& image(uint64_t frame_number, uint64_t t_us, int room_w, int room_h,
                            const OverlayImage& corner);
  // Whether the view of refresh frame_number differs from the one drawn last (at the same room
  // and corner): a still screen is not shown again for it.
  bool changes_at(uint64_t frame_number) const;

 private:
  void show(InspectorState&& state);

  bool shown_ = false;
  std::deque<InspectorState> taken_;   // oldest first
  std::vector<InspectorState> spare_;  // kept for their memory
  InspectorState current_;             // what the view shows
  bool current_valid_ = false;         // of this run, and shown since the inspector opened
  bool any_shown_ = false;             // current_ holds a refresh shown before (for its DAC)
  Palette before_{};
  InspectorView view_;
};

}  // namespace sdl_frontend
