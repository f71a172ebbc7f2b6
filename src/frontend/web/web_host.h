// The program's clock in a web page. It is the program's own, exact at every yield point as in a
// headless run; what differs is how it is paced:
//
// - virtual time: the run is made as fast as it goes, the page getting a turn now and then so that
//   it stays alive. A link's run to a time to stop at is made so from start to end; every other
//   run up to where it is to be watched from (a link's time, a seek), unseen and unheard;
// - real time, from there on: every wait hands control back to the page until the page's clock
//   reaches its end (the page's animation frames show the newest picture and its key events fill
//   the queue of keys typed); the page's clock runs at the speed chosen and stands while the page
//   is paused or hidden, and so does the program.
//
// Because the clock is exact, a run made again in virtual time with the keys typed, at the times
// they were given, comes to the very same state: that is how a seek goes anywhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/scripted_clock.h"
#include "frontend/common/speed_sound.h"
#include "host/host.h"
#include "platform/keyboard.h"

namespace web {

// The page is given a turn at least this often while the program waits, so that its sound and
// input keep flowing.
constexpr uint64_t page_turn_us = 10000;
// In virtual time the page gets a turn after this much processor time (keeps the tab alive).
constexpr double virtual_turn_ms = 30.0;

// Thrown out of the program at a yield point when the page asks for another moment: the run is
// made again from the start in virtual time to to_us, with the keys typed before then.
struct Seek {
  uint64_t to_us = 0;
};

class WebHost final : public host::Host, frontend::ScriptedClock::Actions {
 public:
  // The run is in virtual time up to options.from_us, in real time from there; with neither
  // from_us nor until_us from the start, with until_us alone never.
  WebHost(const frontend::Options& options, int speed_quarters);

  uint64_t now_us() override { return clock_.now_us(); }
  void advance_to(uint64_t t_us) override { run_to(t_us, 0); }
  // A look costs its time on the program's clock; the looks run up to a millisecond ahead of the
  // page's clock before they wait for it.
  void poll(uint64_t cost_us) override;
  void wait_for_key(uint64_t cost_us) override;
  void program_ended(int exit_code) override;

  // The moment the page shows: the program's clock, or in real time the page's clock where it
  // has not yet caught up with the program's wait.
  uint64_t shown_us() const;
  // Keys typed in the page, given to the program at its next step (none while it runs ahead).
  void type(const platform::keyboard::Key& key);
  // The keys typed in the page and given to the program so far, with their times.
  const std::vector<frontend::ScriptedKey>& typed_given() const { return typed_given_; }
  // The sound's pace: quarters of real time (4 is real time), the pitch following.
  void set_speed(int quarters) { speed_sound_.set_speed(quarters); }

 private:
  // The program's clock to t_us, then (in real time) the page's clock to it, unless it is no more
  // than slack_us ahead.
  void run_to(uint64_t t_us, uint64_t slack_us);
  void begin_real_time();
  void pace_to(uint64_t t_us);
  // Hands the page its turn until its clock reaches t_us (0: one turn); a seek asked meanwhile
  // ends the run here.
  void sleep_until(uint64_t t_us);
  uint64_t page_now_us() const;
  void bring_sound_up(uint64_t t_us);
  void play(std::span<const int16_t> samples);
  void snapshot(const frontend::Snapshot&, uint64_t) override {}  // the page takes none
  [[noreturn]] void stop(const std::string& why, int code) override;

  frontend::ScriptedClock clock_;
  // Where the run leaves virtual time (never for a link's run to its time to stop at).
  uint64_t real_from_us_;
  bool ahead_ = true;
  double last_turn_ms_ = 0;
  bool ended_ = false;
  std::vector<platform::keyboard::Key> typed_;  // not yet given to the program
  std::vector<frontend::ScriptedKey> typed_given_;
  frontend::SpeedSound speed_sound_;
  std::vector<int16_t> sound_, paced_;
};

}  // namespace web
