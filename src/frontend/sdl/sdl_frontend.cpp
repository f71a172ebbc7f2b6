#include "frontend/sdl/sdl_frontend.h"

#include <SDL.h>
#include <langinfo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/common/wav.h"
#include "frontend/sdl/audio_out.h"
#include "frontend/sdl/display.h"
#include "frontend/sdl/keymap.h"
#include "frontend/sdl/realtime_host.h"
#include "frontend/sdl/window_place.h"
#include "frontend/sdl/x11_connection.h"
#include "host/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mixer.h"
#include "sequence/program.h"

namespace sdl_frontend {

namespace {

// SDL for the length of a run: started first, quit last.
struct SdlLibrary {
  SdlLibrary() {
    SDL_SetMainReady();
    // The window's title is UTF-8 ("OLF \u2014 paused"); the X server is handed it in the
    // characters of the user's locale, so a locale that has no dash (the bare C locale) is
    // replaced by its UTF-8 twin.
    const char* ctype = std::setlocale(LC_CTYPE, "");
    if (ctype == nullptr || std::string_view(nl_langinfo(CODESET)) != "UTF-8")
      std::setlocale(LC_CTYPE, "C.UTF-8");
    // Interruptions are ours: the run ends at its next yield point with its captures finished.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  }
  // Not where the display server has gone: SDL's teardown of the window would wait for it.
  ~SdlLibrary() {
    if (!x11::connection_lost()) SDL_Quit();
  }
};

// What the run did, when OLF_REALTIME_REPORT asks, and its exit code: a picture or file that
// could not be written fails a run that ended well. began: when the window opened.
int finish(int code, const RealTimeHost& host, const Display& display, const AudioOut& audio,
           std::chrono::steady_clock::time_point began) {
  if (const char* report = std::getenv("OLF_REALTIME_REPORT"); report && *report) {
    // The window's own processor time to its end, before any of its videos are written.
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::fprintf(stderr,
                 "olf: the window's processor time: %.2f s user + %.2f s system in %.2f s\n",
                 seconds(own.ru_utime), seconds(own.ru_stime),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    std::fprintf(stderr, "olf: the picture scaled by %s\n",
                 display.accelerated()
                     ? ("the graphics card (" + display.renderer_note() + ")").c_str()
                     : "the processor");
    const auto s = audio.stats();
    std::fprintf(stderr,
                 "olf: %llu frames shown, slowest %llu us; sound: %llu samples played, %llu "
                 "missing, %llu dropped, at most %zu queued, latency %llu us at most, %llu us "
                 "on average, ran dry %llu times\n",
                 static_cast<unsigned long long>(host.frames_presented()),
                 static_cast<unsigned long long>(host.slowest_present_us()),
                 static_cast<unsigned long long>(s.played),
                 static_cast<unsigned long long>(s.missing),
                 static_cast<unsigned long long>(s.dropped), s.most_queued,
                 static_cast<unsigned long long>(s.longest_latency_us),
                 static_cast<unsigned long long>(s.mean_latency_us),
                 static_cast<unsigned long long>(s.ran_dry));
  }
  if (code == 0 && host.failures() > 0) return 1;
  return code;
}

}  // namespace

int run(const frontend::Options& options) {
  const auto began = std::chrono::steady_clock::now();
  SdlLibrary sdl;
  std::string error;
  Display display;
  if (!display.open(options.fullscreen, options.filter, error, options.renderer,
                    load_window_place())) {
    std::fprintf(stderr,
                 "olf: cannot open a window (%s).\n"
                 "Run 'olf --headless' to run without one, with --snapshot and --wav to files.\n",
                 error.c_str());
    return 1;
  }
  if (options.renderer == frontend::Renderer::gpu && !display.accelerated())
    std::fprintf(stderr, "olf: no renderer on the graphics card (%s); drawing on the processor\n",
                 display.renderer_note().c_str());

  // Where the window is when the run ends, however it ends, is where the next one opens.
  struct RememberPlace {
    Display& display;
    void save() {
      if (!display.is_open() || display.lost()) return;
      // A move or resize the display server has told of, but the run has not yet looked at.
      SDL_PumpEvents();
      save_window_place(display.place());
    }
    ~RememberPlace() { save(); }
  } remember{display};

  AudioOut audio;
  if (!audio.open(platform::mixer::default_rate_hz, error))
    std::fprintf(stderr, "olf: no sound device (%s); running without sound\n", error.c_str());
  platform::mixer::set_card_filter(options.sound_filter == frontend::SoundFilter::authentic
                                       ? platform::mixer::CardFilter::authentic
                                       : platform::mixer::CardFilter::modern);
  platform::mixer::reset(audio.is_open() ? audio.rate() : platform::mixer::default_rate_hz,
                         options.volumes);

  frontend::WavWriter wav;
  if (options.wav && !wav.open(*options.wav, platform::mixer::rate_hz())) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", options.wav->c_str(), wav.error().c_str());
    return 1;
  }

