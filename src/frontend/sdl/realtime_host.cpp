#include "frontend/sdl/realtime_host.h"

#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "frontend/common/frame_clock.h"
#include "frontend/common/interrupt.h"
#include "frontend/common/letterbox.h"
#include "frontend/common/script.h"
#include "frontend/common/snapshot.h"
#include "frontend/sdl/keymap.h"
#include "frontend/sdl/overlay.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mixer.h"
#include "sequence/program.h"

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

RealTimeHost::RealTimeHost(const frontend::Options& options, Display& display, AudioOut& audio,
                           frontend::WavWriter* wav, VideoReplays& replays, bool after_seek,
                           bool paused, int speed, Inspector* inspector)
    : options_(options),
      script_(options, *this),
      display_(display),
      audio_(audio),
      captures_(wav, replays),
      speed_sound_(platform::mixer::rate_hz()) {
  if (inspector) inspector_ = inspector;
  inspector_->new_run();
  // Sleeps wake within microseconds of their deadline rather than the default 50.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  clock_gettime(CLOCK_MONOTONIC, &start_);
  from_us_ = options.from_us.value_or(0);
  running_ahead_ = from_us_ > 0;
  clock_.set_speed(speed, 0);
  speed_sound_.set_speed(speed);
  after_seek_ = after_seek && paused;
  restart_sound_ = after_seek;
  if (after_seek_) pause_asked_ = redraw_ = true;
  if (!running_ahead_) start_sound();
}

RealTimeHost::~RealTimeHost() = default;

bool RealTimeHost::start_run_video() {
  if (options_.record && !captures_.start_run_record(*options_.record)) return false;
  if (!options_.video) {
    update_title();
    return true;
  }
  // From the run's start, or where the window begins to show it (--from).
  if (!captures_.start_run_video(*options_.video, from_us_)) return false;
  update_title();
  return true;
}

void RealTimeHost::run_ahead_to(uint64_t t_us) {
  // The script's events in time order, each at its own time.
  script_.advance_to(std::min(std::max(t_us, script_.now_us()), from_us_));
  reach(script_.now_us());
  if (script_.now_us() >= from_us_) begin_real_time();
}

void RealTimeHost::reach(uint64_t t_us) {
  // Made, and let go: what is heard begins at --from.
  if (running_ahead_)
    platform::mixer::render_until(t_us, [](std::span<const int16_t>) { return true; });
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
  clock_.set(from_us_, from_us_);
  next_events_us_ = next_frame_us_ = from_us_;
  still_ = false;
  start_sound();
}

void RealTimeHost::start_sound() {
  if (restart_sound_)
    audio_.restart(start_);
  else
    audio_.start(start_);
}

uint64_t RealTimeHost::now_us() { return script_.now_us(); }

uint64_t RealTimeHost::real_us() const { return clock_.program_us(raw_now_us()); }

uint64_t RealTimeHost::shown_us() const { return std::min(real_us(), script_.now_us()); }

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
  const uint64_t now = real_us();
  const double late = now > t_us ? static_cast<double>(now - t_us) * 4 / clock_.speed() : 0.0;
  oversleep_us_ += (std::min(late, 1000.0) - oversleep_us_) / 16;
}

void RealTimeHost::advance_to(uint64_t t_us) { run_to(t_us, 0); }

void RealTimeHost::run_to(uint64_t t_us, uint64_t slack_us) {
  if (running_ahead_) {
    run_ahead_to(t_us);
    if (running_ahead_) return;
  }
  if (after_seek_) {
    // The run made again after a seek stands where it was sent, paused, before it goes on.
    after_seek_ = false;
    hold_while_paused();
  }
  still_ = false;  // the program has run since the last picture
  // On the program's clock the wait is exact, as in a headless run: the script's events up to
  // t_us happen at their own times.
  script_.advance_to(t_us);
  const uint64_t t = script_.now_us();
  // Real time catches up with it (a program that has fallen behind runs on without waiting).
  if (const uint64_t real = real_us(); t > real + slack_us) {
    pace_to(t);
  } else if (real >= next_events_us_ || real >= next_frame_us_) {
    service(real + frontend::poll_batch_us);
  }
  // What was typed meanwhile reaches the program now, at t. The sound is brought up to every
  // step, as headless: the speaker's shortest pulse is what lies between two of them.
  give_typed_keys(t);
  bring_sound_up(t);
}

