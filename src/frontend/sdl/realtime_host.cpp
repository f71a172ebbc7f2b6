#include "frontend/sdl/realtime_host.h"

#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "frontend/common/frame_clock.h"
#include "frontend/common/interrupt.h"
#include "frontend/common/script.h"
#include "frontend/common/snapshot.h"
#include "frontend/sdl/keymap.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mixer.h"

namespace sdl_frontend {

namespace {

// What a present may take beyond its measured cost before it would miss a deadline.
constexpr uint64_t present_margin_us = 300;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

std::filesystem::path next_screenshot_name(const std::filesystem::path& folder) {
  return next_free_name(folder, "png");
}

std::filesystem::path next_free_name(const std::filesystem::path& folder, const char* extension) {
  char name[32];
  for (int n = 1; n <= 9999; ++n) {
    std::snprintf(name, sizeof name, "olf-%04d.%.8s", n, extension);
    std::error_code ec;
    if (!std::filesystem::exists(folder / name, ec) && !ec) return folder / name;
  }
  return {};
}

RealTimeHost::RealTimeHost(const frontend::Options& options, Display& display, AudioOut& audio,
                           frontend::WavWriter* wav)
    : options_(options), script_(options), display_(display), audio_(audio), wav_(wav) {
  // Sleeps wake within microseconds of their deadline rather than the default 50.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  clock_gettime(CLOCK_MONOTONIC, &start_);
  from_us_ = options.from_us.value_or(0);
  running_ahead_ = from_us_ > 0;
  // The whole refreshes within the sound's delay: the sound follows its picture by less than a
  // refresh and what the device adds of its own (or, where the device is quicker than its
  // figure, comes a few milliseconds before it).
  delay_frames_ = audio_.heard_after_us() / frontend::frame_start_us(1);
  if (!running_ahead_) audio_.start(start_);
}

RealTimeHost::~RealTimeHost() {
  end_video(run_video_);
  end_video(key_video_);
  for (auto& t : closing_) t.join();
}

bool RealTimeHost::start_run_video() {
  if (!options_.video) return true;
  run_video_.counts = true;
  // From the run's start, or where the window begins to show it (--from).
  return start_video(run_video_, *options_.video, from_us_);
}

bool RealTimeHost::start_video(VideoCapture& c, frontend::VideoSettings settings,
                               uint64_t start_us) {
  settings.live = true;
  settings.start_us = start_us;
  settings.sound_rate_hz = platform::mixer::rate_hz();
  auto writer = std::make_unique<frontend::VideoWriter>();
  if (!writer->open(settings)) {
    std::fprintf(stderr, "olf: %s\n", writer->error().c_str());
    return false;
  }
  c.writer = std::move(writer);
  c.file = settings.file;
  // The sound's sample 0 is the first frame's instant: the run's first sample at or after it.
  const uint64_t rate = settings.sound_rate_hz;
  c.sound_from = (c.writer->start_instant_us() * rate + 999999) / 1000000;
  c.sound_next = platform::mixer::samples_rendered();
  c.sound_begun = false;
  update_title();
  return true;
}

void RealTimeHost::toggle_video() {
  if (key_video_.writer) return end_video(key_video_);
  const auto file = next_free_name(".", "mkv");
  if (file.empty()) {
    std::fputs("olf: no free name olf-NNNN.mkv for the video capture\n", stderr);
    return;
  }
  frontend::VideoSettings settings;
  settings.file = file;
  settings.kind = frontend::VideoKind::master;
  if (!start_video(key_video_, settings, now_us())) return;
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
}

void RealTimeHost::feed_video(VideoCapture& c, uint64_t now) {
  while (c.writer && c.writer->next_instant_us() <= now) {
    platform::render::capture(video_frame_, c.writer->next_refresh());
    c.writer->picture(std::move(video_frame_));
    check_video(c);
  }
}

void RealTimeHost::video_sound(VideoCapture& c, std::span<const int16_t> samples) {
  if (!c.writer) return;
  const uint64_t at = c.sound_next;
  c.sound_next += samples.size();
  if (c.sound_next <= c.sound_from) return;  // before the video's first frame
  if (at < c.sound_from) {
    samples = samples.subspan(static_cast<size_t>(c.sound_from - at));
  } else if (!c.sound_begun && at > c.sound_from) {
    // Made and let go before the video began: silence stands in, so that nothing shifts.
    const std::vector<int16_t> silence(static_cast<size_t>(at - c.sound_from), 0);
    c.writer->sound(silence);
  }
  c.sound_begun = true;
  c.writer->sound(samples);
  check_video(c);
}

void RealTimeHost::check_video(VideoCapture& c) {
  if (!c.writer || !c.writer->failed()) return;
  std::fprintf(stderr, "olf: %s\n", c.writer->error().c_str());
  if (c.counts) ++failures_;
  end_video(c);
}

void RealTimeHost::end_video(VideoCapture& c) {
  if (!c.writer) return;
  // What was coded is finished into a valid file, off the real-time thread; the error of a
  // capture that already failed was told when it failed.
  const bool told = c.writer->failed();
  closing_.emplace_back([writer = std::move(c.writer), told] {
    if (!writer->close() && !told) std::fprintf(stderr, "olf: %s\n", writer->error().c_str());
  });
  c.writer.reset();
  update_title();
}

bool RealTimeHost::recording() const { return capture_ || run_video_.writer || key_video_.writer; }

void RealTimeHost::run_ahead_to(uint64_t t_us) {
  t_us = std::min(std::max(t_us, ahead_now_us_), from_us_);
  if (const int signal = frontend::interruption()) {
    std::fprintf(stderr, "olf: %s\n",
                 frontend::interruption_message(signal, ahead_now_us_).c_str());
    stop(128 + signal);
  }
  // The script's events in time order, each at its own time.
  while (const auto e = script_.take_due(t_us)) {
    ahead_now_us_ = std::max(ahead_now_us_, e->t_us);
    platform::mixer::render_until(ahead_now_us_, [](std::span<const int16_t>) { return true; });
    switch (e->kind) {
      case frontend::Scheduler::Kind::key: platform::keyboard::push(e->key->key); break;
      case frontend::Scheduler::Kind::snapshot: snapshot(e->snapshot->file, ahead_now_us_); break;
      case frontend::Scheduler::Kind::until:
        std::fprintf(stderr, "olf: stopped at %s s (--until)\n",
                     frontend::seconds_text(e->t_us).c_str());
        stop(0);
    }
  }
  ahead_now_us_ = t_us;
  // Made, and let go: what is heard begins at --from.
  platform::mixer::render_until(ahead_now_us_, [](std::span<const int16_t>) { return true; });
  if (ahead_now_us_ >= from_us_) begin_real_time();
}

void RealTimeHost::begin_real_time() {
  running_ahead_ = false;
  // The program's clock stands at from_us_ now, and goes on in real time.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto back_s = static_cast<time_t>(from_us_ / 1000000);
  const auto back_ns = static_cast<long>((from_us_ % 1000000) * 1000);
  start_.tv_sec = now.tv_sec - back_s;
  start_.tv_nsec = now.tv_nsec - back_ns;
  if (start_.tv_nsec < 0) {
    start_.tv_sec -= 1;
    start_.tv_nsec += 1000000000L;
  }
  poll_clock_us_ = next_events_us_ = next_frame_us_ = from_us_;
  still_ = false;
  // The sound made on the way was let go: the videos' sound goes on from what is made now.
  for (VideoCapture* c : {&run_video_, &key_video_})
    c->sound_next = platform::mixer::samples_rendered();
  audio_.start(start_);
}

uint64_t RealTimeHost::now_us() {
  return running_ahead_ ? ahead_now_us_ : clock_.program_us(raw_now_us());
}

uint64_t RealTimeHost::raw_now_us() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t ns = (ts.tv_sec - start_.tv_sec) * 1000000000LL + (ts.tv_nsec - start_.tv_nsec);
  return ns > 0 ? static_cast<uint64_t>(ns / 1000) : 0;
}

void RealTimeHost::sleep_until(uint64_t t_us) {
  timespec at = start_;
  const uint64_t raw = clock_.raw_us(t_us);
  at.tv_sec += static_cast<time_t>(raw / 1000000);
  at.tv_nsec += static_cast<long>((raw % 1000000) * 1000);
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  // How late the kernel wakes us decides how early the sleep before a deadline ends.
  const uint64_t now = now_us();
  const double late = now > t_us ? static_cast<double>(now - t_us) : 0.0;
  oversleep_us_ += (std::min(late, 1000.0) - oversleep_us_) / 16;
}

void RealTimeHost::advance_to(uint64_t t_us) {
  if (running_ahead_) {
    run_ahead_to(t_us);
    if (running_ahead_) return;
  }
  still_ = false;  // the program has run since the last picture
  for (;;) {
    service(t_us);
    const uint64_t now = now_us();
    if (now >= t_us) return;
    if (t_us - now <= spin_cap_us) {
      while (now_us() < t_us) cpu_relax();
      return;
    }
    // Wake up so that the wait ends, as the kernel usually wakes, about late_aim_us after its
    // deadline: a spin to the deadline costs more than the wake-up itself, and only a wake-up
    // that comes early spins.
    const uint64_t late = static_cast<uint64_t>(oversleep_us_);
    const uint64_t early = late > late_aim_us ? late - late_aim_us : 0;
    uint64_t wake = t_us - std::min(early, t_us - now);
    // Events, sound and pictures wait for the deadline's own wake-up when it comes soon enough
    // after they are due; only a longer wait is cut for them.
    const auto cut_for = [&wake](uint64_t due) {
      if (due < wake && wake - due > wake_slack_us) wake = due;
    };
    cut_for(next_events_us_);
    if (next_frame_us_ > now && display_.is_open()) {
      // The next picture to take (none while the screen stands still for good) or to show.
      uint64_t frame_due = UINT64_MAX;
      if (!still_)
        frame_due = next_frame_us_;
      else if (still_until_frame_ != UINT64_MAX)
        frame_due = std::max(next_frame_us_, frontend::frame_start_us(still_until_frame_));
      frame_due = std::min(frame_due, std::max(next_frame_us_, next_held_due_us()));
      cut_for(frame_due);
    }
    if (wake <= now) {
      // Nothing to sleep for but the deadline's last microseconds.
      while (now_us() < t_us) cpu_relax();
      return;
    }
    sleep_until(wake);
  }
}

void RealTimeHost::poll(uint64_t cost_us) {
  if (running_ahead_) return advance_to(ahead_now_us_ + cost_us);
  still_ = false;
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
  if (running_ahead_) {
    // Straight on to the next scripted key, or to where real time begins.
    uint64_t to = from_us_;
    if (script_.keys_left()) to = std::min(to, script_.next_key_us());
    return advance_to(std::max(ahead_now_us_ + cost_us, to));
  }
  waiting_for_key_ = true;
  poll(cost_us);
  waiting_for_key_ = false;
}

void RealTimeHost::service(uint64_t deadline_us) {
  uint64_t now = now_us();
  if (const int signal = frontend::interruption()) {
    std::fprintf(stderr, "olf: %s\n", frontend::interruption_message(signal, now).c_str());
    stop(128 + signal);
  }
  if (now + events_early_us >= next_events_us_) {
    take_events();
    next_events_us_ = now + event_interval_us;
  }
  if (display_.lost()) lost_display(now);
  if (pause_asked_) hold_while_paused();
  while (const auto e = script_.take_due(now)) {
    switch (e->kind) {
      case frontend::Scheduler::Kind::key: platform::keyboard::push(e->key->key); break;
      case frontend::Scheduler::Kind::snapshot: snapshot(e->snapshot->file, now); break;
      case frontend::Scheduler::Kind::until:
        std::fprintf(stderr, "olf: stopped at %s s (--until)\n",
                     frontend::seconds_text(e->t_us).c_str());
        stop(0);
    }
  }
  bring_sound_up(now);
  show_frame(now, deadline_us);
}

void RealTimeHost::take_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
}

