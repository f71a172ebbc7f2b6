#include "frontend/sdl/pulse_stream.h"

#ifdef OLF_HAVE_PULSE
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <vector>
#endif

namespace sdl_frontend {

#ifdef OLF_HAVE_PULSE

// The connection is driven by the program's thread alone, through a main loop that it runs
// without waiting whenever it writes or asks: the library keeps no thread of its own, so that a
// write costs one wake-up of the server's and none of ours.
struct PulseStream::State {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_sample_spec spec{};
  uint32_t cushion_us = default_cushion_us;
  bool server_known = false;
  uint64_t underflows = 0;
  bool started = false;
  pa_usec_t timing_asked_us = 0;
  // What the server held (its queue and its mixer's) when it last said, not yet taken.
  std::optional<uint64_t> held_us;

  // What has come from the server is taken, and what is to go goes, without waiting. A few
  // rounds at most: each round sends what the one before queued.
  void service() const {
    for (int round = 0; round < 4 && pa_mainloop_iterate(loop, 0, nullptr) > 0; ++round) {
    }
  }
  // Runs the loop, waiting for the server, until done says so; false where the connection
  // fails first, or at deadline (on the library's clock) if one is given.
  template <typename Done>
  bool run_until(Done done, std::optional<pa_usec_t> deadline = std::nullopt) const {
    for (pa_usec_t now = pa_rtclock_now(); !done(); now = pa_rtclock_now()) {
      if (deadline && now >= *deadline) return false;
      const int timeout = deadline ? static_cast<int>(*deadline - now) : -1;
      if (pa_mainloop_prepare(loop, timeout) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        return false;
    }
    return true;
  }
};

PulseStream::PulseStream() = default;
PulseStream::~PulseStream() { close(); }

bool PulseStream::open(const char* name, std::string& error) {
  close();
  state_ = std::make_unique<State>();
  State& s = *state_;
  const auto fail = [&](const char* what) {
    error = std::string(what) +
            (s.context ? std::string(": ") + pa_strerror(pa_context_errno(s.context)) : "");
    close();
    return false;
  };
  s.loop = pa_mainloop_new();
  if (s.loop == nullptr) return fail("no main loop");
  s.context = pa_context_new(pa_mainloop_get_api(s.loop), name);
  if (s.context == nullptr) return fail("no context");
  if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail("no sound server");
  const auto context_settled = [&] {
    const pa_context_state_t st = pa_context_get_state(s.context);
    return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
  };
  if (!s.run_until(context_settled) || pa_context_get_state(s.context) != PA_CONTEXT_READY)
    return fail("no sound server");
  // The server's own rate and channels: a stream in them is mixed as it is, never converted.
  pa_operation* op = pa_context_get_server_info(
      s.context,
      [](pa_context*, const pa_server_info* info, void* self) {
        auto* st = static_cast<State*>(self);
        if (info) st->spec = info->sample_spec, st->server_known = true;
      },
      &s);
  if (op) {
    s.run_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    pa_operation_unref(op);
  }
  pa_sample_spec spec{PA_SAMPLE_S16NE, 48000, 1};
  if (s.server_known && s.spec.rate >= 8000 && s.spec.rate <= 192000) spec.rate = s.spec.rate;
  if (s.server_known && s.spec.channels == 2) spec.channels = 2;
  s.spec = spec;
  s.stream = pa_stream_new(s.context, name, &s.spec, nullptr);
  if (s.stream == nullptr) return fail("no stream");
  pa_stream_set_underflow_callback(
      s.stream, [](pa_stream*, void* self) { ++static_cast<State*>(self)->underflows; }, &s);
  pa_stream_set_started_callback(
      s.stream, [](pa_stream*, void* self) { static_cast<State*>(self)->started = true; }, &s);
  // The whole latency asked for (the server's queue and its mixer's) is sink_us, twice, and
  // twice ask_us: the server then mixes in blocks of sink_us and asks every ask_us; it starts
  // playing, and starts again after running dry, once it holds the cushion. Where it stands is
  // asked for now and then (held_us), never on every write.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(2 * sink_us + 2 * ask_us, &s.spec));
  attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(ask_us, &s.spec));
  attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(s.cushion_us, &s.spec));
  attr.fragsize = static_cast<uint32_t>(-1);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(s.stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
    return fail("the stream does not connect");
  const auto stream_settled = [&] {
    const pa_stream_state_t st = pa_stream_get_state(s.stream);
    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
  };
  if (!s.run_until(stream_settled) || pa_stream_get_state(s.stream) != PA_STREAM_READY)
    return fail("the stream does not start");
  return true;
}

void PulseStream::close() {
  if (!state_) return;
  State& s = *state_;
  if (s.stream) {
    pa_stream_disconnect(s.stream);
    pa_stream_unref(s.stream);
  }
  if (s.context) {
    pa_context_disconnect(s.context);
    pa_context_unref(s.context);
  }
  if (s.loop) pa_mainloop_free(s.loop);
  state_.reset();
}

bool PulseStream::is_open() const { return state_ && state_->stream; }
uint32_t PulseStream::rate() const { return state_ ? state_->spec.rate : 0; }
int PulseStream::channels() const { return state_ ? state_->spec.channels : 0; }
uint32_t PulseStream::cushion_us() const { return state_ ? state_->cushion_us : 0; }

bool PulseStream::run(uint32_t timeout_ms) {
  if (!is_open()) return false;
  State& s = *state_;
  if (pa_operation* op = pa_stream_cork(s.stream, 0, nullptr, nullptr)) pa_operation_unref(op);
  // The cushion's silence lets it start; it has started once the server's mixer takes it.
  const std::vector<int16_t> silence(pa_usec_to_bytes(s.cushion_us, &s.spec) / sizeof(int16_t),
                                     int16_t{0});
  pa_stream_write(s.stream, silence.data(), silence.size() * sizeof(int16_t), nullptr, 0,
                  PA_SEEK_RELATIVE);
  return s.run_until([&] { return s.started || !PA_STREAM_IS_GOOD(pa_stream_get_state(s.stream)); },
                     pa_rtclock_now() + pa_usec_t{timeout_ms} * 1000) &&
         s.started;
}

void PulseStream::write(const int16_t* samples, size_t count) {
  if (!is_open() || count == 0) return;
  pa_stream_write(state_->stream, samples, count * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
  state_->service();
}

void PulseStream::flush() {
  if (!is_open()) return;
  if (pa_operation* op = pa_stream_flush(state_->stream, nullptr, nullptr)) pa_operation_unref(op);
  state_->service();
}

std::optional<uint64_t> PulseStream::held_us() {
  if (!is_open()) return std::nullopt;
  State& s = *state_;
  s.service();
  if (const pa_usec_t now = pa_rtclock_now(); now - s.timing_asked_us >= timing_update_us) {
    s.timing_asked_us = now;
    pa_operation* op = pa_stream_update_timing_info(
        s.stream,
        [](pa_stream* stream, int success, void* self) {
          const pa_timing_info* t = success ? pa_stream_get_timing_info(stream) : nullptr;
          if (t == nullptr || t->write_index_corrupt || t->read_index_corrupt) return;
          auto* st = static_cast<State*>(self);
          const int64_t queued = std::max<int64_t>(t->write_index - t->read_index, 0);
          st->held_us = pa_bytes_to_usec(static_cast<uint64_t>(queued), &st->spec) + t->sink_usec;
        },
        &s);
    if (op) pa_operation_unref(op);
  }
  const std::optional<uint64_t> held = s.held_us;
  s.held_us.reset();
  return held;
}

uint64_t PulseStream::underflows() const { return state_ ? state_->underflows : 0; }

#else

struct PulseStream::State {};
PulseStream::PulseStream() = default;
PulseStream::~PulseStream() = default;
bool PulseStream::open(const char*, std::string& error) {
  error = "built without the sound server's library";
  return false;
}
void PulseStream::close() {}
bool PulseStream::is_open() const { return false; }
uint32_t PulseStream::rate() const { return 0; }
int PulseStream::channels() const { return 0; }
uint32_t PulseStream::cushion_us() const { return 0; }
bool PulseStream::run(uint32_t) { return false; }
void PulseStream::write(const int16_t*, size_t) {}
void PulseStream::flush() {}
std::optional<uint64_t> PulseStream::held_us() { return std::nullopt; }
uint64_t PulseStream::underflows() const { return 0; }

#endif

}  // namespace sdl_frontend
