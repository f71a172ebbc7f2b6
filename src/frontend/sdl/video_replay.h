// The window's videos (--video, Ctrl+F7), written once their capture has ended, from an exact
// replay of the session: the window's run is the program's exact run of the keys it was given,
// so olf starts itself headless on those keys, with the capture's start and end on the program's
// clock, and that run codes the video while the window goes on. The window itself codes nothing:
// a capture costs it no more than noting the keys.
//
// The replays are made one at a time, in the order their captures ended, each by a process of
// its own at the lowest priority (nice 19, SCHED_IDLE), so that they take only what the machine
// leaves over; each file is written under a temporary name and takes its own only once whole,
// never over a file that took that name meanwhile. A replay that is given up (the window's run
// interrupted while it waits for them, or its end) leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/options.h"

namespace sdl_frontend {

// A capture that has ended, to be written.
struct EndedCapture {
  // The file, kind and size; start_us: where the capture began on the program's clock (its
  // first frame the first refresh that begins then or after); sound_rate_hz: the window's.
  frontend::VideoSettings settings;
  uint64_t end_us = 0;  // where it ended: its frames are the refreshes that began before then
  // It ended with the run (--video, or a capture still going then): its sound runs on to the
  // run's end, as the mixer finishes it; else the sound is what was made before end_us.
  bool with_run = false;
  std::vector<frontend::ScriptedKey> keys;  // every key the program was given up to end_us
  bool counts = false;                      // a failure makes the run's exit code 1 (--video)
  std::chrono::steady_clock::time_point ended_at{};  // when it ended, in real time
};

// The command line of olf that writes the capture (the program's own options: its data, sound
// card, volumes and sound filter; the keys on its standard input).
std::vector<std::string> replay_arguments(const frontend::Options& options,
                                          const EndedCapture& capture, pid_t window);

class VideoReplays {
 public:
  // options: the run's own, as given (the data, the machine, its sound).
  explicit VideoReplays(const frontend::Options& options) : options_(options) {}
  // Whatever is still to be written is given up (nothing of it is kept).
  ~VideoReplays();
  VideoReplays(const VideoReplays&) = delete;
  VideoReplays& operator=(const VideoReplays&) = delete;

  // Written after those before it; what becomes of it is said on stderr.
  void add(EndedCapture capture);
  // Whether a video is still to be written under this name (a new capture takes another).
  bool pending(const std::filesystem::path& file) const;
  // Waits until every video is written, its progress on stderr; a SIGINT, SIGTERM or SIGHUP
  // meanwhile gives up what is left (nothing of it is kept). The number of videos that count
  // (--video) and were not written.
  int wait();
  // The signal that gave up the videos in wait(), 0 if none did.
  int interrupted_by() const { return interrupted_by_; }

 private:
  void work();
  // Writes one: false when it could not be written (or was given up).
  bool write(const EndedCapture& capture);
  void give_up();

  const frontend::Options& options_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<EndedCapture> queue_;       // the one being written first
  bool stopping_ = false;                // no more are written
  bool writing_ = false;                 // the first is being written
  pid_t writer_ = 0;                     // the process writing the first, while there is one
  std::atomic<uint64_t> reached_us_{0};  // how far its replay has come on the program's clock
  int failures_ = 0;                     // of those that count
  int interrupted_by_ = 0;
  std::thread worker_;
};

}  // namespace sdl_frontend
