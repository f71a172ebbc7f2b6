#include "platform/clock.h"

#include "host/host.h"
#include "platform/machine.h"
#include "platform/voice.h"

namespace platform::clock {
namespace {

// What one look at the keyboard or the status word costs in a busy loop.
constexpr uint64_t poll_cost_us = 20;

// After every step of the clock the voice driver does its work: a chain whose time is up ends.
void moved() { voice::clock_moved(host::current().now_us()); }

}  // namespace

uint64_t now_us() { return host::current().now_us(); }

void wait_until(uint64_t t_us) {
  host::current().advance_to(t_us);
  moved();
}

void poll() {
  host::current().poll(poll_cost_us);
  moved();
}

void wait_for_key(uint64_t cost_us) {
  host::current().wait_for_key(cost_us);
  moved();
}

void poll_time_of_day() {
  const uint32_t passes = settings().calibration_passes_per_second;
  host::current().poll(passes ? 1000000u / passes : 1000000u);
  moved();
}

}  // namespace platform::clock
