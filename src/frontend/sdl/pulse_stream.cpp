#include "frontend/sdl/pulse_stream.h"

#ifdef OLF_HAVE_PULSE
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#endif

namespace sdl_frontend {

#ifdef OLF_HAVE_PULSE

struct PulseStream::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_sample_spec spec{};
  uint32_t cushion_us = default_cushion_us;
  bool server_known = false;
  std::atomic<uint64_t> underflows{0};
  pa_usec_t timing_asked_us = 0;
  // What the server held (its queue and its mixer's) when it last said, not yet taken.
  std::optional<uint64_t> held_us;
};

namespace {

void on_context(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void on_stream(pa_stream*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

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
  s.loop = pa_threaded_mainloop_new();
  if (s.loop == nullptr) return fail("no main loop");
  s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), name);
  if (s.context == nullptr) return fail("no context");
  pa_context_set_state_callback(s.context, on_context, s.loop);
  if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail("no sound server");
  pa_threaded_mainloop_lock(s.loop);
  if (pa_threaded_mainloop_start(s.loop) < 0) {
    pa_threaded_mainloop_unlock(s.loop);
    return fail("no server thread");
  }
  for (;;) {
    const pa_context_state_t st = pa_context_get_state(s.context);
    if (st == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(st)) {
      pa_threaded_mainloop_unlock(s.loop);
      return fail("no sound server");
    }
    pa_threaded_mainloop_wait(s.loop);
  }
  // The server's own rate and channels: a stream in them is mixed as it is, never converted.
  pa_operation* op = pa_context_get_server_info(
      s.context,
      [](pa_context*, const pa_server_info* info, void* self) {
        auto* st = static_cast<State*>(self);
        if (info) st->spec = info->sample_spec, st->server_known = true;
        pa_threaded_mainloop_signal(st->loop, 0);
      },
      &s);
  while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
    pa_threaded_mainloop_wait(s.loop);
  if (op) pa_operation_unref(op);
  pa_sample_spec spec{PA_SAMPLE_S16NE, 48000, 1};
  if (s.server_known && s.spec.rate >= 8000 && s.spec.rate <= 192000) spec.rate = s.spec.rate;
  if (s.server_known && s.spec.channels == 2) spec.channels = 2;
  s.spec = spec;
  s.stream = pa_stream_new(s.context, name, &s.spec, nullptr);
  if (s.stream == nullptr) {
    pa_threaded_mainloop_unlock(s.loop);
    return fail("no stream");
  }
  pa_stream_set_state_callback(s.stream, on_stream, s.loop);
  pa_stream_set_underflow_callback(
      s.stream, [](pa_stream*, void* self) { ++static_cast<State*>(self)->underflows; }, &s);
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
  if (pa_stream_connect_playback(s.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    pa_threaded_mainloop_unlock(s.loop);
    return fail("the stream does not connect");
  }
  for (;;) {
    const pa_stream_state_t st = pa_stream_get_state(s.stream);
    if (st == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(st)) {
      pa_threaded_mainloop_unlock(s.loop);
      return fail("the stream does not start");
    }
    pa_threaded_mainloop_wait(s.loop);
  }
  pa_threaded_mainloop_unlock(s.loop);
  return true;
}

void PulseStream::close() {
  if (!state_) return;
  State& s = *state_;
  if (s.loop) pa_threaded_mainloop_stop(s.loop);
  if (s.stream) {
    pa_stream_disconnect(s.stream);
    pa_stream_unref(s.stream);
  }
  if (s.context) {
    pa_context_disconnect(s.context);
    pa_context_unref(s.context);
  }
  if (s.loop) pa_threaded_mainloop_free(s.loop);
  state_.reset();
}

bool PulseStream::is_open() const { return state_ && state_->stream; }
uint32_t PulseStream::rate() const { return state_ ? state_->spec.rate : 0; }
int PulseStream::channels() const { return state_ ? state_->spec.channels : 0; }
uint32_t PulseStream::cushion_us() const { return state_ ? state_->cushion_us : 0; }

void PulseStream::run() {
  if (!is_open()) return;
  lock();
  if (pa_operation* op = pa_stream_cork(state_->stream, 0, nullptr, nullptr))
    pa_operation_unref(op);
  unlock();
}

void PulseStream::write(const int16_t* samples, size_t count) {
  if (!is_open() || count == 0) return;
  lock();
  pa_stream_write(state_->stream, samples, count * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
  unlock();
}

void PulseStream::flush() {
  if (!is_open()) return;
  lock();
  if (pa_operation* op = pa_stream_flush(state_->stream, nullptr, nullptr)) pa_operation_unref(op);
  unlock();
}

std::optional<uint64_t> PulseStream::held_us() {
  if (!is_open()) return std::nullopt;
  State& s = *state_;
  lock();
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
  unlock();
  return held;
}

uint64_t PulseStream::underflows() const { return state_ ? state_->underflows.load() : 0; }

void PulseStream::lock() {
  if (state_ && state_->loop) pa_threaded_mainloop_lock(state_->loop);
}

void PulseStream::unlock() {
  if (state_ && state_->loop) pa_threaded_mainloop_unlock(state_->loop);
}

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
void PulseStream::run() {}
void PulseStream::write(const int16_t*, size_t) {}
void PulseStream::flush() {}
std::optional<uint64_t> PulseStream::held_us() { return std::nullopt; }
uint64_t PulseStream::underflows() const { return 0; }
void PulseStream::lock() {}
void PulseStream::unlock() {}

#endif

}  // namespace sdl_frontend