void RealTimeHost::handle(const SDL_Event& e) {
  keymap::Result r;
  switch (e.type) {
    case SDL_QUIT: stop(0);
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) stop(0);
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN)
        display_.invalidate(), watch_.forget(), still_ = false, redraw_ = repaint_ = true;
      return;
    case SDL_KEYDOWN:
      r = keymap::key_down({e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod});
      break;
    case SDL_TEXTINPUT: r = keymap::text_input(e.text.text); break;
    default: return;
  }
  // A switch held down switches once, not at the keyboard's repeat rate.
  const bool repeat = e.type == SDL_KEYDOWN && e.key.repeat != 0;
  if (repeat &&
      (r.action == keymap::Action::toggle_mute || r.action == keymap::Action::toggle_capture ||
       r.action == keymap::Action::toggle_video || r.action == keymap::Action::toggle_pause)) {
    return;
  } else if (r.action == keymap::Action::toggle_fullscreen) {
    display_.toggle_fullscreen();
    watch_.forget();
    still_ = false;
    redraw_ = repaint_ = true;
  } else if (r.action == keymap::Action::screenshot) {
    screenshot();
  } else if (r.action == keymap::Action::toggle_mute) {
    audio_.set_muted(!audio_.muted());
  } else if (r.action == keymap::Action::toggle_capture) {
    if (capture_)
      end_capture();
    else
      start_capture();
  } else if (r.action == keymap::Action::toggle_video) {
    toggle_video();
  } else if (r.action == keymap::Action::toggle_pause) {
    pause_asked_ = !pause_asked_;
  }
  // While paused (from the key that pauses on) the program does not run: what is typed then is
  // not for it. A full buffer drops the key.
  if (!pause_asked_ && !clock_.paused())
    for (const auto& k : r.keys) platform::keyboard::push(k);
}

