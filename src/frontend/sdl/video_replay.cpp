#include "frontend/sdl/video_replay.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "frontend/common/frame_clock.h"
#include "frontend/common/interrupt.h"
#include "frontend/common/script.h"

extern char** environ;

namespace sdl_frontend {

namespace {

std::string number(uint64_t n) { return std::to_string(n); }

// Seconds to the microsecond, as the options take them.
std::string seconds(uint64_t t_us) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(t_us / 1000000),
                static_cast<unsigned long long>(t_us % 1000000));
  return text;
}

// The sound card's place as --sound-card takes it.
std::string placement_text(const platform::card::Placement& p) {
  if (!p.present) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "A%X I%u D%u", static_cast<unsigned>(p.port),
                static_cast<unsigned>(p.irq), static_cast<unsigned>(p.dma));
  return text;
}

// The environment without BLASTER: the replay's card is the one its command line places.
std::vector<char*> environment() {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "BLASTER=", 8) != 0) env.push_back(*e);
  env.push_back(nullptr);
  return env;
}

void say(const std::filesystem::path& file, const std::string& what) {
  std::fprintf(stderr, "olf: %s: %s\n", file.filename().c_str(), what.c_str());
}

// Writes all of text to fd; false once it cannot (the replay has ended).
bool write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<std::string> replay_arguments(const frontend::Options& options,
                                          const EndedCapture& capture, pid_t window) {
  const auto& v = capture.settings;
  // Every value joined to its option, so that none is ever taken for an option itself.
  std::vector<std::string> args{"olf", "--headless", "--no-config",
                                "--data=" + options.data_dir.string()};
  if (!options.sound_card.at_driver_defaults)
    args.push_back("--sound-card=" + placement_text(options.sound_card));
  args.push_back(
      std::string("--sound-filter=") +
      (options.sound_filter == frontend::SoundFilter::authentic ? "authentic" : "modern"));
  args.push_back("--volume=" + std::to_string(options.volumes.master));
  args.push_back("--speaker-volume=" + std::to_string(options.volumes.speaker));
  args.push_back("--card-volume=" + std::to_string(options.volumes.card));
  if (options.free_heap_bytes) args.push_back("--free-heap=" + number(*options.free_heap_bytes));
  args.push_back("--video=" + v.file.string());
  args.push_back("--video-size=" + std::to_string(v.width) + "x" + std::to_string(v.height));
  if (v.kind == frontend::VideoKind::upload) {
    const uint64_t thousandths = uint64_t{v.fps_num} * 1000 / v.fps_den;
    char fps[32];
    std::snprintf(fps, sizeof fps, "%llu.%03llu",
                  static_cast<unsigned long long>(thousandths / 1000),
                  static_cast<unsigned long long>(thousandths % 1000));
    args.push_back(std::string("--video-fps=") + fps);
  }
  if (v.existing == frontend::Existing::renumber) args.emplace_back("--video-numbered");
  args.push_back("--video-start=" + number(v.start_us));
  // The run's end finishes the sound as a run's end does; a capture's end takes what was made.
  if (capture.with_run)
    args.push_back("--until=" + seconds(capture.end_us));
  else
    args.push_back("--video-end=" + number(capture.end_us));
  args.push_back("--sound-rate=" + number(v.sound_rate_hz));
  args.push_back("--replay-for=" + std::to_string(window));
  if (!capture.keys.empty()) args.emplace_back("--keys=@/dev/stdin");
  return args;
}

VideoReplays::~VideoReplays() {
  give_up();
  if (worker_.joinable()) worker_.join();
}

void VideoReplays::add(EndedCapture capture) {
  capture.ended_at = Clock::now();
  std::lock_guard g(lock_);
  if (stopping_) return say(capture.settings.file, "not written: given up");
  say(capture.settings.file,
      "being written (the session made again to its end, on the machine's spare time)");
  queue_.push_back(std::move(capture));
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  changed_.notify_all();
}

bool VideoReplays::pending(const std::filesystem::path& file) const {
  std::lock_guard g(lock_);
  for (const auto& c : queue_)
    if (c.settings.file == file) return true;
  return false;
}

