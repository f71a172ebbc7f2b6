// olf in a web page: the program runs in the page's Worker (olf-worker.js) and hands control back
// to it at its yield points (see web_host.h); the worker calls in here for pictures, keys and the
// moment shown, and asks for another moment (a seek) at any yield point or once the program has
// ended.
//
// The page starts it with its link's settings as arguments: "keys=T:KEY,...", "until=T",
// "t=T" or "from=T" (the run is watched from T on: made at once in virtual time up to there),
// "volume=0..100" (the master volume), "speaker-volume=0..100" and "card-volume=0..100" (each
// source's own), "card=A220 I7 D1" or "card=none" (where the sound card sits),
// "sound=modern|authentic" (the card's sound, clean or through its output stage). The sound
// output's rate comes once the page's sound has started (olf_sound_rate).
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/common/frame_clock.h"
#include "frontend/common/letterbox.h"
#include "frontend/common/options.h"
#include "frontend/common/scaler.h"
#include "frontend/common/script.h"
#include "frontend/common/speed_sound.h"
#include "frontend/web/page.h"
#include "frontend/web/web_host.h"
#include "host/host.h"
#include "platform/card.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/mixer.h"
#include "platform/render.h"
#include "platform/vga.h"
#include "sequence/program.h"

namespace {

// What the page reads after olf_frame(): its canvas's pixels in RGBA bytes, the picture scaled
// into them as the window scales it, and the rectangles of the canvas drawn anew (x, y, width,
// height each); the picture's own size and mode.
struct PageFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t text = 0;
  const uint8_t* pixels = nullptr;  // canvas_width x canvas_height pixels
  uint32_t canvas_width = 0;
  uint32_t canvas_height = 0;
  uint32_t rect_count = 0;
  const uint32_t* rects = nullptr;
};

// The picture shown at its own size, RGBA bytes (for a screenshot).
struct PagePicture {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* pixels = nullptr;
};

// The moment the page shows, for its panel: when it is, the refresh and the act running.
struct PageClock {
  double shown_us = 0;
  double frame_number = 0;
  const char* time = "";  // the refresh's start as the clock shows it: "0:44.213"
  const char* act = "";
};

web::WebHost* running = nullptr;
platform::render::Frame picture;  // the picture last shown
platform::render::ChangeWatch watch;
frontend::Scaler scaler(frontend::PixelOrder::rgba);
std::vector<uint32_t> canvas;  // the page's canvas, RGBA bytes
int canvas_w = 0, canvas_h = 0;
std::vector<uint32_t> rects;
PageFrame page_frame;
std::vector<uint32_t> picture_rgba;
PagePicture page_picture;
PageClock page_clock;
std::string clock_time;
std::string key_script;
// The present run's key script: the link's keys and those typed before where it was sent.
std::vector<frontend::ScriptedKey> run_keys;
// The sound output's rate and the playing speed, kept from run to run.
uint32_t sound_rate = platform::mixer::default_rate_hz;
int speed_quarters = frontend::real_time_quarters;

bool fail(const std::string& message) {
  olf_page_message(message.c_str());
  return false;
}

bool parse(int argc, char** argv, frontend::Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto eq = arg.find('=');
    const auto name = arg.substr(0, eq);
    const auto value = eq == std::string_view::npos ? std::string_view{} : arg.substr(eq + 1);
    std::string error;
    if (name == "keys") {
      if (value.empty()) return fail("keys: an empty list");
      if (!frontend::parse_key_script(value, options.keys, error)) return fail("keys: " + error);
    } else if (name == "until") {
      options.until_us = frontend::parse_seconds(value);
      if (!options.until_us)
        return fail("until: not a time in seconds: '" + frontend::printable(value) + "'");
    } else if (name == "t" || name == "from") {
      if (options.from_us) return fail("t and from: one moment to watch from, not both");
      options.from_us = frontend::parse_seconds(value);
      if (!options.from_us)
        return fail(std::string(name) + ": not a time in seconds: '" + frontend::printable(value) +
                    "'");
      if (*options.from_us > frontend::longest_from_us)
        return fail(std::string(name) + ": at most 86400 s (a day of the run), not '" +
                    frontend::printable(value) + "'");
    } else if (name == "card") {
      if (!platform::card::parse_placement(value, options.sound_card, error))
        return fail("card: " + error);
    } else if (name == "sound") {
      if (value != "modern" && value != "authentic")
        return fail("sound: modern or authentic, not '" + frontend::printable(value) + "'");
      options.sound_filter =
          value == "authentic" ? frontend::SoundFilter::authentic : frontend::SoundFilter::modern;
    } else if (name == "volume" || name == "speaker-volume" || name == "card-volume") {
      const std::string text(value);
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || n < 0 || n > 100)
        return fail(std::string(name) + ": not a usable value: '" + frontend::printable(value) +
                    "'");
      (name == "volume"           ? options.volumes.master
       : name == "speaker-volume" ? options.volumes.speaker
                                  : options.volumes.card) = static_cast<int>(n);
    }
  }
  if (options.from_us && options.until_us && *options.from_us >= *options.until_us)
    return fail("t or from: " + frontend::seconds_text(*options.from_us) +
                " s is not before until " + frontend::seconds_text(*options.until_us) + " s");
  return true;
}

}  // namespace