void RealTimeHost::hold_while_paused() {
  clock_.pause(raw_now_us());
  audio_.set_paused(true, clock_.stood_us());
  update_title();
  const uint64_t frame_number = frontend::frame_at(now_us());
  redraw_ = false;
  while (pause_asked_) {
    if (const int signal = frontend::interruption()) {
      std::fprintf(stderr, "olf: %s\n", frontend::interruption_message(signal, now_us()).c_str());
      stop(128 + signal);
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100)) {
      handle(e);
      take_events();
    }
    if (display_.lost()) lost_display(now_us());
    if (redraw_ && display_.is_open()) {
      // The picture shown when the clock stopped (taken anew if none was yet).
      if (shown_.pixels.empty()) platform::render::capture(shown_, frame_number);
      display_.present(shown_);
      redraw_ = false;
    }
  }
  clock_.resume(raw_now_us());
  audio_.set_paused(false, clock_.stood_us());
  update_title();
  // Waits and pictures go on on the program's clock, where they stood.
}

void RealTimeHost::update_title() {
  display_.set_title(clock_.paused() ? "OLF \u2014 paused"
                     : recording()   ? "OLF \u2014 recording"
                                     : "OLF");
}

void RealTimeHost::start_capture() {
  const auto file = next_free_name(".", "wav");
  if (file.empty()) {
    std::fputs("olf: no free name olf-NNNN.wav for the sound capture\n", stderr);
    return;
  }
  auto wav = std::make_unique<frontend::WavWriter>();
  if (!wav->open(file, platform::mixer::rate_hz())) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", file.c_str(), wav->error().c_str());
    return;
  }
  capture_ = std::move(wav);
  capture_file_ = file;
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
  update_title();
}

