/*
 * Merges sorted keys, snapshots and an optional stop into one stream of events, consumed through
 * two indices and a flag. next_us finds the earliest time left; take_due hands out one event of
 * that time and moves past it. Callers repeat take_due until it returns nullopt.
 */
#include "frontend/common/scheduler.h"

#include <algorithm>

namespace frontend {

Scheduler::Scheduler(std::span<const ScriptedKey> keys, std::span<const Snapshot> snapshots,
                     std::optional<uint64_t> until_us)
    : keys_(keys.begin(), keys.end()),
      snapshots_(snapshots.begin(), snapshots.end()),
      until_us_(until_us) {
  // Time order; events of the same time keep the order they were given in.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.t_us < b.t_us; });
  std::stable_sort(snapshots_.begin(), snapshots_.end(),
                   [](const Snapshot& a, const Snapshot& b) { return a.t_us < b.t_us; });
}

uint64_t Scheduler::next_key_us() const { return keys_left() ? keys_[next_key_].t_us : never; }

uint64_t Scheduler::next_us() const {
  const uint64_t t_snapshot =
      next_snapshot_ < snapshots_.size() ? snapshots_[next_snapshot_].t_us : never;
  const uint64_t t_until = until_us_ && !until_taken_ ? *until_us_ : never;
  return std::min({next_key_us(), t_snapshot, t_until});
}

std::optional<Scheduler::Event> Scheduler::take_due(uint64_t t_us) {
  const uint64_t t = next_us();
  // Without the test for never, an empty script asked with t_us at never would fall through to a
  // stop event.
  if (t == never || t > t_us) return std::nullopt;
  if (next_key_us() == t) {
    const ScriptedKey& k = keys_[next_key_++];
    // The pointer leads into keys_, which no method changes after construction.
    return Event{Kind::key, t, &k, nullptr};
  }
  if (next_snapshot_ < snapshots_.size() && snapshots_[next_snapshot_].t_us == t) {
    const Snapshot& s = snapshots_[next_snapshot_++];
    return Event{Kind::snapshot, t, nullptr, &s};
  }
  until_taken_ = true;
  return Event{Kind::until, t, nullptr, nullptr};
}

}  // namespace frontend
