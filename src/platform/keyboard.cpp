#include "platform/keyboard.h"

#include <array>

namespace platform::keyboard {
namespace {

// A ring of 16 slots of which 15 can be full, as the BIOS's 32-byte buffer.
std::array<Key, buffer_keys + 1> ring{};
int head = 0;
int tail = 0;

}  // namespace

void reset() { head = tail = 0; }

bool push(Key key) {
  const int next = (tail + 1) % static_cast<int>(ring.size());
  if (next == head) return false;
  ring[tail] = key;
  tail = next;
  return true;
}

bool empty() { return head == tail; }

int count() {
  return (tail - head + static_cast<int>(ring.size())) % static_cast<int>(ring.size());
}

std::optional<Key> pop() {
  if (empty()) return std::nullopt;
  const Key k = ring[head];
  head = (head + 1) % static_cast<int>(ring.size());
  return k;
}

}  // namespace platform::keyboard
