// How long a key takes to be seen and heard: types one key into a program's window with the X
// server's test extension at a known moment of the monotonic clock, then reads a small region of
// the window back (XGetImage, 0.1 ms after each answer) until the picture awaited shows there:
// a share of its pixels near a given colour (if asked, for some time without a break, so that a
// colour the picture before also passes through for a moment does not count). Optionally it records
// what the program's sound server plays (its null sink's monitor) meanwhile and finds in it the
// key's first audible effect, taken from two headless runs' WAV files, one with the key and one
// without.
//
// Prints one line: key_to_picture_ms=... [key_to_sound_ms=... sound_minus_picture_ms=...
// match=...] polls_per_s=...; exits with 1 and a message on stderr when something is not found
// in time. Used by bench/latency.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "latency_match.h"

namespace {

int64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void sleep_us(int64_t us) {
  const timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
  nanosleep(&t, nullptr);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "latency_probe: %s\n", what.c_str());
  std::exit(1);
}

// --- the picture ------------------------------------------------------------------------------

struct Target {
  int x = 0, y = 0;
  unsigned width = 1, height = 1;
  unsigned long rgb = 0;  // 0xRRGGBB
  int tolerance = 48;     // largest difference in any channel
  double share = 0.5;     // of the region's pixels
};

int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1)) mask >>= 1, ++shift;
  return int(((pixel >> shift) & mask) * 255 / mask);
}

