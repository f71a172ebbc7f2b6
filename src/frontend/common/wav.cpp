#include "frontend/common/wav.h"

#include <array>
#include <cerrno>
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
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, header_bytes> header(uint32_t rate, uint16_t channels, uint32_t data_bytes) {
  std::array<uint8_t, header_bytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], 1);  // PCM
  put16(&h[22], channels);
  put32(&h[24], rate);
  put32(&h[28], rate * channels * 2);
  put16(&h[32], static_cast<uint16_t>(channels * 2));
  put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data_bytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::filesystem::path& file, uint32_t rate_hz, uint16_t channels) {
  close();
  path_ = file;
  channels_ = channels == 0 ? 1 : channels;
  samples_ = 0;
  failed_ = false;
  error_.clear();
  file_ = std::fopen(file.c_str(), "wb");
  if (file_ == nullptr) {
    error_ = std::strerror(errno);
    return false;
  }
  const auto h = header(rate_hz, channels_, 0);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
    error_ = std::strerror(errno);
    failed_ = true;
  }
  return !failed_;
}

void WavWriter::append(std::span<const int16_t> samples) {
  if (file_ == nullptr || failed_ || samples.empty()) return;
  const uint64_t room = max_data_bytes / 2 - samples_;
  if (samples.size() > room) samples = samples.first(static_cast<size_t>(room));
  // Little-endian on disk whatever the host's byte order.
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    error_ = std::strerror(errno);
    failed_ = true;
    return;
  }
  samples_ += samples.size();
}

bool WavWriter::close() {
  if (file_ == nullptr) return !failed_;
  // Whole frames only: a stereo file never ends in half a frame.
  const uint64_t frames = samples_ / channels_;
  const auto data_bytes = static_cast<uint32_t>(frames * channels_ * 2);
  std::FILE* f = file_;
  file_ = nullptr;
  // Rewrite the two size fields in place.
  std::array<uint8_t, 4> riff{}, data{};
  put32(riff.data(), 36 + data_bytes);
  put32(data.data(), data_bytes);
  if (std::fseek(f, 4, SEEK_SET) != 0 || std::fwrite(riff.data(), 1, 4, f) != 4 ||
      std::fseek(f, 40, SEEK_SET) != 0 || std::fwrite(data.data(), 1, 4, f) != 4) {
    if (error_.empty()) error_ = std::strerror(errno);
    failed_ = true;
  }
  if (std::fclose(f) != 0) {
    if (error_.empty()) error_ = std::strerror(errno);
    failed_ = true;
  }
  return !failed_;
}

}  // namespace frontend
