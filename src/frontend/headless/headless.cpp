#include "frontend/headless/headless.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/common/frame_clock.h"
#include "frontend/common/interrupt.h"
#include "frontend/common/script.h"
#include "frontend/common/scripted_clock.h"
#include "frontend/common/snapshot.h"
#include "frontend/common/video.h"
#include "frontend/common/wav.h"
#include "host/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mixer.h"
#include "platform/render.h"
#include "sequence/program.h"

namespace headless {
namespace {

platform::mixer::CardFilter card_filter(frontend::SoundFilter f) {
  return f == frontend::SoundFilter::authentic ? platform::mixer::CardFilter::authentic
                                               : platform::mixer::CardFilter::modern;
}
// A long capture's progress on a terminal: the time reached (of --until), how many frames a
// second of the machine's time makes, and the time left. Nothing when stderr is not a terminal.
// A replay for the window tells the window instead, on stdout: "at T_US" lines.
class Progress {
 public:
  Progress(std::optional<uint64_t> until_us, bool for_window)
      : shown_(for_window || isatty(STDERR_FILENO) == 1),
        for_window_(for_window),
        until_us_(until_us) {}

  void update(uint64_t t_us, uint64_t frames) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(250);
    if (for_window_) {
      std::printf("at %llu\n", static_cast<unsigned long long>(t_us));
      std::fflush(stdout);
      return;
    }
    const double wall = std::chrono::duration<double>(now - start_).count();
    const double fps = wall > 0 ? static_cast<double>(frames) / wall : 0.0;
    const double reached = static_cast<double>(t_us) / 1e6;
    char line[160];
    if (until_us_ && t_us > 0) {
      const double until = static_cast<double>(*until_us_) / 1e6;
      const double left = wall * (until - reached) / reached;
      std::snprintf(line, sizeof line, "olf: %.1f s of %.1f s, %.0f frames/s, %.0f s left", reached,
                    until, fps, std::max(0.0, left));
    } else {
      std::snprintf(line, sizeof line, "olf: %.1f s, %.0f frames/s", reached, fps);
    }
    std::fprintf(stderr, "\r%s\033[K", line);
    dirty_ = true;
  }

  // Clears the line, so that what the run says next stands alone.
  void clear() {
    if (!dirty_) return;
    std::fputs("\r\033[K", stderr);
    dirty_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  bool for_window_;
  bool dirty_ = false;
  std::optional<uint64_t> until_us_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point next_ = start_ + std::chrono::milliseconds(250);  // a first guess of speed
};

class VirtualHost final : public host::Host, frontend::ScriptedClock::Actions {
 public:
  explicit VirtualHost(const frontend::Options& o)
      : options_(o), clock_(o, *this), progress_(o.until_us, o.replay_for != 0) {}

  uint64_t now_us() override { return clock_.now_us(); }

  void advance_to(uint64_t t_us) override {
    // Everything scheduled up to t happens in time order, the video's refreshes before each.
    clock_.advance_to(t_us);
    // A video that ends before the run does takes nothing of the run past its end.
    const uint64_t now = std::min(clock_.now_us(), video_end_us());
    capture_refreshes_before(now);
    // The sound is brought up to the clock (--wav, --video), a piece at a time however long
    // the wait.
    if (taking_sound()) {
      platform::mixer::render_until(now, [this](std::span<const int16_t> s) {
        hear(s);
        return taking_sound();
      });
    } else {
      // Nobody listens (or the file takes no more): the speaker's changes and the card's
      // samples are let go rather than kept for the whole run.
      platform::mixer::let_go(now);
    }
    if (clock_.now_us() >= video_end_us() && video_.is_open()) end_video();
  }

  // --wav: everything heard, at the mixer's rate; false if the file cannot be written.
  bool open_wav(const std::filesystem::path& file) {
    reset_mixer();
    if (wav_.open(file, platform::mixer::rate_hz())) return true;
    std::fprintf(stderr, "olf: cannot write %s: %s\n", file.c_str(), wav_.error().c_str());
    return false;
  }

