// A playback stream on the sound server itself, where one answers (PulseAudio, or PipeWire's
// server for its clients), that the program's thread writes to as it makes the sound, and that
// only that thread touches (the connection has no thread of its own): what is
// heard is then only the server's cushion behind the program's clock, where a stream that the
// server asks for sound adds its own queue to the program's. The server's
// buffer attributes, which SDL's device does not let a program choose, are set for it: it plays
// once it holds the cushion (and again so after running dry) and hands its mixer blocks of sink_us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sdl_frontend {

class PulseStream {
 public:
  // What the server holds before it plays: the program's thread writes at every wake-up, at
  // most a refresh and a wait's slack apart (18 ms), and the server's mixer takes sink_us ahead.
  static constexpr uint32_t default_cushion_us = 8000;
  static constexpr uint32_t sink_us = 5000;
  // The server says it wants more only after this much has played: the program writes on its
  // own rhythm and needs no asking, so the server seldom sends it a request.
  static constexpr uint32_t ask_us = 50000;
  // How often the server is asked where it stands in playing.
  static constexpr uint64_t timing_update_us = 500000;

  PulseStream();
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Connects (never starting a server) and opens a stream, stopped, at the rate and with the
  // channels (one or two) the server mixes at; false, with why, where no server answers.
  bool open(const char* name, std::string& error);
  void close();
  bool is_open() const;
  uint32_t rate() const;
  int channels() const;
  // The cushion the stream was opened with.
  uint32_t cushion_us() const;
  // Lets the stream play, and waits until the server plays it; false if it has not within
  // timeout_ms (it plays on, but the program does not wait for it).
  bool run(uint32_t timeout_ms);
  // Interleaved 16-bit samples, after what was written before.
  void write(const int16_t* samples, size_t count);
  // What the server holds and has not played goes; it plays again once it holds the cushion.
  void flush();
  // What the server held (its queue and its mixer's, the time from then until the last sample
  // written then is heard) when it last said, once for each time it says: it is asked every
  // timing_update_us, and answers on its own time. None meanwhile.
  std::optional<uint64_t> held_us();
  // How often the stream ran dry (the program's thread fell behind).
  uint64_t underflows() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sdl_frontend
