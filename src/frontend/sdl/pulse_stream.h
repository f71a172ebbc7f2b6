// A playback stream on the sound server itself, where one answers (PulseAudio, or PipeWire's
// server for its clients): a short queue that the server refills in small steps, asked for with
// the server's own buffer attributes, which SDL's device does not let a program choose. The
// server's thread asks for samples through fill, as an SDL device's callback does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sdl_frontend {

class PulseStream {
 public:
  // Fills bytes of the stream's interleaved 16-bit samples.
  using Fill = void (*)(void* user, uint8_t* stream, int bytes);
  // What is asked of the server: it holds about target_us of sound in all and asks for more
  // each time refill_us of it has been played. Measured against a general PC emulator side by
  // side (its processor time and its sound server's): 30/10 ms costs the server 2.5 % of a core
  // with the beep 35 ms behind its picture; 24/8 ms 3.0-3.4 % and 30 ms; 20/5 ms 3.8-4.1 % and
  // 25 ms; SDL's own device at 1024 samples 3.8-4.3 %, at 512 6.3 %.
  static constexpr uint32_t target_us = 30000;
  static constexpr uint32_t refill_us = 10000;

  PulseStream();
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Connects (never starting a server) and opens a stream, stopped, at the rate and with the
  // channels (one or two) the server mixes at; false, with why, where no server answers.
  bool open(const char* name, Fill fill, void* user, std::string& error);
  void close();
  bool is_open() const;
  uint32_t rate() const;
  int channels() const;
  // The samples the server asks for at a time, about.
  uint32_t request_samples() const;
  // Lets the stream play: fill is called from here on, on the server's thread.
  void run();
  // While locked, fill is not running and will not run.
  void lock();
  void unlock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sdl_frontend
