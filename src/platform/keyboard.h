// The BIOS keyboard buffer: 15 keys, first in, first out.
//
// Each entry is the character code and the scan code of one key; extended keys have
// character code 0.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::keyboard {

constexpr int buffer_keys = 15;

struct Key {
  uint8_t ascii = 0;
  uint8_t scan = 0;
  friend bool operator==(Key, Key) = default;
};

void reset();
// Puts a key at the end of the buffer; a full buffer drops it (and returns false), as the BIOS
// does.
bool push(Key key);
bool empty();
int count();
std::optional<Key> pop();
// The i-th key waiting, 0 the oldest (the next pop), for 0 <= i < count(); the buffer stays as it
// is.
Key waiting(int i);

}  // namespace platform::keyboard
