/*
 * Samples gather in memory as little-endian bytes and reach the file in stretches, after each of
 * which the header's sizes are patched in place. Every write names its own offset, so patching the
 * header never disturbs where the next data goes. The first failure is kept until the next open:
 * later samples are then ignored, and close reports it. Closing also writes the last, shorter
 * stretch, and the destructor does the same for a writer left open.
 */
#include "frontend/common/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace frontend {

namespace {

constexpr uint32_t header_bytes = 44;
// The data chunk's size field is 32 bits: a longer recording stops growing there.
constexpr uint64_t max_data_bytes = 0xFFFFFFFFull - header_bytes;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Shifting puts the lowest byte first on any host: 0x0000AC44 becomes 44 AC 00 00.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, header_bytes> header(uint32_t rate, uint16_t channels, uint32_t data_bytes) {
  std::array<uint8_t, header_bytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], 1);  // PCM
  put16(&h[22], channels);
  put32(&h[24], rate);
  // Bytes per second: 48000 Hz in stereo gives 192000.
  put32(&h[28], rate * channels * 2);
  put16(&h[32], static_cast<uint16_t>(channels * 2));
  put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data_bytes);
  return h;
}

// Writes all of count bytes at offset; done (if given) tells how many reached the file.
bool write_all(int fd, const uint8_t* bytes, size_t count, uint64_t offset,
               size_t* done = nullptr) {
  size_t written = 0;
  while (written < count) {
    const ssize_t n =
        ::pwrite(fd, bytes + written, count - written, static_cast<off_t>(offset + written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, yet callers build their message from it.
      if (n == 0) errno = ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (done) *done = written;
  return written == count;
}

}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::filesystem::path& file, uint32_t rate_hz, uint16_t channels,
                     bool new_only) {
  close();
  path_ = file;
  // Frame sizes are divisors later, so zero channels must not get through.
  channels_ = channels == 0 ? 1 : channels;
  disk_bytes_ = taken_bytes_ = 0;
  buffer_.clear();
  failed_ = full_ = name_taken_ = false;
  error_.clear();
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (new_only ? O_EXCL : O_TRUNC), 0644);
  if (fd_ < 0) {
    name_taken_ = new_only && errno == EEXIST;
    error_ = std::strerror(errno);
    return false;
  }
  // Sizes of zero make the file valid before any sound arrives.
  const auto h = header(rate_hz, channels_, 0);
  if (!write_all(fd_, h.data(), h.size(), 0)) fail(std::strerror(errno));
  return !failed_;
}

void WavWriter::append(std::span<const int16_t> samples) {
  if (fd_ < 0 || failed_ || full_ || samples.empty()) return;
  // Counts waiting bytes too, so the 32-bit sizes cannot overflow once the buffer is flushed.
  const uint64_t room = (max_data_bytes - taken_bytes_) / 2;
  if (samples.size() > room) {
    samples = samples.first(static_cast<size_t>(room));
    full_ = true;
    std::fprintf(stderr, "olf: %s has reached the 4 GB a WAV file can hold; it ends there\n",
                 path_.c_str());
  }
  // Little-endian on disk whatever the host's byte order.
  const size_t at = buffer_.size();
  buffer_.resize(at + samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    put16(&buffer_[at + 2 * i], static_cast<uint16_t>(samples[i]));
  taken_bytes_ += samples.size() * 2;
  if (buffer_.size() >= flush_bytes) flush();
}

void WavWriter::flush() {
  if (fd_ < 0 || failed_ || buffer_.empty()) return;
  size_t done = 0;
  const bool ok = write_all(fd_, buffer_.data(), buffer_.size(), header_bytes + disk_bytes_, &done);
  // A partial write counts as well, so the sizes written by fail cover what fitted.
  disk_bytes_ += done;
  buffer_.clear();
  if (!ok) {
    fail(std::strerror(errno));
    return;
  }
  write_sizes();
}

void WavWriter::write_sizes() {
  // Whole frames only: a stereo file never ends in half a frame.
  const uint64_t frames = disk_bytes_ / (2u * channels_);
  const auto data_bytes = static_cast<uint32_t>(frames * channels_ * 2);
  std::array<uint8_t, 4> riff{}, data{};
  put32(riff.data(), 36 + data_bytes);
  put32(data.data(), data_bytes);
  if (!write_all(fd_, riff.data(), 4, 4) || !write_all(fd_, data.data(), 4, 40))
    fail(std::strerror(errno));
}

// Keeps the first message only. The sizes are written here directly, with results ignored, because
// write_sizes would call back into this method on an error.
void WavWriter::fail(const std::string& what) {
  if (error_.empty()) error_ = what;
  failed_ = true;
  // Whatever reached the file stays playable: its header says how much that is.
  if (fd_ >= 0) {
    std::array<uint8_t, 4> riff{}, data{};
    const uint64_t frames = disk_bytes_ / (2u * channels_);
    const auto data_bytes = static_cast<uint32_t>(frames * channels_ * 2);
    put32(riff.data(), 36 + data_bytes);
    put32(data.data(), data_bytes);
    write_all(fd_, riff.data(), 4, 4);
    write_all(fd_, data.data(), 4, 40);
  }
}

bool WavWriter::close() {
  if (fd_ < 0) return !failed_;
  flush();
  if (!failed_) write_sizes();
  if (::close(fd_) != 0 && !failed_) fail(std::strerror(errno));
  // A second close now returns early, so the sample count is added to the message once.
  fd_ = -1;
  if (failed_)
    error_ += "; the file holds the first " + std::to_string(disk_bytes_ / 2) + " samples";
  return !failed_;
}

}  // namespace frontend