// A read of a region that the window no longer covers (it was resized under it) fails: that
// read then counts as not showing, and the probe goes on.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Whether the target's region of the window shows its colour; nullopt when it cannot be read.
std::optional<bool> shows(Display* dpy, Window win, const Target& t) {
  XImage* image = XGetImage(dpy, win, t.x, t.y, t.width, t.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  size_t near = 0;
  for (int y = 0; y < int(t.height); ++y)
    for (int x = 0; x < int(t.width); ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const int d[3] = {channel(p, image->red_mask) - int((t.rgb >> 16) & 255),
                        channel(p, image->green_mask) - int((t.rgb >> 8) & 255),
                        channel(p, image->blue_mask) - int(t.rgb & 255)};
      if (std::abs(d[0]) <= t.tolerance && std::abs(d[1]) <= t.tolerance &&
          std::abs(d[2]) <= t.tolerance)
        ++near;
    }
  XDestroyImage(image);
  return double(near) >= t.share * double(t.width) * double(t.height);
}

// The first viewable window, at any depth, whose name begins with `name`.
Window find_window(Display* dpy, Window under, const std::string& name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    // The name as it is stored (SDL 2 stores UTF-8, which XFetchName refuses): only its
    // beginning is compared.
    XTextProperty title{};
    XWindowAttributes a{};
    if (XGetWMName(dpy, children[i], &title) && title.value) {
      if (title.nitems >= name.size() && std::memcmp(title.value, name.data(), name.size()) == 0 &&
          XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      XFree(title.value);
    }
    if (!found) found = find_window(dpy, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

// How often the window was read: the reads and the time from the first to the last.
struct Polling {
  long reads = 0;
  int64_t first_us = 0, last_us = 0;
  double per_second() const {
    return last_us > first_us ? double(reads - 1) * 1e6 / double(last_us - first_us) : 0;
  }
};

// Reads the region (a pause of 0.1 ms between reads) until the target has shown there for
// hold_us without a break, or until the deadline: the moment of the read that first saw it, or
// nullopt.
std::optional<int64_t> wait_for(Display* dpy, Window win, const Target& t, int64_t hold_us,
                                int64_t deadline_us, Polling& polling) {
  int64_t since = 0;
  for (int64_t asked = now_us(); asked <= deadline_us; asked = now_us()) {
    if (polling.reads++ == 0) polling.first_us = asked;
    polling.last_us = asked;
    if (shows(dpy, win, t).value_or(false)) {
      if (!since) since = asked;
      if (asked - since >= hold_us) return since;
    } else {
      since = 0;
    }
    sleep_us(100);
  }
  return std::nullopt;
}

// --- the sound --------------------------------------------------------------------------------

constexpr uint32_t rate_hz = 48000;

// What a sound server's source plays, read in 2.5 ms pieces on a thread of its own. Each piece
// is stamped when it arrives; the moment of sample 0 is the earliest that every stamp allows
// (a piece is never read before its last sample was played, and at least one of many is read
// at once), so sample i was played at start_us() + i / rate.
class Recorder {
 public:
  Recorder(const std::string& server, const std::string& source) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, rate_hz, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = piece * 2;
    int error = 0;
    stream_ = pa_simple_new(server.c_str(), "olf_latency_probe", PA_STREAM_RECORD, source.c_str(),
                            "latency", &spec, nullptr, &attr, &error);
    if (!stream_)
      fail("cannot record from " + source + " on " + server + ": " + pa_strerror(error));
    samples_.reserve(rate_hz * 30);
    thread_ = std::thread([this] { run(); });
  }
  ~Recorder() {
    stop();
    pa_simple_free(stream_);
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  size_t recorded() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  int64_t recorded_until_us() {
    std::lock_guard lock(mutex_);
    return samples_.empty() ? 0 : start_us_ + int64_t(samples_.size()) * 1000000 / rate_hz;
  }
  int64_t start_us() const { return start_us_; }
  const std::vector<int16_t>& samples() const { return samples_; }  // once stopped
  std::string error() {
    std::lock_guard lock(mutex_);
    return error_.empty() ? "no more sound came" : error_;
  }

 private:
  static constexpr size_t piece = 120;

  void run() {
    int16_t buffer[piece];
    while (running_) {
      int error = 0;
      if (pa_simple_read(stream_, buffer, sizeof buffer, &error) < 0) {
        std::lock_guard lock(mutex_);
        error_ = pa_strerror(error);
        return;
      }
      const int64_t arrived = now_us();
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), buffer, buffer + piece);
      const int64_t start = arrived - int64_t(samples_.size()) * 1000000 / rate_hz;
      if (samples_.size() == piece || start < start_us_) start_us_ = start;
    }
  }

  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  int64_t start_us_ = 0;
  std::string error_;
};

// The samples of a 16-bit PCM WAV file at 48 kHz (its first channel).
std::vector<int16_t> read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  auto u32 = [](const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
  };
  char riff[12];
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4))
    fail(path + " is not a WAV file");
  unsigned channels = 0;
  char chunk[8];
  while (in.read(chunk, 8)) {
    const uint32_t size = u32(chunk + 4);
    if (!std::memcmp(chunk, "fmt ", 4)) {
      char fmt[16];
      if (size < 16 || !in.read(fmt, 16)) fail(path + ": a short format chunk");
      channels = uint8_t(fmt[2]);
      if (uint8_t(fmt[0]) != 1 || channels == 0 || u32(fmt + 4) != rate_hz ||
          uint8_t(fmt[14]) != 16)
        fail(path + ": not 16-bit PCM at 48 kHz");
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (!std::memcmp(chunk, "data", 4)) {
      if (channels == 0) fail(path + ": the sound comes before its format");
      std::vector<int16_t> all(size / 2);
      in.read(reinterpret_cast<char*>(all.data()), std::streamsize(all.size() * 2));
      all.resize(size_t(in.gcount()) / 2);
      std::vector<int16_t> first;
      for (size_t i = 0; i < all.size(); i += channels) first.push_back(all[i]);
      return first;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
  fail(path + " holds no sound");
}

// --- the command line ---------------------------------------------------------------------------

struct Options {
  std::string window;
  std::string key = "Escape";
  Target target;
  double timeout_s = 5;
  double settle_s = 0.5;
  double hold_ms = 0;
  std::string pulse, source = "null.monitor", keyed, unkeyed;
};

void usage() {
  std::fputs(
      "usage: olf_latency_probe --window NAME --region X,Y,W,H --colour RRGGBB [--tolerance N]\n"
      "         [--share PERCENT] [--hold MS] [--key KEYSYM] [--timeout S]\n"
      "         [--pulse SERVER [--source NAME] --keyed WAV --unkeyed WAV]\n"
      "Types KEYSYM (default Escape) into the first window whose name begins with NAME and\n"
      "times how long until PERCENT (default 50) of the region's pixels are within N (default\n"
      "48) of the colour and stay so for MS (default 0); with --pulse also until the first\n"
      "sample in which the two WAV files differ is heard on the server's source (default\n"
      "null.monitor).\n",
      stderr);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    const char* value = argv[++i];
    if (arg == "--window") {
      o.window = value;
    } else if (arg == "--region") {
      if (std::sscanf(value, "%d,%d,%u,%u", &o.target.x, &o.target.y, &o.target.width,
                      &o.target.height) != 4 ||
          o.target.width == 0 || o.target.height == 0 || o.target.width * o.target.height > 65536)
        fail(std::string("--region ") + value + ": X,Y,W,H with W x H at most 65536");
    } else if (arg == "--colour") {
      char* end = nullptr;
      o.target.rgb = std::strtoul(value, &end, 16);
      if (std::strlen(value) != 6 || *end) fail(std::string("--colour ") + value + ": RRGGBB");
    } else if (arg == "--tolerance") {
      o.target.tolerance = std::atoi(value);
    } else if (arg == "--share") {
      o.target.share = std::atof(value) / 100;
    } else if (arg == "--hold") {
      o.hold_ms = std::atof(value);
    } else if (arg == "--key") {
      o.key = value;
    } else if (arg == "--timeout") {
      o.timeout_s = std::atof(value);
    } else if (arg == "--pulse") {
      o.pulse = value;
    } else if (arg == "--source") {
      o.source = value;
    } else if (arg == "--keyed") {
      o.keyed = value;
    } else if (arg == "--unkeyed") {
      o.unkeyed = value;
    } else {
      usage();
    }
  }
  if (o.window.empty() || o.timeout_s <= 0 || o.hold_ms < 0 || o.target.share <= 0 ||
      o.target.share > 1)
    usage();
  if (!o.pulse.empty() && (o.keyed.empty() || o.unkeyed.empty())) usage();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const auto timeout_us = int64_t(o.timeout_s * 1e6);

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) fail("cannot open the display");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
    fail("the display has no XTEST extension");
  XSetErrorHandler(ignore_error);
  const KeySym keysym = XStringToKeysym(o.key.c_str());
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(dpy, keysym);
  if (keycode == 0) fail("no key for " + o.key);

  Window win = 0;
  for (const int64_t until = now_us() + timeout_us; !win; sleep_us(50000)) {
    win = find_window(dpy, DefaultRootWindow(dpy), o.window);
    if (!win && now_us() > until) fail("no window named \"" + o.window + "...\" in time");
  }
  XRaiseWindow(dpy, win);
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  XSync(dpy, False);
  if (!shows(dpy, win, o.target))
    fail("cannot read the region from the window (does it lie inside it?)");
  Polling polling;
  const auto hold_us = int64_t(o.hold_ms * 1000);
  if (wait_for(dpy, win, o.target, hold_us, now_us() + hold_us + 50000, polling))
    fail("the awaited picture shows before the key");

  // The key's first audible effect: where the run with the key parts from the one without, and
  // a tenth of a second from there.
  std::vector<int16_t> pattern;
  std::optional<Recorder> recorder;
  if (!o.pulse.empty()) {
    const auto keyed = read_wav(o.keyed), unkeyed = read_wav(o.unkeyed);
    const auto parted = latency::first_difference(keyed, unkeyed);
    if (!parted || *parted + rate_hz / 10 > keyed.size())
      fail(o.keyed + " and " + o.unkeyed + " do not part a tenth of a second before their end");
    pattern.assign(keyed.begin() + long(*parted), keyed.begin() + long(*parted + rate_hz / 10));
    recorder.emplace(o.pulse, o.source);
    const int64_t until = now_us() + timeout_us;
    while (double(recorder->recorded()) < o.settle_s * rate_hz) {
      if (now_us() > until) fail("the sound server gives no sound to record");
      sleep_us(10000);
    }
  }

  const int64_t key_us = now_us();
  XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
  XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
  XFlush(dpy);
  polling = {};
  const auto shown = wait_for(dpy, win, o.target, hold_us, key_us + timeout_us, polling);
  if (!shown)
    fail("the awaited picture did not show within " + std::to_string(timeout_us / 1000) + " ms");
  const int64_t picture_us = *shown;
  std::printf("key_to_picture_ms=%.1f", double(picture_us - key_us) / 1000);

  if (recorder) {
    // The sound may come well after its picture: a second and a half from the key is recorded.
    const int64_t heard_by = key_us + 1500000;
    while (recorder->recorded_until_us() < heard_by) {
      if (now_us() > heard_by + timeout_us) fail("the recording stopped: " + recorder->error());
      sleep_us(10000);
    }
    recorder->stop();
    const auto& samples = recorder->samples();
    const auto key_sample =
        size_t(std::max<int64_t>(0, key_us - recorder->start_us()) * int64_t(rate_hz) / 1000000);
    const auto found = latency::best_match(pattern, samples, key_sample, samples.size());
    if (found.score < 0.5)
      fail("the key's sound was not heard (best match " + std::to_string(found.score) + ")");
    const int64_t sound_us = recorder->start_us() + int64_t(found.at) * 1000000 / rate_hz;
    std::printf(" key_to_sound_ms=%.1f sound_minus_picture_ms=%.1f match=%.3f",
                double(sound_us - key_us) / 1000, double(sound_us - picture_us) / 1000,
                found.score);
  }
  std::printf(" polls_per_s=%.0f\n", polling.per_second());
  XCloseDisplay(dpy);
  return 0;
}