void RealTimeHost::pace_to(uint64_t t_us) {
  for (;;) {
    service(t_us);
    const uint64_t now = real_us();
    if (now >= t_us) return;
    if (t_us - now <= clock_.span_us(spin_cap_us)) {
      while (real_us() < t_us) cpu_relax();
      return;
    }
    // Wake up so that the wait ends, as the kernel usually wakes, about late_aim_us after its
    // deadline: a spin to the deadline costs more than the wake-up itself, and only a wake-up
    // that comes early spins.
    const uint64_t late = static_cast<uint64_t>(oversleep_us_);
    const uint64_t early = clock_.span_us(late > late_aim_us ? late - late_aim_us : 0);
    uint64_t wake = t_us - std::min(early, t_us - now);
    // Events, sound and pictures wait for the deadline's own wake-up when it comes soon enough
    // after they are due; only a longer wait is cut for them.
    const auto cut_for = [&wake, slack = clock_.span_us(wake_slack_us)](uint64_t due) {
      if (due < wake && wake - due > slack) wake = due;
    };
    cut_for(next_events_us_);
    if (next_frame_us_ > now && display_.is_open()) {
      // The next picture to take (none while the screen stands still for good) or to show.
      uint64_t frame_due = UINT64_MAX;
      if (!still_)
        frame_due = next_frame_us_;
      else if (still_until_frame_ != UINT64_MAX)
        frame_due = std::max(next_frame_us_, frontend::frame_start_us(still_until_frame_));
      cut_for(frame_due);
    }
    if (wake <= now) {
      // Nothing to sleep for but the deadline's last microseconds.
      while (real_us() < t_us) cpu_relax();
      return;
    }
    sleep_until(wake);
  }
}

void RealTimeHost::poll(uint64_t cost_us) {
  // A look costs its time on the program's clock; the looks run up to a millisecond ahead of
  // real time before they wait for it.
  run_to(script_.now_us() + cost_us, frontend::poll_batch_us);
}

void RealTimeHost::wait_for_key(uint64_t cost_us) {
  if (running_ahead_) {
    // Straight on to the next scripted key, or to where real time begins.
    script_.wait_for_key(cost_us, from_us_);
    return advance_to(script_.now_us());
  }
  waiting_for_key_ = true;
  poll(cost_us);
  waiting_for_key_ = false;
}

void RealTimeHost::service(uint64_t deadline_us) {
  const uint64_t now = real_us();
  if (const int signal = frontend::interruption())
    stop(frontend::interruption_message(signal, now_us()), 128 + signal);
  // A key that has come is taken at the first wake-up after it, so that it reaches the program
  // at the end of the wait it came in; the events are looked at on their own rhythm besides.
  if (now + clock_.span_us(events_early_us) >= next_events_us_ || display_.input_waiting()) {
    take_events();
    next_events_us_ = now + clock_.span_us(event_interval_us);
  }
  if (display_.lost()) lost_display(now_us());
  take_level_off_title();
  if (pause_asked_) hold_while_paused();
  // The program stands at its clock until real time reaches it: the sound up to here can be
  // made (nothing the program does can change it before then), the screen shown as it stands.
  bring_sound_up(std::min(now, now_us()));
  audio_.send();
  show_frame(now, deadline_us);
}

