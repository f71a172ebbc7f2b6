// A video of the run, written as the run goes: the screen's pictures at 4:3 in a fixed frame size
// (scaled as the window's sharp filter does, with black bars where the frame is not 4:3) and
// everything heard.
//
// Two kinds, chosen by the file's extension:
//   .mkv  the lossless master: every refresh of the screen at its own 70.086 Hz (an exact
//         rational rate), FFV1 pictures in RGB and FLAC sound, so a frame-by-frame study loses
//         nothing;
//   .mp4  the upload cut: H.264 (yuv420p) and AAC at a common frame rate (60 by default), each
//         frame the picture that was on the screen at its instant, never a blend of two.
//
// The pictures are scaled and (for the master) coded on worker threads, several frames at once
// (the master's few, for its encoders' memory, each frame's slices on all the coding threads);
// the file itself is written on the caller's thread, in order. The caller is never real time:
// a headless run, or the headless replay that the window starts once a capture ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "frontend/common/output_file.h"
#include "platform/mixer.h"
#include "platform/render.h"

namespace frontend {

enum class VideoKind { master, upload };

// The master's rate: the screen's refresh, 70.086 Hz, as a fraction.
constexpr uint32_t refresh_rate_num = 35043;
constexpr uint32_t refresh_rate_den = 500;
static_assert(static_cast<double>(refresh_rate_num) / refresh_rate_den ==
              platform::render::refresh_hz);

struct VideoSettings {
  std::filesystem::path file;
  VideoKind kind = VideoKind::master;
  int width = 1440;  // the frame, in square pixels
  int height = 1080;
  uint32_t fps_num = 60;  // the upload cut's rate as a fraction; the master's is the refresh
  uint32_t fps_den = 1;
  uint32_t sound_rate_hz =
      platform::mixer::default_rate_hz;  // mono 16-bit, as the mixer makes them
  unsigned threads = 0;  // coding threads; 0: one for each of the machine's cores, up to 16
  // Where the video begins on the run's clock: the master's first frame is the first refresh
  // that begins then or after, the cut's first frame stands at it. The sound's sample 0 is the
  // first frame's instant (start_instant_us).
  uint64_t start_us = 0;
  // What becomes of a file at its name when the video is done (see output_file.h): the file is
  // written under a temporary name beside it and takes its name only once finished.
  Existing existing = Existing::replace;
};

constexpr int video_default_width = 1440;
constexpr int video_default_height = 1080;
constexpr uint32_t upload_default_fps = 60;

// The kind a file's extension asks for (.mkv or .mp4, in any case); false for any other.
bool video_kind_of(const std::filesystem::path& file, VideoKind& kind);

// Whether this build can write the kind: its encoders and container are there. When not, why
// says what is missing and how to get it.
bool video_supported(VideoKind kind, std::string& why);

class VideoWriter {
 public:
  VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();  // an open file is closed as by close()

  // Creates the file and starts its encoders; false (and error() says why) when it cannot.
  bool open(const VideoSettings& settings);
  bool is_open() const;

  // The file's next frame: its instant on the run's clock, and the refresh of the screen that
  // shows then (counted from 0, as frame_at), whose picture it takes.
  uint64_t next_instant_us() const;
  uint64_t next_refresh() const;
  // The first frame's instant on the run's clock, where the sound's sample 0 stands.
  uint64_t start_instant_us() const;
  // The next frame's picture: that refresh's, as render::capture made it when the refresh began.
  void picture(const platform::render::Frame& frame);
  void picture(platform::render::Frame&& frame);
  // Samples heard, continuing those given before; sample 0 stands at start_instant_us.
  void sound(std::span<const int16_t> samples);

  // Codes what is left and finishes the file so that it is valid, and it takes its name; false
  // if anything failed on the way (error() says what), and then nothing is kept of it (a device
  // or FIFO written in place keeps what reached it). A video that ended before its first frame
  // fails too: no file is left of it.
  bool close();
  // Ends the video without keeping anything of it (a device or FIFO written in place keeps what
  // reached it).
  void discard();
  // Whether writing has failed; the file is then not written further.
  bool failed() const;
  const std::string& error() const;
  // Frames handed to the file so far.
  uint64_t frames() const;
  // The file's name: as given, or once closed, the one it took (another olf-NNNN name with
  // Existing::renumber when the given one was taken meanwhile).
  const std::filesystem::path& file() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace frontend
