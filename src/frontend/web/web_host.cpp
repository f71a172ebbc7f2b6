#include "frontend/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/common/script.h"
#include "frontend/web/page.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mixer.h"

namespace web {

WebHost::WebHost(const frontend::Options& options)
    : clock_(options, *this), virtual_(options.until_us.has_value()) {
  last_turn_ms_ = emscripten_get_now();
}

uint64_t WebHost::now_us() {
  if (virtual_) return clock_.now_us();
  const double t = olf_page_now_us();
  return t > 0 ? static_cast<uint64_t>(t) : 0;
}

void WebHost::stop(const std::string& why, int code) {
  std::printf("olf: %s\n", why.c_str());
  // A link's run to its time leaves the canvas at that instant.
  if (virtual_ && code == 0) olf_page_show_final();
  throw platform::ProgramExit{code};
}

void WebHost::advance_to(uint64_t t_us) {
  if (virtual_) return virtual_advance(t_us);
  for (;;) {
    const uint64_t now = now_us();
    service(now);
    if (now >= t_us) return;
    // A wait hands the page its turn; a long one wakes now and then to keep the sound flowing.
    olf_page_sleep_until(static_cast<double>(std::min(t_us, now + page_turn_us)));
  }
}

void WebHost::poll(uint64_t cost_us) {
  if (virtual_) return virtual_advance(clock_.now_us() + cost_us);
  if (const auto until = clock_.look(now_us(), cost_us)) advance_to(*until);
}

void WebHost::wait_for_key(uint64_t cost_us) {
  if (!virtual_) return poll(cost_us);
  // Nobody types into a run in virtual time: straight to the next scripted key.
  clock_.wait_for_key(cost_us);
  virtual_advance(clock_.now_us());
}

void WebHost::service(uint64_t now) {
  clock_.act_due(now);
  bring_sound_up(now);
}

void WebHost::bring_sound_up(uint64_t now) {
  sound_.clear();
  platform::mixer::render_until(now, sound_);
  if (!sound_.empty()) olf_page_play(sound_.data(), static_cast<uint32_t>(sound_.size()));
}

void WebHost::virtual_advance(uint64_t t_us) {
  // Everything scheduled up to t happens in time order, as in a headless run.
  clock_.advance_to(t_us);
  // Nobody listens to a run in virtual time: the speaker's changes and the card's samples go.
  platform::mixer::let_go(clock_.now_us());
  const double wall = emscripten_get_now();
  if (wall - last_turn_ms_ >= virtual_turn_ms) {
    olf_page_sleep_until(0);
    last_turn_ms_ = emscripten_get_now();
  }
}

void WebHost::program_ended(int /*exit_code*/) {
  if (ended_) return;
  ended_ = true;
  if (virtual_) return;
  sound_.clear();
  platform::mixer::finish(now_us(), sound_);
  if (!sound_.empty()) olf_page_play(sound_.data(), static_cast<uint32_t>(sound_.size()));
}

}  // namespace web
