/*
 * Plays a script against a clock. advance_to and wait_for_key move now_us_ and take the events
 * passed on the way, while act_due works at a time the caller supplies and leaves now_us_ alone.
 * Both ways check for an interrupt first, then hand each event to act.
 */
#include "frontend/common/scripted_clock.h"

#include <algorithm>

#include "frontend/common/interrupt.h"
#include "frontend/common/script.h"
#include "platform/keyboard.h"

namespace frontend {

ScriptedClock::ScriptedClock(const Options& options, Actions& actions)
    : script_(options), actions_(actions) {}

void ScriptedClock::stop_if_interrupted(uint64_t at_us) {
  if (const int signal = interruption())
    actions_.stop(interruption_message(signal, at_us), 128 + signal);
}

void ScriptedClock::act(const Scheduler::Event& e, uint64_t at_us) {
  switch (e.kind) {
    case Scheduler::Kind::key:
      platform::keyboard::push(e.key->key);
      actions_.key_given(ScriptedKey{at_us, e.key->key});
      return;
    case Scheduler::Kind::snapshot: actions_.snapshot(*e.snapshot, at_us); return;
    case Scheduler::Kind::until:
      actions_.stop("stopped at " + seconds_text(e.t_us) + " s (--until)", 0);
  }
}

void ScriptedClock::advance_to(uint64_t t_us) {
  stop_if_interrupted(now_us_);
  while (const auto e = script_.take_due(t_us)) {
    actions_.reach(e->t_us);
    // A late event does not turn the clock back: at 500, one due at 300 is acted on at 500.
    now_us_ = std::max(now_us_, e->t_us);
    act(*e, now_us_);
  }
  now_us_ = std::max(now_us_, t_us);
}

void ScriptedClock::wait_for_key(uint64_t cost_us, std::optional<uint64_t> limit_us) {
  std::optional<uint64_t> to = limit_us;
  if (script_.keys_left())
    to = std::min(script_.next_key_us(), to.value_or(Scheduler::never));
  else if (!to)
    to = script_.until_us();
  if (!to)
    actions_.stop("the program waits for a key at " + seconds_text(now_us_) +
                      " s and --keys has none left; stopping",
                  0);
  // Even when the key is already due, the wait costs cost_us.
  advance_to(std::max(now_us_ + cost_us, *to));
}

void ScriptedClock::act_due(uint64_t now_us) {
  stop_if_interrupted(now_us);
  while (const auto e = script_.take_due(now_us)) act(*e, now_us);
}

std::optional<uint64_t> ScriptedClock::look(uint64_t now_us, uint64_t cost_us) {
  // The sum of costs starts no further back than one batch before now_us. With a batch of 1000,
  // now 5000 and cost 100, it starts at 4000 and the 21st look passes 6000.
  looks_us_ = std::max(looks_us_, now_us > poll_batch_us ? now_us - poll_batch_us : 0) + cost_us;
  if (looks_us_ > now_us + poll_batch_us) return looks_us_;
  return std::nullopt;
}

}  // namespace frontend