extern "C" {

// The newest picture scaled into a canvas of width x height, or null when the canvas already
// shows it (or nothing runs). Only what changed is drawn again, unless whole is set (the canvas
// was drawn over or cleared).
EMSCRIPTEN_KEEPALIVE const PageFrame* olf_frame(int whole, int width, int height) {
  constexpr int largest = 16384;
  if (running == nullptr || width <= 0 || height <= 0 || width > largest || height > largest)
    return nullptr;
  const uint64_t frame_number = frontend::frame_at(running->shown_us());
  if (width != canvas_w || height != canvas_h) {
    canvas_w = width;
    canvas_h = height;
    whole = 1;
  }
  if (whole) watch.forget();
  if (!watch.changed(frame_number)) return nullptr;
  platform::render::capture(picture, frame_number);
  const auto w = static_cast<size_t>(width);
  if (whole) canvas.assign(w * static_cast<size_t>(height), 0xFF000000u);  // black bars
  const frontend::aspect::Rect r = frontend::aspect::picture_rect(width, height);
  const auto& bands =
      scaler.scale(picture, frontend::Filter::sharp,
                   canvas.data() + static_cast<size_t>(r.y) * w + static_cast<size_t>(r.x), r.w,
                   r.h, w, whole != 0);
  rects.clear();
  const auto add = [](int x, int y, int rw, int rh) {
    for (const int v : {x, y, rw, rh}) rects.push_back(static_cast<uint32_t>(v));
  };
  if (whole)
    add(0, 0, width, height);
  else
    for (const auto& b : bands)
      add(r.x + b.left, r.y + b.first, b.right - b.left, b.last - b.first);
  if (rects.empty()) return nullptr;
  page_frame = {static_cast<uint32_t>(picture.width),
                static_cast<uint32_t>(picture.height),
                picture.text ? 1u : 0u,
                reinterpret_cast<const uint8_t*>(canvas.data()),
                static_cast<uint32_t>(width),
                static_cast<uint32_t>(height),
                static_cast<uint32_t>(rects.size() / 4),
                rects.data()};
  return &page_frame;
}

// The picture last shown at its own size.
EMSCRIPTEN_KEEPALIVE const PagePicture* olf_picture() {
  picture_rgba.resize(picture.pixels.size());
  platform::render::to_argb(picture, picture_rgba);
  // 0xAARRGGBB words to the canvas's byte order R, G, B, A.
  for (auto& p : picture_rgba) p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  page_picture = {static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height),
                  reinterpret_cast<const uint8_t*>(picture_rgba.data())};
  return &page_picture;
}

// Keys typed in the page (its helpers module made them of the key pressed): one key buffer entry,
// given to the program at its next step. A run in virtual time takes its keys from its link alone.
EMSCRIPTEN_KEEPALIVE void olf_type(int ascii, int scan) {
  if (running != nullptr)
    running->type({static_cast<uint8_t>(ascii & 0xFF), static_cast<uint8_t>(scan & 0xFF)});
}

// The text screen's 4000 bytes as they stand.
EMSCRIPTEN_KEEPALIVE const uint8_t* olf_text_screen() {
  return platform::memory::text_screen().data();
}

// The DAC's 256 entries, three 6-bit components each (red, green, blue).
EMSCRIPTEN_KEEPALIVE const uint8_t* olf_dac() {
  static_assert(sizeof(platform::vga::Rgb6) == 3);
  return &platform::vga::dac().front().r;
}

