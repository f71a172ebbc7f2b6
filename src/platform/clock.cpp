#include "platform/clock.h"

#include "host/host.h"
#include "platform/machine.h"

namespace platform::clock {
namespace {

// What one look at the keyboard or the status word costs in a busy loop.
constexpr uint64_t poll_cost_us = 20;

}  // namespace

uint64_t now_us() { return host::current().now_us(); }

void wait_until(uint64_t t_us) { host::current().advance_to(t_us); }

void poll() { host::current().poll(poll_cost_us); }

void poll_time_of_day() {
  const uint32_t passes = settings().calibration_passes_per_second;
  host::current().poll(passes ? 1000000u / passes : 1000000u);
}

}  // namespace platform::clock
