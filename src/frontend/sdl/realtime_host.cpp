#include "frontend/sdl/realtime_host.h"

#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "frontend/common/png.h"
#include "frontend/sdl/keymap.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/mixer.h"
#include "platform/vga.h"

namespace sdl_frontend {

namespace {

constexpr uint64_t never = std::numeric_limits<uint64_t>::max();
// What a present may take beyond its measured cost before it would miss a deadline.
constexpr uint64_t present_margin_us = 300;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

uint64_t frame_time_us(uint64_t frame_number) {
  return static_cast<uint64_t>(
      std::ceil(static_cast<double>(frame_number) * 1e6 / platform::render::refresh_hz));
}

}  // namespace

std::filesystem::path next_screenshot_name(const std::filesystem::path& folder) {
  char name[32];
  for (int n = 1; n <= 9999; ++n) {
    std::snprintf(name, sizeof name, "olf-%04d.png", n);
    std::error_code ec;
    if (!std::filesystem::exists(folder / name, ec) && !ec) return folder / name;
  }
  return {};
}

RealTimeHost::RealTimeHost(const frontend::Options& options, Display& display, AudioOut& audio,
                           frontend::WavWriter* wav)
    : options_(options), display_(display), audio_(audio), wav_(wav) {
  // Sleeps wake within microseconds of their deadline rather than the default 50.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  clock_gettime(CLOCK_MONOTONIC, &start_);
}

uint64_t RealTimeHost::now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t ns = (ts.tv_sec - start_.tv_sec) * 1000000000LL + (ts.tv_nsec - start_.tv_nsec);
  return ns > 0 ? static_cast<uint64_t>(ns / 1000) : 0;
}

void RealTimeHost::sleep_until(uint64_t t_us) {
  timespec at = start_;
  at.tv_sec += static_cast<time_t>(t_us / 1000000);
  at.tv_nsec += static_cast<long>((t_us % 1000000) * 1000);
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  // How late the kernel wakes us decides how early the spin at the end of a wait begins.
  const uint64_t now = now_us();
  const double late = now > t_us ? static_cast<double>(now - t_us) : 0.0;
  oversleep_us_ += (late - oversleep_us_) / 16;
  spin_margin_us_ = std::clamp<uint64_t>(static_cast<uint64_t>(oversleep_us_) + 20, 30, 500);
}

void RealTimeHost::advance_to(uint64_t t_us) {
  for (;;) {
    service(t_us);
    const uint64_t now = now_us();
    if (now >= t_us) return;
    if (t_us - now <= spin_margin_us_) {
      while (now_us() < t_us) cpu_relax();
      return;
    }
    sleep_until(std::min(next_events_us_, t_us - spin_margin_us_));
  }
}

void RealTimeHost::poll(uint64_t cost_us) {
  const uint64_t now = now_us();
  poll_clock_us_ =
      std::max(poll_clock_us_, now > poll_batch_us ? now - poll_batch_us : 0) + cost_us;
  if (poll_clock_us_ > now + poll_batch_us) {
    advance_to(poll_clock_us_);
  } else if (now >= next_events_us_ || now >= next_frame_us_) {
    service(now + poll_batch_us);
  }
}

void RealTimeHost::wait_for_key(uint64_t cost_us) {
  waiting_for_key_ = true;
  poll(cost_us);
  waiting_for_key_ = false;
}

void RealTimeHost::service(uint64_t deadline_us) {
  uint64_t now = now_us();
  if (now >= next_events_us_) {
    take_events();
    next_events_us_ = now + event_interval_us;
  }
  for (; next_key_ < options_.keys.size() && options_.keys[next_key_].t_us <= now; ++next_key_)
    platform::keyboard::push(options_.keys[next_key_].key);
  for (;
       next_snapshot_ < options_.snapshots.size() && options_.snapshots[next_snapshot_].t_us <= now;
       ++next_snapshot_)
    snapshot(options_.snapshots[next_snapshot_].file, now);
  if (options_.until_us && now >= *options_.until_us) {
    std::fprintf(stderr, "olf: stopped at %.3f s (--until)\n",
                 static_cast<double>(*options_.until_us) / 1e6);
    stop(0);
  }
  bring_sound_up(now);
  show_frame(now, deadline_us);
}

void RealTimeHost::take_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    keymap::Result r;
    switch (e.type) {
      case SDL_QUIT: stop(0);
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) stop(0);
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN)
          display_.invalidate(), text_state_.clear();
        continue;
      case SDL_KEYDOWN:
        r = keymap::key_down({e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod});
        break;
      case SDL_TEXTINPUT: r = keymap::text_input(e.text.text); break;
      default: continue;
    }
    if (r.action == keymap::Action::toggle_fullscreen) {
      display_.toggle_fullscreen();
      text_state_.clear();
    } else if (r.action == keymap::Action::screenshot) {
      screenshot();
    }
    for (const auto& k : r.keys) platform::keyboard::push(k);  // a full buffer drops the key
  }
}

