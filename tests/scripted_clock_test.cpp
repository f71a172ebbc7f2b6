// The run's script on the program's clock, as every host acts on it: events in time order, each
// at its own time with what the host makes brought up to it first, the stop, an interruption,
// the wait for a key and the batching of a busy loop's looks.
#include "frontend/common/scripted_clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "frontend/common/interrupt.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace {

using frontend::ScriptedClock;

// A host that writes down what it is asked to do, and what the keyboard holds at each step.
struct Recorder : ScriptedClock::Actions {
  std::vector<std::string> log;
  std::string typed() {
    std::string keys;
    while (const auto k = platform::keyboard::pop()) keys += static_cast<char>(k->ascii);
    return keys;
  }
  void reach(uint64_t t_us) override { log.push_back("reach " + std::to_string(t_us)); }
  void snapshot(const frontend::Snapshot& s, uint64_t t_us) override {
    log.push_back("snapshot " + s.file.string() + " at " + std::to_string(t_us) + " with " +
                  typed());
  }
  [[noreturn]] void stop(const std::string& why, int code) override {
    log.push_back("stop " + std::to_string(code) + ": " + why);
    throw platform::ProgramExit{code};
  }
};

class ScriptedClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::power_on(platform::Settings{});
    frontend::clear_interruption();
  }
  void TearDown() override { frontend::clear_interruption(); }

  frontend::Options script(std::vector<frontend::ScriptedKey> keys,
                           std::vector<frontend::Snapshot> snapshots,
                           std::optional<uint64_t> until = std::nullopt) {
    frontend::Options o;
    o.keys = std::move(keys);
    o.snapshots = std::move(snapshots);
    o.until_us = until;
    return o;
  }
  // Runs step until the clock stops the run; the exit code, or -1 when it did not stop.
  template <typename Step>
  static int until_stopped(Step step) {
    try {
      step();
    } catch (const platform::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
  Recorder host_;
};

TEST_F(ScriptedClockTest, VirtualTimeActsOnEachEventAtItsOwnTimeInOrder) {
  const auto options = script({{200, {'b', 0}}, {100, {'a', 0}}, {200, {'c', 0}}},
                              {{200, "s200"}, {50, "s50"}}, 300);
  ScriptedClock clock(options, host_);
  clock.advance_to(150);
  EXPECT_EQ(clock.now_us(), 150u);
  EXPECT_EQ(until_stopped([&] { clock.advance_to(1000); }), 0);
  // The host's things are brought up to each event before it happens; keys of the same time
  // are typed in their order and are in the buffer for the snapshot at that time; --until
  // still takes the snapshot at its time.
  const std::vector<std::string> expected = {
      "reach 50",
      "snapshot s50 at 50 with ",
      "reach 100",
      "reach 200",
      "reach 200",
      "reach 200",
      "snapshot s200 at 200 with abc",
      "reach 300",
      "stop 0: stopped at 0.000 s (--until)",
  };
  EXPECT_EQ(host_.log, expected);
  EXPECT_EQ(clock.now_us(), 300u) << "the clock stands where the run stopped";
}

TEST_F(ScriptedClockTest, TheClockNeverGoesBackAndAnInterruptionEndsTheRunFirst) {
  const auto options = script({{100, {'a', 0}}}, {});
  ScriptedClock clock(options, host_);
  clock.advance_to(500);
  clock.advance_to(200);
  EXPECT_EQ(clock.now_us(), 500u);
  frontend::catch_interruptions();
  ::raise(SIGTERM);
  EXPECT_EQ(until_stopped([&] { clock.advance_to(600); }), 128 + SIGTERM);
  ASSERT_FALSE(host_.log.empty());
  EXPECT_EQ(host_.log.back().rfind("stop 143: interrupted by SIGTERM at 0.001 s", 0), 0u)
      << host_.log.back();
}

TEST_F(ScriptedClockTest, AWaitForAKeyGoesToTheNextKeyOrUntilOrStopsWhenNobodyWillType) {
  {
    const auto options = script({{5000, {'k', 0}}}, {}, 9000);
    ScriptedClock clock(options, host_);
    clock.wait_for_key(10);
    EXPECT_EQ(clock.now_us(), 5000u) << "straight to the key";
    EXPECT_EQ(until_stopped([&] { clock.wait_for_key(10); }), 0);
    EXPECT_EQ(clock.now_us(), 9000u) << "then to --until, where the run stops";
  }
  {
    // Run ahead to a limit: no further than it, key or none.
    const auto options = script({{5000, {'k', 0}}}, {});
    ScriptedClock clock(options, host_);
    clock.wait_for_key(10, 3000);
    EXPECT_EQ(clock.now_us(), 3000u);
    clock.wait_for_key(10, 8000);
    EXPECT_EQ(clock.now_us(), 5000u);
    clock.wait_for_key(10, 8000);
    EXPECT_EQ(clock.now_us(), 8000u);
    // No limit, no key, no --until: nobody will ever type.
    host_.log.clear();
    EXPECT_EQ(until_stopped([&] { clock.wait_for_key(10); }), 0);
    ASSERT_EQ(host_.log.size(), 1u);
    EXPECT_NE(host_.log[0].find("waits for a key at 0.008 s and --keys has none left"),
              std::string::npos)
        << host_.log[0];
  }
}

TEST_F(ScriptedClockTest, RealTimeActsOnWhatIsDueWhereTheClockStands) {
  const auto options = script({{100, {'a', 0}}, {900, {'b', 0}}}, {{150, "s"}}, 2000);
  ScriptedClock clock(options, host_);
  clock.act_due(50);
  EXPECT_TRUE(host_.log.empty());
  clock.act_due(400);  // late: both happen now, in their order
  const std::vector<std::string> expected = {"snapshot s at 400 with a"};
  EXPECT_EQ(host_.log, expected);
  EXPECT_EQ(host_.typed(), "");
  clock.act_due(1000);
  EXPECT_EQ(host_.typed(), "b");
  EXPECT_EQ(until_stopped([&] { clock.act_due(2500); }), 0);
}

TEST_F(ScriptedClockTest, LooksRunAMillisecondAheadOfTheClockBeforeTheHostWaits) {
  const auto options = script({}, {});
  ScriptedClock clock(options, host_);
  // Looks of 100 us each at a clock standing at 10 ms: ten are let through for the
  // millisecond the clock already had, ten more run ahead, then the host waits for them.
  int let_through = 0;
  std::optional<uint64_t> wait;
  while (!(wait = clock.look(10000, 100))) ++let_through;
  EXPECT_EQ(let_through, 20);
  EXPECT_EQ(*wait, 11100u);
  // Once the clock has caught up they count from there; a restart counts from its time.
  EXPECT_FALSE(clock.look(11100, 100));
  clock.restart_looks(50000);
  EXPECT_EQ(*clock.look(20000, 2000), 52000u);
}

}  // namespace