  // --video: the screen and the sound; false if the file cannot be written.
  bool open_video(frontend::VideoSettings settings) {
    if (!wav_.is_open()) reset_mixer();
    settings.sound_rate_hz = platform::mixer::rate_hz();
    if (video_.open(settings)) {
      // The video's sound begins with the run's first sample at or after its first frame.
      video_sound_from_ = (video_.start_instant_us() * settings.sound_rate_hz + 999999) / 1000000;
      return true;
    }
    std::fprintf(stderr, "olf: %s\n", video_.error().c_str());
    return false;
  }

  void poll(uint64_t cost_us) override { advance_to(clock_.now_us() + cost_us); }

  void wait_for_key(uint64_t cost_us) override {
    // Straight to the next scripted key rather than polling towards it; nobody else will type.
    clock_.wait_for_key(cost_us);
    advance_to(clock_.now_us());
  }

  void program_ended(int /*exit_code*/) override {
    ending_ = true;
    const uint64_t now = clock_.now_us();
    capture_refreshes_before(now);
    if (taking_sound()) {
      platform::mixer::finish(now, [this](std::span<const int16_t> s) {
        hear(s);
        return taking_sound();
      });
    }
    progress_.clear();
    if (options_.replay_for != 0 && frontend::interruption() != 0) {
      // Interrupted before its end: the replay's file is not the capture, and nothing is kept.
      video_.discard();
    } else if (video_.is_open()) {
      close_video();
    } else if (video_failed_) {
      ++failures_;
    }
    if (wav_.is_open()) {
      if (!wav_.close()) {
        std::fprintf(stderr, "olf: cannot write %s: %s\n", options_.wav->c_str(),
                     wav_.error().c_str());
        ++failures_;
      }
    }
    for (const auto& s : clock_.script().snapshots_left())
      std::fprintf(stderr, "olf: the program ended at %s s, before the snapshot at %s s\n",
                   frontend::seconds_text(now).c_str(), frontend::seconds_text(s.t_us).c_str());
  }

  int failures() const { return failures_; }

 private:
  void reach(uint64_t t_us) override { capture_refreshes_before(t_us); }

  void snapshot(const frontend::Snapshot& s, uint64_t t_us) override {
    std::string error;
    if (!frontend::write_snapshot(s.file, frontend::frame_at(t_us), error)) {
      std::fprintf(stderr, "olf: %s\n", error.c_str());
      ++failures_;
    }
    const frontend::ShownSize shown{options_.snapshot_width, options_.snapshot_height};
    if (shown.width > 0 && !frontend::write_shown(frontend::shown_file(s.file, shown),
                                                  frontend::frame_at(t_us), shown, error)) {
      std::fprintf(stderr, "olf: %s\n", error.c_str());
      ++failures_;
    }
  }

  [[noreturn]] void stop(const std::string& why, int code) override {
    progress_.clear();
    // A replay for the window ends where the window's run did: nothing to say of that.
    if (options_.replay_for == 0) std::fprintf(stderr, "olf: %s\n", why.c_str());
    throw platform::ProgramExit{code};
  }

  void reset_mixer() {
    platform::mixer::set_card_filter(card_filter(options_.sound_filter));
    platform::mixer::reset(
        options_.sound_rate_hz != 0 ? options_.sound_rate_hz : platform::mixer::default_rate_hz,
        options_.volumes);
  }

  uint64_t video_end_us() const { return options_.video_end_us.value_or(UINT64_MAX); }

  void close_video() {
    if (!video_.close()) {
      std::fprintf(stderr, "olf: %s\n", video_.error().c_str());
      ++failures_;
    } else if (options_.replay_for != 0) {
      std::printf("written %s\n", video_.file().c_str());
      std::fflush(stdout);
    }
  }