void RealTimeHost::bring_sound_up(uint64_t now) {
  sound_.clear();
  platform::mixer::render_until(now, sound_);
  if (sound_.empty()) return;
  audio_.push(sound_);
  if (wav_ != nullptr) wav_->append(sound_);
}

void RealTimeHost::show_frame(uint64_t now, uint64_t deadline_us) {
  if (now < next_frame_us_ || !display_.is_open()) return;
  const bool overdue = waiting_for_key_ || now - next_frame_us_ > frame_overdue_us;
  // Presenting must not make the program late: it waits for a frame that fits.
  if (!overdue && (deadline_us < now || deadline_us - now < present_budget_us_ + present_margin_us))
    return;
  const auto frame_number =
      static_cast<uint64_t>(static_cast<double>(now) * platform::render::refresh_hz / 1e6);
  next_frame_us_ = std::max(frame_time_us(frame_number + 1), now + 1);
  if (text_unchanged(frame_number)) return;
  platform::render::capture(frame_, frame_number);
  display_.present(frame_);
  const uint64_t cost = now_us() - now;
  slowest_present_us_ = std::max(slowest_present_us_, cost);
  // The budget follows a slower present at once and a faster one slowly.
  present_budget_us_ =
      cost > present_budget_us_ ? cost : present_budget_us_ - (present_budget_us_ - cost) / 16;
  ++frames_;
}

// The text screen's picture is made from its 4000 bytes, the cursor, the phases of blink and
// cursor, and the palette: when none of them changed, neither did the picture, and drawing the
// 720 x 400 characters again is saved.
bool RealTimeHost::text_unchanged(uint64_t frame_number) {
  namespace vga = platform::vga;
  namespace bios = platform::bios;
  if (vga::graphics_mode()) {
    text_state_.clear();
    return false;
  }
  constexpr uint64_t blink_frames = 16, cursor_frames = 8;  // the card's rates
  const auto screen = platform::memory::text_screen();
  const auto& dac = vga::dac();
  const uint8_t extra[] = {static_cast<uint8_t>((frame_number / blink_frames) & 1),
                           static_cast<uint8_t>((frame_number / cursor_frames) & 1),
                           static_cast<uint8_t>(bios::cursor_visible()),
                           static_cast<uint8_t>(bios::cursor_column()),
                           static_cast<uint8_t>(bios::cursor_row()),
                           vga::crtc(vga::crtc_cursor_start),
                           vga::crtc(vga::crtc_cursor_end)};
  const size_t size = screen.size() + sizeof extra + sizeof dac;
  const bool same =
      text_state_.size() == size &&
      std::memcmp(text_state_.data(), screen.data(), screen.size()) == 0 &&
      std::memcmp(text_state_.data() + screen.size(), extra, sizeof extra) == 0 &&
      std::memcmp(text_state_.data() + screen.size() + sizeof extra, dac.data(), sizeof dac) == 0;
  if (same) return true;
  text_state_.resize(size);
  std::memcpy(text_state_.data(), screen.data(), screen.size());
  std::memcpy(text_state_.data() + screen.size(), extra, sizeof extra);
  std::memcpy(text_state_.data() + screen.size() + sizeof extra, dac.data(), sizeof dac);
  return false;
}

void RealTimeHost::screenshot() {
  const auto file = next_screenshot_name(".");
  if (file.empty()) {
    std::fputs("olf: no free name olf-NNNN.png for the screenshot\n", stderr);
    return;
  }
  platform::render::Frame frame;
  platform::render::capture(frame, static_cast<uint64_t>(static_cast<double>(now_us()) *
                                                         platform::render::refresh_hz / 1e6));
  std::string error;
  if (!frontend::write_png(file, frame, error, frontend::pixel_aspect_of(frame))) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    return;
  }
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
}

void RealTimeHost::snapshot(const std::filesystem::path& file, uint64_t now) {
  platform::render::Frame frame;
  platform::render::capture(
      frame, static_cast<uint64_t>(static_cast<double>(now) * platform::render::refresh_hz / 1e6));
  std::string error;
  if (!frontend::write_png(file, frame, error, frontend::pixel_aspect_of(frame))) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    ++failures_;
  }
}

void RealTimeHost::stop(int code) { throw platform::ProgramExit{code}; }

void RealTimeHost::program_ended(int /*exit_code*/) {
  if (ended_) return;
  ended_ = true;
  if (wav_ == nullptr || !wav_->is_open()) return;
  sound_.clear();
  platform::mixer::finish(now_us(), sound_);
  wav_->append(sound_);
  if (!wav_->close()) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", options_.wav->c_str(),
                 wav_->error().c_str());
    ++failures_;
  }
}

}  // namespace sdl_frontend
