// A 16-bit PCM WAV file written as the sound is made, its sizes filled in when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace frontend {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file; false (and error() says why) when it cannot be written.
  bool open(const std::filesystem::path& file, uint32_t rate_hz, uint16_t channels = 1);
  bool is_open() const { return file_ != nullptr; }
  void append(std::span<const int16_t> samples);
  // Writes the sizes into the header and closes the file; false if anything failed on the way.
  bool close();
  const std::string& error() const { return error_; }
  uint64_t samples_written() const { return samples_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  uint16_t channels_ = 1;
  uint64_t samples_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace frontend
