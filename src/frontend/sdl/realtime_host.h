// The program's clock in a window: the monotonic clock. Every yield point takes the window's
// events and the scripted keys, brings the sound up to the clock, shows the newest picture at the
// mode's refresh rate and lets real time pass to an absolute deadline.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/scripted_clock.h"
#include "frontend/common/speed_sound.h"
#include "frontend/common/wav.h"
#include "frontend/sdl/audio_out.h"
#include "frontend/sdl/captures.h"
#include "frontend/sdl/display.h"
#include "frontend/sdl/machine_view.h"
#include "frontend/sdl/overlay.h"
#include "host/host.h"
#include "platform/keyboard.h"
#include "platform/render.h"

namespace sdl_frontend {

// Events are taken, and sound is brought up to the clock, at least this often while the program
// waits (a key reaches the buffer within this time; the device's queue covers the gap). A wake-up
// for another reason takes them early when they are due within events_early_us, so that a wait
// is seldom cut for them alone.
constexpr uint64_t event_interval_us = 12000;
constexpr uint64_t events_early_us = 3000;
// A wait is not cut for events or a picture due less than this before it ends: they are seen to
// when it ends (events then at most event_interval_us + wake_slack_us apart, a picture shown at
// most this late).
constexpr uint64_t wake_slack_us = 4000;
// A wait ends this long after its deadline, on average: the sleep aims there, less what the
// kernel is seen to wake late (a wait's length is then within a tenth of a millisecond of the
// program's, where a spin to the deadline would cost as much again as the wake-up).
constexpr uint64_t late_aim_us = 50;
// What is left of a wait when it is this short is spun.
constexpr uint64_t spin_cap_us = 30;
// How long the title says the volume after Ctrl+Up or Ctrl+Down.
constexpr uint64_t level_shown_us = 2000000;
// A picture that has waited this long is shown even if the wait it falls into is too short.
constexpr uint64_t frame_overdue_us = 50000;

// The program's clock over the monotonic clock: it runs at the playing speed (in quarters of
// real time), stands still while the run is paused and goes on from where it stood, so that
// every wait and every sound keeps its place on it.
class ProgramClock {
 public:
  uint64_t program_us(uint64_t raw_us) const {
    if (paused_) return held_us_;
    return raw_us > raw_at_ ? at_us_ + (raw_us - raw_at_) * quarters_ / 4 : at_us_;
  }
  // The monotonic time at which the program's clock reaches t_us (if not paused before).
  uint64_t raw_us(uint64_t t_us) const {
    return t_us > at_us_ ? raw_at_ + ((t_us - at_us_) * 4 + quarters_ - 1) / quarters_ : raw_at_;
  }
  // The program's clock stands at t_us at the monotonic time raw_us, and runs on from there.
  void set(uint64_t raw_us, uint64_t t_us) {
    raw_at_ = raw_us;
    at_us_ = held_us_ = t_us;
  }
  void pause(uint64_t raw_us) {
    if (!paused_) held_us_ = program_us(raw_us), paused_at_us_ = raw_us;
    paused_ = true;
  }
  void resume(uint64_t raw_us) {
    if (paused_ && raw_us > paused_at_us_) stood_us_ += raw_us - paused_at_us_;
    if (paused_) set(raw_us, held_us_);
    paused_ = false;
  }
  bool paused() const { return paused_; }
  // From raw_us on, the clock runs at quarters / 4 of real time's speed.
  void set_speed(int quarters, uint64_t raw_us) {
    if (!paused_) set(raw_us, program_us(raw_us));
    quarters_ = static_cast<uint64_t>(quarters);
  }
  int speed() const { return static_cast<int>(quarters_); }
  // A span of real time on the program's clock, at the present speed.
  uint64_t span_us(uint64_t real_us) const { return real_us * quarters_ / 4; }
  // How long the clock has stood, in all, before the present pause.
  uint64_t stood_us() const { return stood_us_; }

