// A 16-bit PCM WAV file written as the sound is made.
//
// The header always tells the truth about what is on disk: its sizes are rewritten every time a
// stretch of sound has reached the file, so a run that is killed leaves a file that plays up to
// about the last second. Only bytes the system took count: when the disk is full, the file keeps
// what fitted, with a header that says so, and error() says what happened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace frontend {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file; false (and error() says why) when it cannot be written. A new_only file
  // is never one that exists already: then open fails and name_taken() says so.
  bool open(const std::filesystem::path& file, uint32_t rate_hz, uint16_t channels = 1,
            bool new_only = false);
  bool name_taken() const { return name_taken_; }
  bool is_open() const { return fd_ >= 0; }
  // Whether more samples would reach the file: open, not failed and not at the format's limit.
  bool takes_more() const { return fd_ >= 0 && !failed_ && !full_; }
  // Takes samples; past the format's 4 GB the file stops growing (said once on stderr).
  void append(std::span<const int16_t> samples);
  // Writes what is left and the final sizes and closes the file; false if anything failed on the
  // way (error() says what; the file then holds, validly, what reached it).
  bool close();
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }
  // Samples that have reached the file.
  uint64_t samples_written() const { return disk_bytes_ / 2; }

  // How much sound is gathered before it is written and the header brought up to date.
  static constexpr size_t flush_bytes = 96000;  // a second of 48 kHz mono

 private:
  void flush();
  void write_sizes();
  void fail(const std::string& what);

  int fd_ = -1;
  std::filesystem::path path_;
  uint16_t channels_ = 1;
  uint64_t disk_bytes_ = 0;   // data bytes on disk
  uint64_t taken_bytes_ = 0;  // data bytes taken, on disk or waiting in buffer_
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
  bool full_ = false;
  bool name_taken_ = false;
  std::string error_;
};

}  // namespace frontend