void VideoReplays::work() {
  std::unique_lock g(lock_);
  for (;;) {
    changed_.wait(g, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const EndedCapture& capture = queue_.front();
    writing_ = true;
    g.unlock();
    const bool written = write(capture);
    g.lock();
    writing_ = false;
    if (!written && capture.counts) ++failures_;
    queue_.pop_front();
    changed_.notify_all();
  }
}

bool VideoReplays::write(const EndedCapture& capture) {
  const auto& file = capture.settings.file;
  const auto args = replay_arguments(options_, capture, getpid());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env = environment();

  // The keys go in on its standard input; its progress and the name it took come out on its
  // standard output; what it says goes to the window's stderr.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    say(file, std::string("not written: ") + std::strerror(errno));
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    say(file, std::string("not written: ") + std::strerror(errno));
    close(in[0]), close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Nothing else of the window's (its display connection, its files) goes with it.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own: the terminal's Ctrl+C is the window's, which gives the replay up itself.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    say(file, std::string("not written: olf cannot start itself: ") + std::strerror(spawned));
    return false;
  }
  {
    std::lock_guard g(lock_);
    writer_ = pid;
    reached_us_ = 0;
    if (stopping_) kill(pid, SIGTERM);
  }
  std::string keys;
  for (const auto& k : capture.keys) keys += frontend::key_script_entry(k) + "\n";
  write_all(in[1], keys);
  close(in[1]);

  std::string said, line, written;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = said.find('\n')) != std::string::npos; said.erase(0, end + 1)) {
      line = said.substr(0, end);
      if (line.starts_with("at "))
        reached_us_ = std::strtoull(line.c_str() + 3, nullptr, 10);
      else if (line.starts_with("written "))
        written = line.substr(8);
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool given_up = false;
  {
    std::lock_guard g(lock_);
    writer_ = 0;
    given_up = stopping_;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !written.empty()) {
    const double took = std::chrono::duration<double>(Clock::now() - capture.ended_at).count();
    char when[64];
    std::snprintf(when, sizeof when, "written, %.1f s after its capture ended", took);
    say(written, when);
    return true;
  }
  say(file, given_up ? "not written: given up, nothing kept" : "not written");
  return false;
}

void VideoReplays::give_up() {
  std::lock_guard g(lock_);
  if (stopping_) return;
  stopping_ = true;
  // Those not begun are said at once; the one being written ends when its process has.
  for (size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i)
    say(queue_[i].settings.file, "not written: given up");
  if (writer_ != 0) kill(writer_, SIGTERM);
  changed_.notify_all();
}

int VideoReplays::wait() {
  std::unique_lock g(lock_);
  if (queue_.empty()) return failures_;
  std::fputs(
      "olf: the run has ended; waiting for its videos to be written (SIGINT or SIGTERM gives "
      "them up)\n",
      stderr);
  // What ended the run was said with it; from here on a signal gives the videos up.
  frontend::clear_interruption();
  const bool terminal = isatty(STDERR_FILENO) == 1;
  auto next_line = Clock::now() + std::chrono::seconds(5);
  bool dirty = false;
  while (!queue_.empty()) {
    changed_.wait_for(g, std::chrono::milliseconds(250));
    if (const int signal = frontend::interruption(); signal != 0 && !stopping_) {
      interrupted_by_ = signal;
      if (dirty) std::fputs("\r\033[K", stderr), dirty = false;
      std::fprintf(stderr, "olf: %s: giving up the videos not yet written\n",
                   frontend::signal_name(signal).c_str());
      g.unlock();
      give_up();
      g.lock();
    }
    // Given up: the one being written ends with its process.
    if (stopping_ && !writing_) break;
    if (queue_.empty() || stopping_) continue;
    // Its progress: how far the replay has made the run, of where the capture ended.
    const auto& c = queue_.front();
    const std::string text =
        "olf: " + c.settings.file.filename().string() + ": being written, the run made to " +
        frontend::clock_text(reached_us_) + " of " + frontend::clock_text(c.end_us) + " (" +
        std::to_string(queue_.size()) + " to write)";
    if (terminal) {
      std::fprintf(stderr, "\r%s\033[K", text.c_str());
      dirty = true;
    } else if (Clock::now() >= next_line) {
      std::fprintf(stderr, "%s\n", text.c_str());
      next_line = Clock::now() + std::chrono::seconds(5);
    }
  }
  if (dirty) std::fputs("\r\033[K", stderr);
  return failures_;
}

}  // namespace sdl_frontend
