// olf in a web page: the program runs on the page's thread and hands control back to the page at
// its yield points (see web_host.h); the page calls in here for pictures and keys.
//
// The page starts it with its link's settings as arguments: "keys=T:KEY,...", "until=T",
// "rate=HZ" (the sound output's rate), "volume=0..100" (the master volume), "speaker-volume=0..100"
// and "card-volume=0..100" (each source's own), "card=A220 I7 D1" or "card=none" (where the sound
// card sits), "sound=modern|authentic" (the card's sound, clean or through its output stage).
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "frontend/common/frame_clock.h"
#include "frontend/common/options.h"
#include "frontend/common/script.h"
#include "frontend/web/dom_keys.h"
#include "frontend/web/page.h"
#include "frontend/web/web_host.h"
#include "host/host.h"
#include "platform/card.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/mixer.h"
#include "platform/render.h"
#include "sequence/program.h"

namespace {

// What the page reads after olf_frame(): the picture in RGBA bytes, as its canvas takes them.
struct PageFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t text = 0;
  const uint8_t* pixels = nullptr;
};

web::WebHost* running = nullptr;
platform::render::ArgbFrame argb;
platform::render::ChangeWatch watch;
std::vector<uint32_t> rgba;
PageFrame page_frame;

bool fail(const std::string& message) {
  olf_page_message(message.c_str());
  return false;
}

bool parse(int argc, char** argv, frontend::Options& options, uint32_t& rate) {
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
    } else if (name == "card") {
      if (!platform::card::parse_placement(value, options.sound_card, error))
        return fail("card: " + error);
    } else if (name == "sound") {
      if (value != "modern" && value != "authentic")
        return fail("sound: modern or authentic, not '" + frontend::printable(value) + "'");
      options.sound_filter =
          value == "authentic" ? frontend::SoundFilter::authentic : frontend::SoundFilter::modern;
    } else if (name == "rate" || name == "volume" || name == "speaker-volume" ||
               name == "card-volume") {
      const std::string text(value);
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      const bool ok = !text.empty() && *end == '\0' &&
                      (name == "rate" ? n >= 8000 && n <= 384000 : n >= 0 && n <= 100);
      if (!ok)
        return fail(std::string(name) + ": not a usable value: '" + frontend::printable(value) +
                    "'");
      if (name == "rate")
        rate = static_cast<uint32_t>(n);
      else
        (name == "volume"           ? options.volumes.master
         : name == "speaker-volume" ? options.volumes.speaker
                                    : options.volumes.card) = static_cast<int>(n);
    }
  }
  return true;
}

}  // namespace

extern "C" {

// The newest picture, or null when it is the same as the one last returned (or nothing runs).
EMSCRIPTEN_KEEPALIVE const PageFrame* olf_frame(int whole) {
  if (running == nullptr) return nullptr;
  const uint64_t frame_number = frontend::frame_at(running->now_us());
  if (whole) watch.forget();
  if (!watch.changed(frame_number)) return nullptr;
  platform::render::capture_argb(argb, frame_number);
  rgba.resize(argb.pixels.size());
  // 0xAARRGGBB words to the canvas's byte order R, G, B, A.
  for (size_t i = 0; i < argb.pixels.size(); ++i) {
    const uint32_t p = argb.pixels[i];
    rgba[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  }
  page_frame = {static_cast<uint32_t>(argb.width), static_cast<uint32_t>(argb.height),
                argb.text ? 1u : 0u, reinterpret_cast<const uint8_t*>(rgba.data())};
  return &page_frame;
}

// A key pressed in the page; 1 when it gave the program something (the page then keeps the
// browser from acting on it). A run in virtual time takes its keys from its link alone.
EMSCRIPTEN_KEEPALIVE int olf_key(const char* code, const char* key, int shift, int ctrl, int alt,
                                 int meta) {
  const auto r = web::key_down({code, key, shift != 0, ctrl != 0, alt != 0, meta != 0});
  if (running == nullptr || running->virtual_time()) return r.taken ? 1 : 0;
  for (const auto& k : r.keys) platform::keyboard::push(k);  // a full buffer drops the key
  return r.taken ? 1 : 0;
}

// The text screen's 4000 bytes as they stand.
EMSCRIPTEN_KEEPALIVE const uint8_t* olf_text_screen() {
  return platform::memory::text_screen().data();
}

// The program's clock, in seconds.
EMSCRIPTEN_KEEPALIVE double olf_seconds() {
  return running ? static_cast<double>(running->now_us()) / 1e6 : 0.0;
}

}  // extern "C"

int main(int argc, char** argv) {
  frontend::Options options;
  uint32_t rate = platform::mixer::default_rate_hz;
  if (!parse(argc, argv, options, rate)) {
    olf_page_ended(2);
    return 2;
  }
  platform::Settings settings;
  settings.data_dir = "/data";
  settings.sound_card = options.sound_card;
  platform::power_on(settings);
  platform::mixer::set_card_filter(options.sound_filter == frontend::SoundFilter::authentic
                                       ? platform::mixer::CardFilter::authentic
                                       : platform::mixer::CardFilter::modern);
  platform::mixer::reset(rate, options.volumes);
  web::WebHost host(options);
  host::install(&host);
  running = &host;
  const int code = sequence::run_program();
  host.program_ended(code);
  olf_page_ended(code);  // the page shows the screen as the program left it
  running = nullptr;
  host::install(nullptr);
  return code;
}
