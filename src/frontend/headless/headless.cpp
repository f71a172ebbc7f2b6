#include "frontend/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "frontend/common/png.h"
#include "frontend/common/wav.h"
#include "host/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/mixer.h"
#include "platform/pit.h"
#include "platform/render.h"
#include "sequence/program.h"

namespace headless {
namespace {

constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

std::string seconds_text(uint64_t t_us) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", static_cast<double>(t_us) / 1e6);
  return b;
}

uint64_t frame_number_at(uint64_t t_us) {
  return static_cast<uint64_t>(static_cast<double>(t_us) * platform::render::refresh_hz / 1e6);
}

class VirtualHost final : public host::Host {
 public:
  explicit VirtualHost(const frontend::Options& o) : options_(o) {}

  uint64_t now_us() override { return now_; }

  void advance_to(uint64_t t_us) override {
    if (t_us < now_) t_us = now_;
    // Everything scheduled up to t happens in time order: keys, pictures, the end of the run.
    for (;;) {
      const uint64_t t_key =
          next_key_ < options_.keys.size() ? options_.keys[next_key_].t_us : never;
      const uint64_t t_snap =
          next_snap_ < options_.snapshots.size() ? options_.snapshots[next_snap_].t_us : never;
      const uint64_t t_until = options_.until_us.value_or(never);
      const uint64_t t_next = std::min({t_key, t_snap, t_until});
      if (t_next > t_us) break;
      now_ = std::max(now_, t_next);
      if (t_next == t_key) {
        platform::keyboard::push(options_.keys[next_key_++].key);
      } else if (t_next == t_snap) {
        take_snapshot(options_.snapshots[next_snap_++]);
      } else {
        stop("stopped at " + seconds_text(t_until) + " s (--until)", 0);
      }
    }
    now_ = t_us;
    // The sound is brought up to the clock (--wav).
    if (wav_.is_open()) {
      sound_.clear();
      platform::mixer::render_until(now_, sound_);
      wav_.append(sound_);
    } else {
      // Nobody listens: the speaker's changes are let go rather than kept for the whole run.
      platform::pit::take_speaker_changes();
    }
  }

  // --wav: everything heard, at the mixer's rate; false if the file cannot be written.
  bool open_wav(const std::filesystem::path& file) {
    platform::mixer::reset(platform::mixer::default_rate_hz, options_.volume);
    if (wav_.open(file, platform::mixer::rate_hz())) return true;
    std::fprintf(stderr, "olf: cannot write %s: %s\n", file.c_str(), wav_.error().c_str());
    return false;
  }

  void poll(uint64_t cost_us) override { advance_to(now_ + cost_us); }

  void wait_for_key(uint64_t cost_us) override {
    // Nobody will type: without a further scripted key the wait would never end.
    if (next_key_ >= options_.keys.size() && !options_.until_us)
      stop("the program waits for a key at " + seconds_text(now_) +
               " s and --keys has none left; stopping",
           0);
    // Jump straight to the next scheduled event rather than polling towards it.
    uint64_t t = now_ + cost_us;
    if (next_key_ < options_.keys.size())
      t = std::max(t, options_.keys[next_key_].t_us);
    else if (options_.until_us)
      t = std::max(t, *options_.until_us);
    advance_to(t);
  }

  void program_ended(int /*exit_code*/) override {
    if (wav_.is_open()) {
      sound_.clear();
      platform::mixer::finish(now_, sound_);
      wav_.append(sound_);
      if (!wav_.close()) {
        std::fprintf(stderr, "olf: cannot write %s: %s\n", options_.wav->c_str(),
                     wav_.error().c_str());
        ++failures_;
      }
    }
    for (; next_snap_ < options_.snapshots.size(); ++next_snap_)
      std::fprintf(stderr, "olf: the program ended at %s s, before the snapshot at %s s\n",
                   seconds_text(now_).c_str(),
                   seconds_text(options_.snapshots[next_snap_].t_us).c_str());
  }

  int failures() const { return failures_; }

 private:
  [[noreturn]] void stop(const std::string& why, int code) {
    std::fprintf(stderr, "olf: %s\n", why.c_str());
    throw platform::ProgramExit{code};
  }

  void take_snapshot(const frontend::Snapshot& s) {
    platform::render::Frame frame;
    platform::render::capture(frame, frame_number_at(now_));
    std::string error;
    if (!frontend::write_png(s.file, frame, error)) {
      std::fprintf(stderr, "olf: %s\n", error.c_str());
      ++failures_;
      return;
    }
    if (!frame.text) return;
    // The text screen also as its 4000 bytes, in the format of the pictures OLF.004 and OLF.005.
    auto bin = s.file;
    bin.replace_extension(".bin");
    const auto screen = platform::memory::text_screen();
    std::ofstream out(bin, std::ios::binary);
    out.write(reinterpret_cast<const char*>(screen.data()),
              static_cast<std::streamsize>(screen.size()));
    if (!out) {
      std::fprintf(stderr, "olf: cannot write %s\n", bin.c_str());
      ++failures_;
    }
  }

  const frontend::Options& options_;
  uint64_t now_ = 0;
  size_t next_key_ = 0;
  size_t next_snap_ = 0;
  int failures_ = 0;
  frontend::WavWriter wav_;
  std::vector<int16_t> sound_;
};

}  // namespace

int run(const frontend::Options& options) {
  platform::Settings settings;
  settings.data_dir = options.data_dir;
  platform::power_on(settings);
  VirtualHost vhost(options);
  if (options.wav && !vhost.open_wav(*options.wav)) return 1;
  host::install(&vhost);
  const int code = sequence::run_program();
  vhost.program_ended(code);
  host::install(nullptr);
  // A picture that could not be written is the run's failure even when the program ended well.
  if (code == 0 && vhost.failures() > 0) return 1;
  return code;
}

}  // namespace headless