void RealTimeHost::give_typed_keys(uint64_t t_us) {
  // A full buffer drops the key, as the keyboard would; it is recorded all the same, so that a
  // replay meets the same full buffer.
  for (const auto& k : typed_) {
    platform::keyboard::push(k);
    captures_.typed(frontend::ScriptedKey{t_us, k});
    typed_given_.push_back(frontend::ScriptedKey{t_us, k});
  }
  typed_.clear();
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
      // While paused, the arrows, PgUp, PgDn and Home step and seek on the program's clock.
      if (clock_.paused() && pause_asked_ && (e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) == 0) {
        if (const auto to = step_target(e.key.keysym.scancode)) {
          if (*to != shown_us()) seek(*to, true);
          return;
        }
      }
      r = keymap::key_down({e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod});
      break;
    case SDL_TEXTINPUT: r = keymap::text_input(e.text.text); break;
    default: return;
  }
  // A switch held down switches once, not at the keyboard's repeat rate.
  const bool repeat = e.type == SDL_KEYDOWN && e.key.repeat != 0;
  if (repeat &&
      (r.action == keymap::Action::toggle_mute || r.action == keymap::Action::toggle_capture ||
       r.action == keymap::Action::toggle_video || r.action == keymap::Action::toggle_record ||
       r.action == keymap::Action::toggle_clock || r.action == keymap::Action::back_ten_seconds ||
       r.action == keymap::Action::toggle_help || r.action == keymap::Action::toggle_pause ||
       r.action == keymap::Action::faster || r.action == keymap::Action::slower ||
       r.action == keymap::Action::toggle_inspector)) {
    return;
  } else if (r.action == keymap::Action::toggle_fullscreen) {
    display_.toggle_fullscreen();
    watch_.forget();
    still_ = false;
    redraw_ = repaint_ = true;
  } else if (r.action == keymap::Action::screenshot) {
    captures_.screenshot(clock_.paused() ? shown_us() : now_us());
  } else if (r.action == keymap::Action::screenshot_shown) {
    // The picture at the size it has in the window, in square pixels.
    int w = 0, h = 0;
    if (display_.window()) SDL_GetWindowSize(display_.window(), &w, &h);
    const auto r43 = frontend::aspect::picture_rect(w > 0 ? w : frontend::aspect::default_window_w,
                                                    h > 0 ? h : frontend::aspect::default_window_h);
    captures_.screenshot(now_us(), {std::max(r43.w, 1), std::max(r43.h, 1)});
  } else if (r.action == keymap::Action::toggle_mute) {
    audio_.set_muted(!audio_.muted());
    update_title();
  } else if (r.action == keymap::Action::toggle_capture) {
    captures_.toggle_sound(now_us());
    update_title();
  } else if (r.action == keymap::Action::toggle_video) {
    captures_.toggle_video(now_us());
    update_title();
  } else if (r.action == keymap::Action::toggle_record) {
    captures_.toggle_record(now_us());
    update_title();
  } else if (r.action == keymap::Action::back_ten_seconds) {
    const uint64_t n = frontend::frame_at(shown_us());
    seek(frontend::frame_start_us(n > 701 ? n - 701 : 0), clock_.paused() || pause_asked_);
  } else if (r.action == keymap::Action::toggle_help) {
    help_shown_ = !help_shown_;
    still_ = false;
    redraw_ = repaint_ = true;
  } else if (r.action == keymap::Action::toggle_clock) {
    clock_shown_ = !clock_shown_;
    still_ = false;
    redraw_ = repaint_ = true;
  } else if (r.action == keymap::Action::toggle_inspector) {
    inspector_->toggle();
    still_ = false;
    redraw_ = repaint_ = true;
  } else if (r.action == keymap::Action::toggle_pause) {
    pause_asked_ = !pause_asked_;
  } else if (r.action == keymap::Action::louder || r.action == keymap::Action::softer) {
    audio_.set_level(audio_.level() + (r.action == keymap::Action::louder ? 10 : -10));
    // Said in the title for a moment.
    level_shown_until_us_ = raw_now_us() + level_shown_us;
    update_title();
  } else if (r.action == keymap::Action::faster || r.action == keymap::Action::slower) {
    change_speed(r.action == keymap::Action::faster ? 1 : -1);
  }
  // While paused (from the key that pauses on) the program does not run: what is typed then is
  // not for it. Otherwise the keys reach it at its next step, stamped with its time there.
  if (!pause_asked_ && !clock_.paused()) typed_.insert(typed_.end(), r.keys.begin(), r.keys.end());
}

void RealTimeHost::seek(uint64_t to_us, bool paused) {
  if (captures_.recording() || options_.wav || options_.video || options_.record) {
    std::fputs(
        "olf: no stepping or seeking while a capture is written: it holds the run as it "
        "went\n",
        stderr);
    return;
  }
  throw Seek{to_us, paused};
}

