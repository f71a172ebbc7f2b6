// The run's script in time order: keys typed, snapshots taken and the stop of --until.
//
// Both hosts take their scripted events from here, each at the yield point that brings the clock
// past its time. Events due at the same time come keys first (in the order given), then
// snapshots (in the order given), then the stop: a key typed at T is in the buffer for the
// snapshot at T, and --until T still takes the snapshot at T.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "frontend/common/options.h"

namespace frontend {

class Scheduler {
 public:
  static constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

  enum class Kind { key, snapshot, until };
  struct Event {
    Kind kind = Kind::until;
    uint64_t t_us = 0;
    const ScriptedKey* key = nullptr;    // Kind::key
    const Snapshot* snapshot = nullptr;  // Kind::snapshot
  };

  Scheduler(std::span<const ScriptedKey> keys, std::span<const Snapshot> snapshots,
            std::optional<uint64_t> until_us);
  explicit Scheduler(const Options& options)
      : Scheduler(options.keys, options.snapshots, options.until_us) {}

  // The next event if it is due by t_us; it is then taken.
  std::optional<Event> take_due(uint64_t t_us);
  // When the next event is due (never when none is left).
  uint64_t next_us() const;
  // When the next key is due, and whether one is left.
  uint64_t next_key_us() const;
  bool keys_left() const { return next_key_ < keys_.size(); }
  std::optional<uint64_t> until_us() const { return until_us_; }
  // The snapshots not taken yet, in time order.
  std::span<const Snapshot> snapshots_left() const {
    return std::span(snapshots_).subspan(next_snapshot_);
  }

 private:
  std::vector<ScriptedKey> keys_;
  std::vector<Snapshot> snapshots_;
  std::optional<uint64_t> until_us_;
  size_t next_key_ = 0;
  size_t next_snapshot_ = 0;
  bool until_taken_ = false;
};

}  // namespace frontend