  // --video-end: the video is finished there, and the run ends with it.
  [[noreturn]] void end_video() {
    progress_.clear();
    close_video();
    throw platform::ProgramExit{0};
  }

  // Whether sound rendered now reaches anything: a WAV file that takes more, or the video.
  bool taking_sound() const { return wav_.takes_more() || video_.is_open(); }

  void hear(std::span<const int16_t> samples) {
    if (wav_.is_open()) wav_.append(samples);
    const uint64_t at = sound_at_;
    sound_at_ += samples.size();
    if (video_.is_open() && sound_at_ > video_sound_from_) {
      video_.sound(samples.subspan(at < video_sound_from_ ? video_sound_from_ - at : 0));
      check_video();
    }
  }

  // The video's frames whose instants come before t_us. Each takes the picture of the refresh
  // on the screen then, as the screen stood when that refresh began: the program's state at
  // the first yield point past its start.
  void capture_refreshes_before(uint64_t t_us) {
    if (!video_.is_open()) return;
    t_us = std::min(t_us, video_end_us());
    for (;;) {
      const uint64_t n = video_.next_refresh();
      if (frontend::frame_start_us(n) >= t_us) break;
      if (captured_refresh_ != n) {
        platform::render::capture(picture_, n);
        captured_refresh_ = n;
      }
      if (video_.next_instant_us() >= t_us) break;  // the refresh has begun, the frame is to come
      video_.picture(picture_);
      check_video();
    }
    progress_.update(t_us, video_.frames());
  }

  // A video that can no longer be written ends the run with its encoder's word.
  void check_video() {
    // At the end of the program the failure is said as the file is closed.
    if (!video_.failed() || video_failed_ || ending_) return;
    video_failed_ = true;
    std::string why = video_.error();
    video_.close();
    stop(why + "; the run stops here", 1);
  }

  const frontend::Options& options_;
  frontend::ScriptedClock clock_;
  int failures_ = 0;
  frontend::WavWriter wav_;
  frontend::VideoWriter video_;
  bool video_failed_ = false;
  bool ending_ = false;
  platform::render::Frame picture_;
  uint64_t captured_refresh_ = UINT64_MAX;  // the refresh that picture_ holds
  uint64_t sound_at_ = 0;          // the run's sample that the next piece heard begins with
  uint64_t video_sound_from_ = 0;  // the run's sample that is the video's sample 0
  Progress progress_;
};

// A replay for the window: it ends with the window (a window gone already is not waited for),
// and takes the machine only when nothing else wants it, unless OLF_VIDEO_PRIORITY=normal asks
// for a share like any program's (a machine that is never idle gives spare time to nobody).
bool give_way_to(int window) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != window) {
    std::fprintf(stderr, "olf: --replay-for: process %d is not the one that started this run\n",
                 window);
    return false;
  }
  if (const char* priority = std::getenv("OLF_VIDEO_PRIORITY");
      priority != nullptr && std::string_view(priority) == "normal")
    return true;
  setpriority(PRIO_PROCESS, 0, 19);
  const sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  return true;
}

}  // namespace

int run(const frontend::Options& options) {
  if (options.replay_for != 0 && !give_way_to(options.replay_for)) return 1;
  platform::Settings settings;
  settings.data_dir = options.data_dir;
  settings.sound_card = options.sound_card;
  if (options.free_heap_bytes) settings.free_heap_bytes = *options.free_heap_bytes;
  platform::power_on(settings);
  VirtualHost vhost(options);
  if (options.wav && !vhost.open_wav(*options.wav)) return 1;
  if (options.video && !vhost.open_video(*options.video)) return 1;
  host::install(&vhost);
  const int code = sequence::run_program();
  vhost.program_ended(code);
  host::install(nullptr);
  // A picture that could not be written is the run's failure even when the program ended well.
  if (code == 0 && vhost.failures() > 0) return 1;
  return code;
}

}  // namespace headless