void RealTimeHost::end_capture() {
  if (!capture_) return;
  if (!capture_->close())
    std::fprintf(stderr, "olf: cannot write %s: %s\n", capture_file_.c_str(),
                 capture_->error().c_str());
  capture_.reset();
  update_title();
}

void RealTimeHost::bring_sound_up(uint64_t now) {
  // A piece at a time, however long the program was away.
  platform::mixer::render_until(now, [this](std::span<const int16_t> s) {
    audio_.push(s);
    if (wav_ != nullptr) wav_->append(s);
    if (capture_) capture_->append(s);
    video_sound(run_video_, s);
    video_sound(key_video_, s);
    return true;
  });
  feed_video(run_video_, now);
  feed_video(key_video_, now);
}

void RealTimeHost::show_frame(uint64_t now, uint64_t deadline_us) {
  if (now < next_frame_us_ || !display_.is_open()) return;
  const bool overdue = waiting_for_key_ || now - next_frame_us_ > frame_overdue_us;
  // Presenting must not make the program late: it waits for a frame that fits.
  if (!overdue && (deadline_us < now || deadline_us - now < present_budget_us_ + present_margin_us))
    return;
  const uint64_t frame_number = frontend::frame_at(now);
  // Until the program runs again, the screen changes only by itself.
  const bool look = !still_ || frame_number >= still_until_frame_;
  const bool due = !held_.empty() && held_.front().frame_number + delay_frames_ <= frame_number;
  if (!look && !due && !repaint_) return;
  next_frame_us_ = std::max(frontend::frame_start_us(frame_number + 1), now + 1);
  // At most one picture for each refresh of a display slower than the mode's: the newest.
  if (display_period_us_ == 0) display_period_us_ = display_.refresh_period_us();
  if (display_period_us_ > frontend::frame_start_us(1)) {
    if (next_display_us_ + display_period_us_ < now) next_display_us_ = now;  // fell behind
    next_display_us_ += display_period_us_;
    next_frame_us_ = std::max(next_frame_us_, next_display_us_);
  }
  if (look) {
    still_ = true;
    still_until_frame_ = platform::render::ChangeWatch::next_own_change(frame_number);
    if (watch_.changed(frame_number)) hold(frame_number, now);
  }
  // The newest picture whose time has come; those before it are passed over.
  bool fresh = false;
  while (!held_.empty() && held_.front().frame_number + delay_frames_ <= frame_number) {
    std::swap(shown_, held_.front().frame);
    shown_taken_us_ = held_.front().taken_us;
    spare_.push_back(std::move(held_.front().frame));
    held_.pop_front();
    fresh = true;
  }
  if (!fresh && !(repaint_ && !shown_.pixels.empty())) return;
  repaint_ = false;
  display_.present(shown_);
  last_present_us_ = now_us();
  const uint64_t cost = last_present_us_ - now;
  slowest_present_us_ = std::max(slowest_present_us_, cost);
  // The budget follows a slower present at once and a faster one slowly.
  present_budget_us_ =
      cost > present_budget_us_ ? cost : present_budget_us_ - (present_budget_us_ - cost) / 16;
  ++frames_;
}

