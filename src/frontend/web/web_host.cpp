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
    : script_(options), virtual_(options.until_us.has_value()) {
  last_turn_ms_ = emscripten_get_now();
}

uint64_t WebHost::now_us() {
  if (virtual_) return now_;
  const double t = olf_page_now_us();
  return t > 0 ? static_cast<uint64_t>(t) : 0;
}

void WebHost::stop(int code) { throw platform::ProgramExit{code}; }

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
  if (virtual_) return virtual_advance(now_ + cost_us);
  const uint64_t now = now_us();
  poll_clock_us_ =
      std::max(poll_clock_us_, now > poll_batch_us ? now - poll_batch_us : 0) + cost_us;
  if (poll_clock_us_ > now + poll_batch_us) advance_to(poll_clock_us_);
}

void WebHost::wait_for_key(uint64_t cost_us) {
  if (!virtual_) return poll(cost_us);
  // Nobody types into a run in virtual time: jump to the next scripted event.
  uint64_t t = now_ + cost_us;
  if (script_.keys_left())
    t = std::max(t, script_.next_key_us());
  else if (script_.until_us())
    t = std::max(t, *script_.until_us());
  virtual_advance(t);
}

void WebHost::service(uint64_t now) {
  while (const auto e = script_.take_due(now)) {
    switch (e->kind) {
      case frontend::Scheduler::Kind::key: platform::keyboard::push(e->key->key); break;
      case frontend::Scheduler::Kind::snapshot: break;  // the page takes no snapshots
      case frontend::Scheduler::Kind::until: stop(0);
    }
  }
  bring_sound_up(now);
}

void WebHost::bring_sound_up(uint64_t now) {
  sound_.clear();
  platform::mixer::render_until(now, sound_);
  if (!sound_.empty()) olf_page_play(sound_.data(), static_cast<uint32_t>(sound_.size()));
}

void WebHost::virtual_advance(uint64_t t_us) {
  if (t_us < now_) t_us = now_;
  // Everything scheduled up to t happens in time order, as in a headless run.
  while (const auto e = script_.take_due(t_us)) {
    now_ = std::max(now_, e->t_us);
    switch (e->kind) {
      case frontend::Scheduler::Kind::key: platform::keyboard::push(e->key->key); break;
      case frontend::Scheduler::Kind::snapshot: break;
      case frontend::Scheduler::Kind::until:
        std::printf("olf: stopped at %s s\n", frontend::seconds_text(e->t_us).c_str());
        olf_page_show_final();
        stop(0);
    }
  }
  now_ = t_us;
  // Nobody listens to a run in virtual time: the speaker's changes and the card's samples go.
  platform::mixer::let_go(now_);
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
