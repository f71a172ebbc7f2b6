#include "frontend/sdl/pulse_stream.h"

#ifdef OLF_HAVE_PULSE
#include <pulse/pulseaudio.h>

#include <algorithm>
#endif

namespace sdl_frontend {

#ifdef OLF_HAVE_PULSE

struct PulseStream::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  Fill fill = nullptr;
  void* user = nullptr;
  pa_sample_spec spec{};
  uint32_t request_bytes = 0;
  bool server_known = false;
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

bool PulseStream::open(const char* name, Fill fill, void* user, std::string& error) {
  close();
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.fill = fill;
  s.user = user;
  bool locked = false;  // the loop, from the time its thread runs until the stream is ready
  const auto fail = [&](const char* what) {
    if (locked) pa_threaded_mainloop_unlock(s.loop);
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
  locked = true;
  if (pa_threaded_mainloop_start(s.loop) < 0) return fail("no server thread");
  for (;;) {
    const pa_context_state_t st = pa_context_get_state(s.context);
    if (st == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(st)) return fail("no sound server");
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
  if (s.stream == nullptr) return fail("no stream");
  pa_stream_set_state_callback(s.stream, on_stream, s.loop);
  pa_stream_set_write_callback(
      s.stream,
      [](pa_stream* stream, size_t asked, void* self) {
        auto* st = static_cast<State*>(self);
        const size_t frame = pa_frame_size(&st->spec);
        asked -= asked % frame;
        // What the server asks for, written straight into its own memory.
        while (asked > 0) {
          void* data = nullptr;
          size_t bytes = asked;
          if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr) return;
          bytes = std::min(bytes - bytes % frame, asked);
          if (bytes == 0) return;
          st->fill(st->user, static_cast<uint8_t*>(data), static_cast<int>(bytes));
          if (pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
          asked -= bytes;
        }
      },
      &s);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(target_us, &s.spec));
  attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(refill_us, &s.spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(s.stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
    return fail("the stream does not connect");
  for (;;) {
    const pa_stream_state_t st = pa_stream_get_state(s.stream);
    if (st == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(st)) return fail("the stream does not start");
    pa_threaded_mainloop_wait(s.loop);
  }
  if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(s.stream))
    s.request_bytes = got->minreq;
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

uint32_t PulseStream::request_samples() const {
  return state_ && state_->request_bytes
             ? static_cast<uint32_t>(state_->request_bytes / pa_frame_size(&state_->spec))
             : 0;
}

void PulseStream::run() {
  if (!is_open()) return;
  lock();
  if (pa_operation* op = pa_stream_cork(state_->stream, 0, nullptr, nullptr))
    pa_operation_unref(op);
  unlock();
}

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
bool PulseStream::open(const char*, Fill, void*, std::string& error) {
  error = "built without the sound server's library";
  return false;
}
void PulseStream::close() {}
bool PulseStream::is_open() const { return false; }
uint32_t PulseStream::rate() const { return 0; }
int PulseStream::channels() const { return 0; }
uint32_t PulseStream::request_samples() const { return 0; }
void PulseStream::run() {}
void PulseStream::lock() {}
void PulseStream::unlock() {}

#endif

}  // namespace sdl_frontend