 private:
  uint64_t raw_at_ = 0, at_us_ = 0;  // where the clock was last set, or its speed changed
  uint64_t quarters_ = 4;
  uint64_t held_us_ = 0;  // where it stands while paused
  uint64_t stood_us_ = 0;
  uint64_t paused_at_us_ = 0;
  bool paused_ = false;
};

// Thrown out of the program while paused, when the person steps or seeks: the run is made
// again from the start in virtual time to to_us (with the keys typed before then) and shown
// paused there.
struct Seek {
  uint64_t to_us = 0;
  bool paused = true;  // shown paused there; else it plays on from there
};

class RealTimeHost final : public host::Host, frontend::ScriptedClock::Actions {
 public:
  // replays: where the videos go to be written once their captures end (kept from run to run).
  // after_seek: the run is made again after a seek, and shows itself paused where it begins in
  // real time (the sound device's queue of the last run goes).
  // speed: the playing speed to begin at, in quarters of real time; inspector: the window's,
  // kept from run to run (else the host's own).
  RealTimeHost(const frontend::Options& options, Display& display, AudioOut& audio,
               frontend::WavWriter* wav, VideoReplays& replays, bool after_seek = false,
               bool paused = true, int speed = frontend::real_time_quarters,
               Inspector* inspector = nullptr);
  ~RealTimeHost() override;
  RealTimeHost(const RealTimeHost&) = delete;
  RealTimeHost& operator=(const RealTimeHost&) = delete;

  // --video: the run as the window shows it from here (or from --from) to its end; false (and
  // why on stderr) when the file cannot be written.
  bool start_run_video();
  // The keys typed by the person and given to the program so far, with their times.
  const std::vector<frontend::ScriptedKey>& typed_given() const { return typed_given_; }
  // The playing speed, in quarters of real time.
  int speed() const { return clock_.speed(); }

  uint64_t now_us() override;
  void advance_to(uint64_t t_us) override;
  void poll(uint64_t cost_us) override;
  // Nothing is timed while the program waits for a key: pictures are shown whenever due.
  void wait_for_key(uint64_t cost_us) override;
  void program_ended(int exit_code) override;

  // A picture or a wav file that could not be written.
  int failures() const { return captures_.failures(); }
  // Time presenting took: the frames shown and the longest.
  uint64_t frames_presented() const { return frames_; }
  uint64_t slowest_present_us() const { return slowest_present_us_; }
  // When the last picture shown had been handed to the display server, on the program's clock,
  // and when that picture had been taken from the screen.
  uint64_t last_present_us() const { return last_present_us_; }
  uint64_t last_present_taken_us() const { return shown_taken_us_; }
  // The monotonic time at which the program's clock stands at 0 (once it runs in real time).
  const timespec& clock_origin() const { return start_; }
  // Whether the run is still being made ahead to --from.
  bool running_ahead() const { return running_ahead_; }