std::optional<uint64_t> RealTimeHost::step_target(SDL_Scancode key) const {
  // In refreshes: one, about a second (70) and about ten (701), forward and back; Home: the start.
  const auto n = static_cast<int64_t>(frontend::frame_at(shown_us()));
  int64_t to = 0;
  switch (key) {
    case SDL_SCANCODE_RIGHT: to = n + 1; break;
    case SDL_SCANCODE_LEFT: to = n - 1; break;
    case SDL_SCANCODE_UP: to = n + 70; break;
    case SDL_SCANCODE_DOWN: to = n - 70; break;
    case SDL_SCANCODE_PAGEUP: to = n + 701; break;
    case SDL_SCANCODE_PAGEDOWN: to = n - 701; break;
    case SDL_SCANCODE_HOME: to = 0; break;
    default: return std::nullopt;
  }
  return frontend::frame_start_us(static_cast<uint64_t>(std::max<int64_t>(to, 0)));
}

void RealTimeHost::hold_while_paused() {
  clock_.pause(raw_now_us());
  audio_.set_paused(true, clock_.stood_us());
  update_title();
  const uint64_t frame_number = frontend::frame_at(shown_us());
  // A redraw asked for before (after a seek: the screen where the run now stands) is made at once.
  while (pause_asked_) {
    if (const int signal = frontend::interruption())
      stop(frontend::interruption_message(signal, now_us()), 128 + signal);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100)) {
      handle(e);
      take_events();
    }
    if (display_.lost()) lost_display(now_us());
    take_level_off_title();
    if (redraw_ && display_.is_open()) {
      // The picture shown when the clock stopped (taken anew if none was yet).
      if (shown_.pixels.empty()) platform::render::capture(shown_, frame_number);
      display_.present(shown_, clock_image(frame_number));
      redraw_ = false;
    }
  }
  clock_.resume(raw_now_us());
  audio_.set_paused(false, clock_.stood_us());
  update_title();
  // Waits and pictures go on on the program's clock, where they stood.
}

void RealTimeHost::update_title() {
  // "OLF — paused at 0:44.213, muted, speed 1/2": the states a person set, the first that holds
  // of paused and recording, then muted and a speed other than 1.
  std::vector<std::string> states;
  if (clock_.paused())
    states.push_back("paused at " + frontend::clock_text(shown_us()));
  else if (captures_.recording())
    states.emplace_back("recording");
  if (audio_.muted()) states.emplace_back("muted");
  if (level_shown_until_us_ != 0)
    states.push_back("volume " + std::to_string(audio_.level()) + " %");
  if (clock_.speed() != frontend::real_time_quarters)
    states.push_back("speed " + frontend::speed_text(clock_.speed()));
  std::string title = "OLF";
  for (size_t i = 0; i < states.size(); ++i) title += (i == 0 ? " \u2014 " : ", ") + states[i];
  display_.set_title(title.c_str());
}

void RealTimeHost::take_level_off_title() {
  if (level_shown_until_us_ == 0 || raw_now_us() < level_shown_until_us_) return;
  level_shown_until_us_ = 0;
  update_title();
}

void RealTimeHost::change_speed(int step) {
  const int quarters = frontend::next_speed(clock_.speed(), step);
  if (quarters == clock_.speed()) return;
  // The sound made so far is heard at the old speed; what is made from here at the new one.
  bring_sound_up(std::min(real_us(), now_us()));
  clock_.set_speed(quarters, raw_now_us());
  speed_sound_.set_speed(quarters);
  // The waits due are on the program's clock and keep their places there; those for events and
  // the display follow the new pace.
  next_events_us_ = std::min(next_events_us_, real_us() + clock_.span_us(event_interval_us));
  next_display_us_ = 0;
  update_title();
  std::fprintf(stderr, "olf: playing at speed %s from %s\n", frontend::speed_text(quarters).c_str(),
               frontend::clock_text(shown_us()).c_str());
}

void RealTimeHost::bring_sound_up(uint64_t now) {
  // A piece at a time, however long the program was away.
  platform::mixer::render_until(now, [this](std::span<const int16_t> s) {
    heard_.clear();
    speed_sound_.process(s, heard_);
    audio_.push(heard_);
    captures_.heard(s);
    return true;
  });
}

