// A single-producer, single-consumer ring of samples: the program's thread writes what it has
// mixed, the audio device's callback reads. Neither side locks or allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace sdl_frontend {

class AudioRing {
 public:
  // capacity is rounded up to a power of two.
  explicit AudioRing(size_t capacity) {
    size_t c = 1;
    while (c < capacity) c <<= 1;
    mask_ = c - 1;
    buffer_ = std::make_unique<int16_t[]>(c);
  }

  size_t capacity() const { return mask_ + 1; }
  // Samples waiting; exact for either side about its own index.
  size_t size() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }

  // Producer: appends as many samples as fit; returns how many did.
  size_t write(std::span<const int16_t> samples) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t r = read_.load(std::memory_order_acquire);
    const size_t n = std::min(samples.size(), capacity() - (w - r));
    for (size_t i = 0; i < n; ++i) buffer_[(w + i) & mask_] = samples[i];
    write_.store(w + n, std::memory_order_release);
    return n;
  }

  // Consumer: takes up to out.size() samples; returns how many it took.
  size_t read(std::span<int16_t> out) {
    const size_t r = read_.load(std::memory_order_relaxed);
    const size_t w = write_.load(std::memory_order_acquire);
    const size_t n = std::min(out.size(), w - r);
    for (size_t i = 0; i < n; ++i) out[i] = buffer_[(r + i) & mask_];
    read_.store(r + n, std::memory_order_release);
    return n;
  }

  // Consumer: drops the oldest samples so that at most keep remain.
  size_t trim_to(size_t keep) {
    const size_t r = read_.load(std::memory_order_relaxed);
    const size_t w = write_.load(std::memory_order_acquire);
    if (w - r <= keep) return 0;
    const size_t drop = w - r - keep;
    read_.store(r + drop, std::memory_order_release);
    return drop;
  }

 private:
  std::unique_ptr<int16_t[]> buffer_;
  size_t mask_ = 0;
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace sdl_frontend
