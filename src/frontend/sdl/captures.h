// What the window writes to files, on the program's clock: --wav and --snapshot, the
// screenshots (Ctrl+F5, PrtSc), the sound capture (Ctrl+F6), --video and the video capture
// (Ctrl+F7), each key's file under the first free olf-NNNN name in the current folder (never
// over a file that took the name meanwhile), its name printed on stdout.
//
// The host hands it what is made, in order; it never calls back. A pause adds nothing to the
// captures: they follow the program's clock, which stands still then. A video is not coded here
// at all: its start and end on the program's clock and the keys the program was given are noted,
// and once it ends its file is written from an exact replay of the session (video_replay.h),
// while the window goes on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/snapshot.h"
#include "frontend/common/video.h"
#include "frontend/common/wav.h"
#include "frontend/sdl/video_replay.h"

namespace sdl_frontend {

class Captures {
 public:
  // run_wav: the --wav file, opened by the caller (or none); it is appended to and closed here.
  // replays: where the ended videos go to be written.
  Captures(frontend::WavWriter* run_wav, VideoReplays& replays)
      : run_wav_(run_wav), replays_(replays) {}
  ~Captures();
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;

  // --video: the run from start_us on; false (and why on stderr) when it cannot be written.
  bool start_run_video(const frontend::VideoSettings& settings, uint64_t start_us);

  // --snapshot: the screen at refresh frame_number into file, and as shown at that size when
  // one is given (a failure counts).
  void snapshot(const std::filesystem::path& file, uint64_t frame_number,
                frontend::ShownSize shown);
  // Ctrl+F5: the screen at now_us into the first free olf-NNNN.png; with shown (Shift+Ctrl+F5)
  // as the window shows it, in square pixels of that size.
  void screenshot(uint64_t now_us, frontend::ShownSize shown = {});
  // Ctrl+F6: what is heard from now_us on into the first free olf-NNNN.wav; again, it ends.
  void toggle_sound(uint64_t now_us);
  // Ctrl+F7: the video from now_us on into the first free olf-NNNN.mkv (none that a video still
  // to be written has taken); again, it ends.
  void toggle_video(uint64_t now_us);
  // Whether a sound capture, a video or a key recording is being made (the title says so).
  bool recording() const;

  // The sound made, continuing what was made before, into every file that takes it.
  void heard(std::span<const int16_t> samples);
  // Whether anything takes the sound the run makes from now on.
  bool takes_sound() const;
  // A key given to the program at its time (typed, or from --keys): into --record and Ctrl+F9's
  // file, and the session that the videos are made again from.
  void typed(const frontend::ScriptedKey& key);
  // --record: every key typed into file, as a key script; false (and why on stderr) when it
  // cannot be written.
  bool start_run_record(const std::filesystem::path& file);
  // Ctrl+F9: the keys typed from now_us on into the first free olf-NNNN.keys; again, it ends.
  void toggle_record(uint64_t now_us);

  // The end of the run at now_us: every file finished, the videos still going handed on to be
  // written.
  void finish(uint64_t now_us);
  // Pictures, sound or --video that could not be written: the run's exit code is then 1.
  int failures() const { return failures_; }

 private:
  // A video being captured: its file and settings, and where it began on the program's clock.
  struct Video {
    frontend::VideoSettings settings;
    bool on = false;
    bool counts = false;  // a failure makes the run's exit code 1 (--video)
  };
  // A key script being written as the keys are typed, each line on disk at once.
  struct Record {
    std::FILE* file = nullptr;
    std::filesystem::path path;
    bool failed = false;
    bool counts = false;  // a failure makes the run's exit code 1 (--record)
  };
  bool start_record(Record& r, const std::filesystem::path& path, bool new_only);
  void end_record(Record& r);
  void start_video(Video& v, const frontend::VideoSettings& settings, uint64_t start_us);
  // Ends a video at end_us (with_run: with the run): its file is written from a replay.
  void end_video(Video& v, uint64_t end_us, bool with_run);
  void end_sound();
  // What a capture says on stderr as it begins or ends, with the program's time.
  static void say(const std::filesystem::path& file, const char* what, uint64_t now_us);

  frontend::WavWriter* run_wav_;
  std::unique_ptr<frontend::WavWriter> sound_;  // Ctrl+F6
  std::filesystem::path sound_file_;
  Video run_video_;    // --video
  Video key_video_;    // Ctrl+F7
  Record run_record_;  // --record
  Record key_record_;  // Ctrl+F9
  VideoReplays& replays_;
  std::vector<frontend::ScriptedKey> given_;  // every key the program was given, in order
  int failures_ = 0;
};

}  // namespace sdl_frontend