void RealTimeHost::show_frame(uint64_t now, uint64_t deadline_us) {
  if (now < next_frame_us_ || !display_.is_open()) return;
  const bool overdue = waiting_for_key_ || now - next_frame_us_ > clock_.span_us(frame_overdue_us);
  // Presenting must not make the program late: it waits for a frame that fits.
  if (!overdue && (deadline_us < now || deadline_us - now < present_budget_us_ + present_margin_us))
    return;
  const uint64_t frame_number = frontend::frame_at(now);
  // Until the program runs again, the screen changes only by itself.
  const bool look = !still_ || frame_number >= still_until_frame_;
  if (!look && !repaint_ && !clock_shown_ && !help_shown_ && !inspector_->shown()) return;
  next_frame_us_ = std::max(frontend::frame_start_us(frame_number + 1), now + 1);
  // At most one picture for each refresh of a display slower than the mode's: the newest.
  if (display_period_us_ == 0) display_period_us_ = display_.refresh_period_us();
  if (const uint64_t period = clock_.span_us(display_period_us_);
      period > frontend::frame_start_us(1)) {
    if (next_display_us_ + period < now) next_display_us_ = now;  // fell behind
    next_display_us_ += period;
    next_frame_us_ = std::max(next_frame_us_, next_display_us_);
  }
  // Each picture is shown at its own refresh: the sound follows it by the device's short delay.
  bool fresh = false;
  if (look) {
    still_ = true;
    still_until_frame_ = platform::render::ChangeWatch::next_own_change(frame_number);
    if (watch_.changed(frame_number)) {
      platform::render::capture(shown_, frame_number);
      shown_taken_us_ = now;
      fresh = true;
    }
  }
  // The machine as it stands with this refresh's picture, shown with it.
  inspector_->take(frame_number, now_us());
  if (!fresh &&
      !((repaint_ || clock_shown_ || help_shown_ || inspector_->changes_at(frame_number)) &&
        !shown_.pixels.empty()))
    return;
  repaint_ = false;
  display_.present(shown_, clock_image(frame_number));
  last_present_us_ = real_us();
  const uint64_t cost = last_present_us_ - now;
  slowest_present_us_ = std::max(slowest_present_us_, cost);
  // The budget follows a slower present at once and a faster one slowly.
  present_budget_us_ =
      cost > present_budget_us_ ? cost : present_budget_us_ - (present_budget_us_ - cost) / 16;
  ++frames_;
}

const OverlayImage& RealTimeHost::clock_image(uint64_t frame_number) {
  static const OverlayImage none;
  if (!clock_shown_ && !help_shown_ && !inspector_->shown()) return none;
  int w = 0, h = 0;
  if (display_.window()) SDL_GetWindowSize(display_.window(), &w, &h);
  std::string text;
  if (clock_shown_) {
    text = clock_line(frame_number, sequence::act_name(sequence::act()));
    if (clock_.speed() != frontend::real_time_quarters)
      text += "  speed " + frontend::speed_text(clock_.speed());
  }
  if (help_shown_) text += (text.empty() ? "" : "\n\n") + std::string(window_keys_help);
  // As large as fits across the window (the help's lines are long), at most three times the font.
  const int across = help_shown_ || text.size() > 40 ? 46 : 40;
  // Over the inspector: at the font's size, in the room its top line leaves.
  const int scale = inspector_->shown() ? 1 : std::clamp(w / (across * 8), 1, 3);
  // Drawn again only when it says something else (the clock: every refresh shown).
  if (text != overlay_text_ || scale != overlay_scale_) {
    overlay_ = draw_overlay(text, scale);
    overlay_text_ = std::move(text);
    overlay_scale_ = scale;
  }
  if (!inspector_->shown()) return overlay_;
  const auto room = frontend::aspect::picture_rect(w, h);
  return inspector_->image(frame_number, now_us(), room.w, room.h, overlay_);
}

void RealTimeHost::snapshot(const frontend::Snapshot& snapshot, uint64_t t_us) {
  captures_.snapshot(snapshot.file, frontend::frame_at(t_us),
                     {options_.snapshot_width, options_.snapshot_height});
}

void RealTimeHost::stop(const std::string& why, int code) {
  std::fprintf(stderr, "olf: %s\n", why.c_str());
  stop(code);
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
  // The last of the sound, look-ahead included, for the files that take it; the videos end here.
  const uint64_t now = now_us();
  if (captures_.takes_sound())
    platform::mixer::finish(now, [this](std::span<const int16_t> s) {
      captures_.heard(s);
      return captures_.takes_sound();
    });
  captures_.finish(now);
}

}  // namespace sdl_frontend