// The same 256 colours as the picture shows them, red, green, blue and alpha bytes each.
EMSCRIPTEN_KEEPALIVE const uint8_t* olf_palette_rgba() {
  static std::array<uint8_t, 1024> rgba;
  for (size_t i = 0; i < 256; ++i) {
    const auto c = platform::vga::dac()[i];
    rgba[i * 4] = platform::render::scale6to8(c.r);
    rgba[i * 4 + 1] = platform::render::scale6to8(c.g);
    rgba[i * 4 + 2] = platform::render::scale6to8(c.b);
    rgba[i * 4 + 3] = 255;
  }
  return rgba.data();
}

// The moment shown, with its refresh and the act running.
EMSCRIPTEN_KEEPALIVE const PageClock* olf_clock() {
  if (running != nullptr) {
    const uint64_t shown = running->shown_us();
    const uint64_t n = frontend::frame_at(shown);
    clock_time = frontend::clock_text(frontend::frame_start_us(n));
    page_clock = {static_cast<double>(shown), static_cast<double>(n), clock_time.c_str(),
                  sequence::act_name(sequence::act())};
  }
  return &page_clock;
}

// The keys of the run so far, the link's and those typed, as a key script ("T:KEY,...", the
// times to the microsecond): with it a run made again comes to the same moments.
EMSCRIPTEN_KEEPALIVE const char* olf_key_script() {
  std::vector<frontend::ScriptedKey> keys = run_keys;
  if (running != nullptr)
    keys.insert(keys.end(), running->typed_given().begin(), running->typed_given().end());
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.t_us < b.t_us; });
  key_script.clear();
  for (const auto& k : keys)
    key_script += (key_script.empty() ? "" : ",") + frontend::key_script_entry(k);
  return key_script.c_str();
}

// The playing speed, in quarters of real time; the sound follows it as a tape would.
EMSCRIPTEN_KEEPALIVE void olf_speed(int quarters) {
  if (std::find(std::begin(frontend::speeds_quarters), std::end(frontend::speeds_quarters),
                quarters) == std::end(frontend::speeds_quarters))
    return;
  speed_quarters = quarters;
  if (running != nullptr) running->set_speed(quarters);
}

// The sound output's rate, from the next run on (the page's sound may start after its first);
// 1 when it is not the present run's, which must then be made again to be heard.
EMSCRIPTEN_KEEPALIVE int olf_sound_rate(int rate) {
  if (rate >= 8000 && rate <= 384000) sound_rate = static_cast<uint32_t>(rate);
  return running != nullptr && platform::mixer::rate_hz() != sound_rate ? 1 : 0;
}

// The present run's sound output rate.
EMSCRIPTEN_KEEPALIVE int olf_run_sound_rate() {
  return static_cast<int>(platform::mixer::rate_hz());
}

}  // extern "C"

int main(int argc, char** argv) {
  frontend::Options options;
  if (!parse(argc, argv, options)) {
    olf_page_ended(2);
    return 2;
  }
  platform::Settings settings;
  settings.data_dir = "/data";
  settings.sound_card = options.sound_card;
  // A seek makes the run again from the start, in virtual time, to where it goes, with the
  // link's keys and those typed before then, and goes on in real time from there.
  frontend::Options run_options = options;
  std::vector<frontend::ScriptedKey> typed;  // in the page, before where the run now begins
  run_keys = options.keys;
  for (;;) {
    platform::power_on(settings);
    platform::mixer::set_card_filter(options.sound_filter == frontend::SoundFilter::authentic
                                         ? platform::mixer::CardFilter::authentic
                                         : platform::mixer::CardFilter::modern);
    platform::mixer::reset(sound_rate, options.volumes);
    web::WebHost host(run_options, speed_quarters);
    host::install(&host);
    running = &host;
    watch.forget();
    double to = -1;
    try {
      const int code = sequence::run_program();
      host.program_ended(code);
      olf_page_ended(code);  // the page shows the screen as the program left it
      to = olf_page_wait_for_seek();
    } catch (const web::Seek& seek) {
      to = static_cast<double>(seek.to_us);
    }
    running = nullptr;
    host::install(nullptr);
    const auto to_us =
        static_cast<uint64_t>(std::clamp(to, 0.0, static_cast<double>(frontend::longest_from_us)));
    typed.insert(typed.end(), host.typed_given().begin(), host.typed_given().end());
    std::erase_if(typed, [&](const auto& k) { return k.t_us >= to_us; });
    run_keys = options.keys;
    run_keys.insert(run_keys.end(), typed.begin(), typed.end());
    std::stable_sort(run_keys.begin(), run_keys.end(),
                     [](const auto& a, const auto& b) { return a.t_us < b.t_us; });
    run_options.keys = run_keys;
    run_options.from_us = to_us;
  }
}
