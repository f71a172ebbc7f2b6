// What the window writes to files, on the program's clock: --wav and --snapshot, the
// screenshots (Ctrl+F5, PrtSc), the sound capture (Ctrl+F6), --video and the video capture
// (Ctrl+F7), each key's file under the first free olf-NNNN name in the current folder (never
// over a file that took the name meanwhile), its name printed on stdout.
//
// The host hands it what is made, in order, and asks it to take pictures when their time has
// come; it never calls back. A pause adds nothing to the captures: they follow the program's
// clock, which stands still then. Videos are coded off the real-time thread and an ended one is
// finished on a thread of its own, so that nothing here makes the window wait.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/snapshot.h"
#include "frontend/common/video.h"
#include "frontend/common/wav.h"
#include "platform/render.h"

namespace sdl_frontend {

class Captures {
 public:
  // run_wav: the --wav file, opened by the caller (or none); it is appended to and closed here.
  explicit Captures(frontend::WavWriter* run_wav) : run_wav_(run_wav) {}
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
  // Ctrl+F7: the video from now_us on into the first free olf-NNNN.mkv; again, it ends.
  void toggle_video(uint64_t now_us);
  // Whether a sound capture, a video or a key recording is being made (the title says so).
  bool recording() const;

  // The sound made, continuing what was made before, into every file that takes it.
  void heard(std::span<const int16_t> samples);
  // Whether anything takes the sound the run makes from now on.
  bool takes_sound() const;
  // The videos' frames whose instants come before t_us. Each takes the picture of the refresh
  // on the screen then, as the screen stood when that refresh began (the program's state at the
  // first step past its start), exactly as a headless run takes it.
  void frames_before(uint64_t t_us);
  // A key given to the program at its time (typed, or from --keys): into --record and Ctrl+F9's
  // file.
  void typed(const frontend::ScriptedKey& key);
  // --record: every key typed into file, as a key script; false (and why on stderr) when it
  // cannot be written.
  bool start_run_record(const std::filesystem::path& file);
  // Ctrl+F9: the keys typed from now_us on into the first free olf-NNNN.keys; again, it ends.
  void toggle_record(uint64_t now_us);
  // The run made up to here was let go unheard (the run ahead to --from): the videos' sound
  // goes on from the sound made next.
  void sound_restarts();

  // The end of the run: every file finished (the videos here, so that their failure counts).
  void finish();
  // Pictures, sound or --video that could not be written: the run's exit code is then 1.
  int failures() const { return failures_; }

 private:
  // A video on the program's clock, and where its sound stands in the run's.
  struct Video {
    std::unique_ptr<frontend::VideoWriter> writer;
    std::filesystem::path file;
    uint64_t sound_from = 0;          // the run's sample that is the video's sound's sample 0
    uint64_t sound_next = 0;          // the run's sample that the next piece heard begins with
    bool sound_begun = false;         // the video has had sound
    bool counts = false;              // a failure makes the run's exit code 1 (--video)
    platform::render::Frame picture;  // the refresh the next frames show
    uint64_t picture_refresh = UINT64_MAX;  // which refresh picture holds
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
  bool start_video(Video& v, frontend::VideoSettings settings, uint64_t start_us);
  void video_sound(Video& v, std::span<const int16_t> samples);
  void check_video(Video& v);
  // Ends a video: its file is finished on a thread of its own, the run goes on.
  void end_video(Video& v);
  void end_sound();
  // What a capture says on stderr as it begins or ends, with the program's time.
  static void say(const std::filesystem::path& file, const char* what, uint64_t now_us);

  frontend::WavWriter* run_wav_;
  std::unique_ptr<frontend::WavWriter> sound_;  // Ctrl+F6
  std::filesystem::path sound_file_;
  Video run_video_;                   // --video
  Video key_video_;                   // Ctrl+F7
  Record run_record_;                 // --record
  Record key_record_;                 // Ctrl+F9
  std::vector<std::thread> closing_;  // videos being finished
  int failures_ = 0;
};

}  // namespace sdl_frontend
