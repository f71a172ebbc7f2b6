#include "frontend/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "frontend/common/scheduler.h"
#include "frontend/web/page.h"
#include "platform/machine.h"
#include "platform/mixer.h"

namespace web {

WebHost::WebHost(const frontend::Options& options, int speed_quarters)
    : clock_(options, *this),
      real_from_us_(options.from_us.value_or(options.until_us ? frontend::Scheduler::never : 0)),
      speed_sound_(platform::mixer::rate_hz()) {
  speed_sound_.set_speed(speed_quarters);
  last_turn_ms_ = emscripten_get_now();
  if (real_from_us_ == 0) begin_real_time();
}

uint64_t WebHost::page_now_us() const {
  const double t = olf_page_now_us();
  return t > 0 ? static_cast<uint64_t>(t) : 0;
}

uint64_t WebHost::shown_us() const {
  return ahead_ ? clock_.now_us() : std::min(page_now_us(), clock_.now_us());
}

void WebHost::type(const platform::keyboard::Key& key) {
  if (!ahead_) typed_.push_back(key);
}

void WebHost::stop(const std::string& why, int code) {
  std::printf("olf: %s\n", why.c_str());
  // A run in virtual time to its time to stop at leaves the canvas at that instant.
  if (ahead_ && code == 0) olf_page_show_final();
  throw platform::ProgramExit{code};
}

void WebHost::sleep_until(uint64_t t_us) {
  const double to = olf_page_sleep_until(static_cast<double>(t_us));
  if (to >= 0) throw Seek{static_cast<uint64_t>(to)};
}

void WebHost::begin_real_time() {
  ahead_ = false;
  olf_page_real_time(static_cast<double>(real_from_us_));
}

void WebHost::run_to(uint64_t t_us, uint64_t slack_us) {
  if (ahead_) {
    // Everything scheduled up to t happens in time order, as in a headless run.
    clock_.advance_to(std::min(t_us, real_from_us_));
    // Nobody listens to a run in virtual time. A run that stays in it lets its sound go; one
    // that goes on in real time makes it and lets that go, so that what is heard from there on
    // is the headless run's.
    if (real_from_us_ == frontend::Scheduler::never)
      platform::mixer::let_go(clock_.now_us());
    else
      platform::mixer::render_until(clock_.now_us(), [](std::span<const int16_t>) { return true; });
    if (emscripten_get_now() - last_turn_ms_ >= virtual_turn_ms) {
      sleep_until(0);
      last_turn_ms_ = emscripten_get_now();
    }
    if (clock_.now_us() < real_from_us_) return;
    begin_real_time();
  }
  // On the program's clock the wait is exact; the page's clock only paces it (a program that has
  // fallen behind runs on without waiting). A stop within the wait comes when the page's clock
  // gets there, not at the wait's start as the script's other events do.
  if (const auto until = clock_.script().until_us();
      until && *until > clock_.now_us() && *until <= t_us)
    pace_to(*until);
  clock_.advance_to(t_us);
  const uint64_t t = clock_.now_us();
  if (t >= page_now_us() + slack_us) pace_to(t);
  // What was typed meanwhile reaches the program now, at t.
  for (const auto& k : typed_) {
    platform::keyboard::push(k);  // a full buffer drops the key, as the keyboard would
    typed_given_.push_back(frontend::ScriptedKey{t, k});
  }
  typed_.clear();
  bring_sound_up(t);
}

void WebHost::pace_to(uint64_t t_us) {
  for (;;) {
    const uint64_t now = page_now_us();
    // The program stands at t_us until the page's clock has passed it (a page standing at t_us
    // shows the screen as a headless snapshot at t_us has it, before the program goes on): the
    // sound up to the page's clock can be made (nothing the program does can change it before
    // then).
    bring_sound_up(std::min(now, t_us));
    if (now > t_us) return;
    // A long wait wakes now and then to keep the sound flowing.
    sleep_until(std::min(t_us, now + page_turn_us));
  }
}

void WebHost::poll(uint64_t cost_us) { run_to(clock_.now_us() + cost_us, frontend::poll_batch_us); }

void WebHost::wait_for_key(uint64_t cost_us) {
  if (!ahead_) return poll(cost_us);
  // Nobody types into a run in virtual time: straight to the next scripted key, or to where real
  // time begins.
  std::optional<uint64_t> limit;
  if (real_from_us_ != frontend::Scheduler::never) limit = real_from_us_;
  clock_.wait_for_key(cost_us, limit);
  run_to(clock_.now_us(), 0);
}

void WebHost::bring_sound_up(uint64_t t_us) {
  sound_.clear();
  platform::mixer::render_until(t_us, sound_);
  play(sound_);
}

void WebHost::play(std::span<const int16_t> samples) {
  if (samples.empty()) return;
  paced_.clear();
  speed_sound_.process(samples, paced_);
  if (!paced_.empty()) olf_page_play(paced_.data(), static_cast<uint32_t>(paced_.size()));
}

void WebHost::program_ended(int /*exit_code*/) {
  if (ended_) return;
  ended_ = true;
  if (ahead_) return;
  sound_.clear();
  platform::mixer::finish(clock_.now_us(), sound_);
  play(sound_);
}

}  // namespace web
