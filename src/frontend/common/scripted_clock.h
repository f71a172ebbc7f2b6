// The run's script on the program's clock: the one place where the scripted events (keys typed,
// snapshots, --until) and an interruption are acted on, for every host.
//
// In virtual time (headless, the window's run ahead to --from, the page's link with a time to
// stop at) the clock is this object's own: advance_to moves it, every event due on the way
// happening at its own time, in order. In real time the host's clock stands where the real one
// does and act_due acts on what is due there. A key goes into the keyboard buffer; a snapshot,
// the stop and what must be brought up to an event's time before it happens are the host's, told
// through Actions.
//
// A busy loop's looks at the keyboard or the clock cost a little program time each; in real time
// they are let through without a wait until they have run a millisecond ahead of the clock, then
// the host waits for them (look).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/common/options.h"
#include "frontend/common/scheduler.h"

namespace frontend {

// Looks at the keyboard or the clock are let through until they are this far ahead of it.
constexpr uint64_t poll_batch_us = 1000;

class ScriptedClock {
 public:
  // What a host does for the script.
  class Actions {
   public:
    virtual ~Actions() = default;
    // Before an event at t_us happens in virtual time: whatever the host makes on the clock
    // (the video's refreshes, the sound) is brought up to t_us.
    virtual void reach(uint64_t /*t_us*/) {}
    // A scripted key has gone into the keyboard buffer at t_us (a host that records the keys
    // the program was given writes it down with those typed by the person).
    virtual void key_given(const ScriptedKey& /*key*/) {}
    // The screen as it stands at t_us, into the snapshot's file.
    virtual void snapshot(const Snapshot& snapshot, uint64_t t_us) = 0;
    // The run ends here, with why (for the host to say) and the exit code; never returns.
    [[noreturn]] virtual void stop(const std::string& why, int code) = 0;
  };

  ScriptedClock(const Options& options, Actions& actions);

  // Virtual time: where the clock stands.
  uint64_t now_us() const { return now_us_; }

  // Virtual time: every event due by t_us happens at its own time, in time order, then the clock
  // stands at t_us (never earlier than it stood). An interruption noted before ends the run first.
  void advance_to(uint64_t t_us);

  // Virtual time: a wait for a key goes straight to the next scripted key (not before cost_us
  // from now), or where none is left to --until, or to limit_us where given; with none of
  // them nobody will ever type, and the run stops.
  void wait_for_key(uint64_t cost_us, std::optional<uint64_t> limit_us = std::nullopt);

  // Real time: an interruption ends the run; every event due by now_us happens now.
  void act_due(uint64_t now_us);

  // Real time: a look that costs cost_us at now_us. When the looks have run more than
  // poll_batch_us ahead of the clock, the time they have reached, for the host to wait until.
  std::optional<uint64_t> look(uint64_t now_us, uint64_t cost_us);
  // Real time begins (again) at t_us: looks count from there.
  void restart_looks(uint64_t t_us) { looks_us_ = t_us; }

  const Scheduler& script() const { return script_; }

 private:
  void act(const Scheduler::Event& e, uint64_t at_us);
  void stop_if_interrupted(uint64_t at_us);

  Scheduler script_;
  Actions& actions_;
  uint64_t now_us_ = 0;
  uint64_t looks_us_ = 0;
};

}  // namespace frontend