 private:
  // The program's clock to t_us, then real time to it (unless it is no more than slack_us
  // ahead): the program's clock is exact, real time only paces it.
  void run_to(uint64_t t_us, uint64_t slack_us);
  // Real time up to t_us: events, sound and pictures meanwhile.
  void pace_to(uint64_t t_us);
  void service(uint64_t deadline_us);
  // The keys typed since the program's last step, into its buffer at t_us (and any recording).
  void give_typed_keys(uint64_t t_us);
  // The program's clock as real time stands (it stands still while paused).
  uint64_t real_us() const;
  // The moment the window shows: real time, within the program's current wait.
  uint64_t shown_us() const;
  // --from: the run up to from_us_ at once, in virtual time; nothing is shown or heard of it.
  void run_ahead_to(uint64_t t_us);
  void begin_real_time();
  // The sound device plays from start_ on (after a seek, without what it held of the last run).
  void start_sound();
  void take_events();
  void handle(const SDL_Event& e);
  // Pause: the program's clock stands until the window is told to go on (or to close).
  void hold_while_paused();
  void update_title();
  // The volume set by Ctrl+Up or Ctrl+Down leaves the title once it has stood there a moment.
  void take_level_off_title();
  // Alt+Up and Alt+Down: the next speed up or down, from now on the program's clock.
  void change_speed(int step);
  uint64_t raw_now_us() const;
  void bring_sound_up(uint64_t now);
  void show_frame(uint64_t now, uint64_t deadline_us);
  // The clock over the picture of refresh frame_number (none while it is not shown), and the
  // inspector, when open, under it.
  const OverlayImage& clock_image(uint64_t frame_number);
  void sleep_until(uint64_t t_us);
  // What the script asks: the sound made on the way to an event in the run ahead (let go),
  // a snapshot, the stop.
  void reach(uint64_t t_us) override;
  void snapshot(const frontend::Snapshot& snapshot, uint64_t t_us) override;
  // A --keys key given to the program: recorded with those typed, so that a recording holds
  // every key the program was given.
  void key_given(const frontend::ScriptedKey& key) override { captures_.typed(key); }
  [[noreturn]] void stop(const std::string& why, int code) override;
  // The display server has gone: the run ends as an interrupted one does, its captures
  // finished, with exit code 1.
  [[noreturn]] void lost_display(uint64_t now);
  [[noreturn]] void stop(int code);

  const frontend::Options& options_;
  // The script on the program's clock; its own clock is the run ahead's.
  frontend::ScriptedClock script_;
  Display& display_;
  AudioOut& audio_;
  Captures captures_;
  timespec start_{};
  ProgramClock clock_;
  frontend::SpeedSound speed_sound_;  // what the device plays, at the speed
  std::vector<int16_t> heard_;        // speed_sound_'s output, a piece at a time
  uint64_t from_us_ = 0;
  bool running_ahead_ = false;
  bool pause_asked_ = false;
  bool after_seek_ = false;     // to pause where real time begins
  bool restart_sound_ = false;  // the sound device held the run before the seek
  bool clock_shown_ = false;    // Ctrl+F10: the clock over the picture
  OverlayImage overlay_;        // what clock_image drew last, of this text at this scale
  std::string overlay_text_;
  int overlay_scale_ = 0;
  bool help_shown_ = false;                     // Ctrl+F1: the window's keys over it
  std::vector<platform::keyboard::Key> typed_;  // not yet given to the program
  std::vector<frontend::ScriptedKey> typed_given_;
  // While paused: the step keys' target, or nothing for a key that is not one.
  std::optional<uint64_t> step_target(SDL_Scancode key) const;
  // Ends the run here for it to be made again to to_us, unless a capture is being written.
  void seek(uint64_t to_us, bool paused);
  bool redraw_ = false;  // while paused: the window needs its picture again
  Inspector own_inspector_;
  Inspector* inspector_ = &own_inspector_;  // Ctrl+F11: the machine's state over it

  uint64_t next_events_us_ = 0;
  uint64_t level_shown_until_us_ = 0;  // on the monotonic clock; 0: the title does not say it
  uint64_t next_frame_us_ = 0;
  uint64_t next_display_us_ = 0;  // the display's next refresh that may show a new picture
  uint64_t display_period_us_ = 0;
  double oversleep_us_ = 50;  // how late sleeps wake, on average
  uint64_t present_budget_us_ = 2000;
  uint64_t slowest_present_us_ = 0;
  uint64_t last_present_us_ = 0;
  uint64_t frames_ = 0;
  bool ended_ = false;
  bool waiting_for_key_ = false;

  // The picture shown is what the screen holds, and the program has not run since: until the
  // screen's own next change (blink, cursor) there is nothing new to show.
  bool still_ = false;
  uint64_t still_until_frame_ = 0;

  platform::render::ChangeWatch watch_;  // skips drawing a text screen that stands still

  platform::render::Frame shown_;  // what the window shows
  uint64_t shown_taken_us_ = 0;
  bool repaint_ = false;  // the window was drawn over: show its picture again
};

}  // namespace sdl_frontend