  // The program's clock starts once the device plays, so that sound keeps step from the start.
  constexpr uint32_t device_start_timeout_ms = 3000;
  if (audio.is_open() && !audio.run_device(device_start_timeout_ms))
    std::fputs("olf: the sound device does not start; running on regardless\n", stderr);

  // The program's thread answers keys and feeds the sound: on a busy machine it is let ahead
  // of the others (nice -10, through the desktop's RealtimeKit where the user may not set it
  // itself). Where neither is allowed it runs as it is. The threads it starts from here on
  // inherit this; the replays for the videos lower themselves to the least.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  keymap::reset();
  platform::Settings settings;
  settings.data_dir = options.data_dir;
  settings.sound_card = options.sound_card;
  if (options.free_heap_bytes) settings.free_heap_bytes = *options.free_heap_bytes;
  // A seek makes the run again from the start, in virtual time, to where it goes, with the
  // script's keys and those typed before then; it is shown paused there.
  frontend::Options run_options = options;
  std::vector<frontend::ScriptedKey> typed;  // by the person, before where the run now begins
  bool after_seek = false, paused = true;
  int speed = frontend::real_time_quarters;  // kept from one run to the next
  Inspector inspector;  // open or not, and what it showed last, from run to run
  // The videos of the captures, written while the window goes on and waited for at its end.
  VideoReplays replays(options);
  for (;;) {
    platform::power_on(settings);
    if (after_seek)
      platform::mixer::reset(audio.is_open() ? audio.rate() : platform::mixer::default_rate_hz,
                             options.volumes);
    auto realtime =
        std::make_unique<RealTimeHost>(run_options, display, audio, options.wav ? &wav : nullptr,
                                       replays, after_seek, paused, speed, &inspector);
    if (!realtime->start_run_video()) return 1;
    host::install(realtime.get());  // the sound device starts with the program's clock in real time
    int code = 0;
    try {
      code = sequence::run_program();
    } catch (const Seek& seek) {
      host::install(nullptr);
      run_options.from_us = seek.to_us;
      typed.insert(typed.end(), realtime->typed_given().begin(), realtime->typed_given().end());
      std::erase_if(typed, [&](const auto& k) { return k.t_us >= seek.to_us; });
      run_options.keys = options.keys;
      run_options.keys.insert(run_options.keys.end(), typed.begin(), typed.end());
      std::stable_sort(run_options.keys.begin(), run_options.keys.end(),
                       [](const auto& a, const auto& b) { return a.t_us < b.t_us; });
      after_seek = true;
      paused = seek.paused;
      speed = realtime->speed();
      continue;
    }
    realtime->program_ended(code);
    audio.close();
    host::install(nullptr);
    code = finish(code, *realtime, display, audio, began);
    // The window goes; the run ends once the videos of its captures are written.
    remember.save();
    display.close();
    const int unwritten = replays.wait();
    if (const int signal = replays.interrupted_by()) return 128 + signal;
    return code == 0 && unwritten > 0 ? 1 : code;
  }
}

}  // namespace sdl_frontend
