#include "platform/keyboard.h"

#include <array>

namespace platform::keyboard {
namespace {

// A ring of 16 slots of which 15 can be full, as the BIOS's 32-byte buffer.
std::array<Key, buffer_keys + 1> ring{};
size_t head = 0;
size_t tail = 0;

}  // namespace

void reset() { head = tail = 0; }

bool push(Key key) {
  const size_t next = (tail + 1) % ring.size();
  if (next == head) return false;
  ring[tail] = key;
  tail = next;
  return true;
}

bool empty() { return head == tail; }

int count() { return static_cast<int>((tail + ring.size() - head) % ring.size()); }

std::optional<Key> pop() {
  if (empty()) return std::nullopt;
  const Key k = ring[head];
  head = (head + 1) % ring.size();
  return k;
}

Key waiting(int i) { return ring[(head + static_cast<size_t>(i)) % ring.size()]; }

}  // namespace platform::keyboard
