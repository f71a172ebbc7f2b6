// The program's clock in a web page. Two modes, one path each for every yield point:
//
// - real time: the page's monotonic clock; every wait hands control back to the page (whose
//   animation frames show the newest picture and whose key events fill the key buffer) and
//   brings the sound up to the clock;
// - virtual time (a link that names a time to stop at): the clock moves only at yield points,
//   exactly as in a headless run, and the page gets a turn now and then so that it stays alive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/scripted_clock.h"
#include "host/host.h"

namespace web {

// The page is given a turn at least this often, so that its sound and input keep flowing.
constexpr uint64_t page_turn_us = 10000;
// In virtual time the page gets a turn after this much processor time (keeps the tab alive).
constexpr double virtual_turn_ms = 30.0;

class WebHost final : public host::Host, frontend::ScriptedClock::Actions {
 public:
  explicit WebHost(const frontend::Options& options);

  uint64_t now_us() override;
  void advance_to(uint64_t t_us) override;
  void poll(uint64_t cost_us) override;
  void wait_for_key(uint64_t cost_us) override;
  void program_ended(int exit_code) override;

  bool virtual_time() const { return virtual_; }

 private:
  void service(uint64_t now);
  void bring_sound_up(uint64_t now);
  void virtual_advance(uint64_t t_us);
  void snapshot(const frontend::Snapshot&, uint64_t) override {}  // the page takes none
  [[noreturn]] void stop(const std::string& why, int code) override;

  frontend::ScriptedClock clock_;
  bool virtual_ = false;
  double last_turn_ms_ = 0;
  bool ended_ = false;
  std::vector<int16_t> sound_;
};

}  // namespace web