void RealTimeHost::hold(uint64_t frame_number, uint64_t now) {
  Held h;
  h.frame_number = frame_number;
  h.taken_us = now;
  if (!spare_.empty()) {
    h.frame = std::move(spare_.back());
    spare_.pop_back();
  }
  platform::render::capture(h.frame, frame_number);
  held_.push_back(std::move(h));
}

uint64_t RealTimeHost::next_held_due_us() const {
  return held_.empty() ? UINT64_MAX
                       : frontend::frame_start_us(held_.front().frame_number + delay_frames_);
}

void RealTimeHost::screenshot() {
  const auto file = next_screenshot_name(".");
  if (file.empty()) {
    std::fputs("olf: no free name olf-NNNN.png for the screenshot\n", stderr);
    return;
  }
  std::string error;
  if (!frontend::write_snapshot(file, frontend::frame_at(now_us()), error)) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    return;
  }
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
}

void RealTimeHost::snapshot(const std::filesystem::path& file, uint64_t now) {
  std::string error;
  if (!frontend::write_snapshot(file, frontend::frame_at(now), error)) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    ++failures_;
  }
}

void RealTimeHost::lost_display(uint64_t now) {
  std::fprintf(stderr,
               "olf: the display connection was lost at %s s (the display server ended); what was "
               "captured until then is kept\n",
               frontend::seconds_text(now).c_str());
  stop(1);
}

void RealTimeHost::stop(int code) { throw platform::ProgramExit{code}; }

void RealTimeHost::program_ended(int /*exit_code*/) {
  if (ended_) return;
  ended_ = true;
  // The frames due, and the last of the sound, look-ahead included, for the files that take it.
  const uint64_t now = now_us();
  feed_video(run_video_, now);
  feed_video(key_video_, now);
  const auto wav_takes = [this] { return wav_ != nullptr && wav_->takes_more(); };
  const auto capture_takes = [this] { return capture_ && capture_->takes_more(); };
  const auto video_takes = [this] { return run_video_.writer || key_video_.writer; };
  if (wav_takes() || capture_takes() || video_takes())
    platform::mixer::finish(now, [&](std::span<const int16_t> s) {
      if (wav_takes()) wav_->append(s);
      if (capture_takes()) capture_->append(s);
      video_sound(run_video_, s);
      video_sound(key_video_, s);
      return wav_takes() || capture_takes() || video_takes();
    });
  end_capture();
  // The videos are finished here, before the run ends: the run's exit code counts --video's.
  for (VideoCapture* c : {&run_video_, &key_video_}) {
    if (!c->writer) continue;
    if (!c->writer->close()) {
      std::fprintf(stderr, "olf: %s\n", c->writer->error().c_str());
      if (c->counts) ++failures_;
    }
    c->writer.reset();
  }
  for (auto& t : closing_) t.join();
  closing_.clear();
  if (wav_ == nullptr || !wav_->is_open()) return;
  if (!wav_->close()) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", options_.wav->c_str(),
                 wav_->error().c_str());
    ++failures_;
  }
}

}  // namespace sdl_frontend
