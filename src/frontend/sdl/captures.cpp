/*
 * Starts, feeds and ends the captures made while a session runs: sound, key scripts, pictures and
 * videos. Sound and keys go into open files as they arrive through heard and typed, and pictures
 * are written on the spot. A video is only a pair of times until it ends; then its settings, its
 * end time and the keys given so far go to the replay queue. Failures of what was asked for at the
 * start add to failures_, while those of captures toggled by key are only reported on stderr.
 */
#include "frontend/sdl/captures.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/common/frame_clock.h"
#include "frontend/common/output_file.h"
#include "frontend/common/script.h"
#include "frontend/common/snapshot.h"
#include "platform/mixer.h"

namespace sdl_frontend {

// A run left for a seek has no video going: a seek is refused while one is.
Captures::~Captures() {
  // After finish both files are already null, so these calls do nothing then.
  end_record(run_record_);
  end_record(key_record_);
}

// On failure run_video_ stays off, so the later end_video for it does nothing.
bool Captures::start_run_video(const frontend::VideoSettings& settings, uint64_t start_us) {
  // The file is written once the run has ended: a path that cannot take it is said now.
  frontend::OutputFile probe;
  std::string error;
  if (!probe.open(settings.file, error)) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    return false;
  }
  probe.discard();
  run_video_.counts = true;
  start_video(run_video_, settings, start_us);
  return true;
}

// Nothing is opened or coded here. The caller's start time and sound rate are overwritten, so what
// they held in settings does not matter.
void Captures::start_video(Video& v, const frontend::VideoSettings& settings, uint64_t start_us) {
  v.settings = settings;
  v.settings.start_us = start_us;
  v.settings.sound_rate_hz = platform::mixer::rate_hz();
  v.on = true;
}

// The two pictures are tried independently: if the first fails the second is still written, so one
// call can add 0, 1 or 2 to failures_. A width of 0 means no shown size was given.
void Captures::snapshot(const std::filesystem::path& file, uint64_t frame_number,
                        frontend::ShownSize shown) {
  std::string error;
  if (!frontend::write_snapshot(file, frame_number, error)) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    ++failures_;
  }
  if (shown.width > 0 &&
      !frontend::write_shown(frontend::shown_file(file, shown), frame_number, shown, error)) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    ++failures_;
  }
}

void Captures::say(const std::filesystem::path& file, const char* what, uint64_t now_us) {
  std::fprintf(stderr, "olf: %s: %s %s\n", file.filename().c_str(), what,
               frontend::clock_text(now_us).c_str());
}

void Captures::screenshot(uint64_t now_us, frontend::ShownSize shown) {
  const auto file = frontend::next_free_name(".", "png");
  if (file.empty()) {
    std::fputs("olf: no free name olf-NNNN.png for the screenshot\n", stderr);
    return;
  }
  std::string error;
  // With renumber the picture may land under another number than the one looked up, so the
  // messages below name written, not file.
  std::filesystem::path written;
  const bool written_whole =
      shown.width > 0 ? frontend::write_shown(file, frontend::frame_at(now_us), shown, error,
                                              frontend::Existing::renumber, &written)
                      : frontend::write_snapshot(file, frontend::frame_at(now_us), error,
                                                 frontend::Existing::renumber, &written);
  if (!written_whole) {
    std::fprintf(stderr, "olf: %s\n", error.c_str());
    return;
  }
  say(written, shown.width > 0 ? "the screen as shown at" : "the screen at", now_us);
  // Only the bare name goes to stdout, the notices to stderr, so a reader of stdout gets file
  // names alone. The flush hands it over at once even when stdout is a pipe.
  std::printf("%s\n", written.filename().c_str());
  std::fflush(stdout);
}

void Captures::toggle_sound(uint64_t now_us) {
  if (sound_) {
    say(sound_file_, "the sound capture ends at", now_us);
    return end_sound();
  }
  // The name is taken only where it is still free: a file that appeared at it since it was
  // looked for stays, and the capture takes the next free number.
  auto wav = std::make_unique<frontend::WavWriter>();
  std::filesystem::path file;
  // A name lost between lookup and open is looked up afresh, while any other error ends the
  // attempt. tries runs from 0 to 100, so the 101st lost name gives up.
  for (int tries = 0;; ++tries) {
    file = frontend::next_free_name(".", "wav");
    if (file.empty()) {
      std::fputs("olf: no free name olf-NNNN.wav for the sound capture\n", stderr);
      return;
    }
    if (wav->open(file, platform::mixer::rate_hz(), 1, true)) break;
    if (!wav->name_taken() || tries == 100) {
      std::fprintf(stderr, "olf: cannot write %s: %s\n", file.c_str(), wav->error().c_str());
      return;
    }
  }
  // The writer becomes sound_ only once its file is open, so heard and recording never see one
  // that failed to open.
  sound_ = std::move(wav);
  sound_file_ = file;
  say(file, "the sound capture begins at", now_us);
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
}

// The writer is dropped even when closing fails, so the next toggle begins a new capture instead
// of ending this one again.
void Captures::end_sound() {
  if (!sound_) return;
  if (!sound_->close())
    std::fprintf(stderr, "olf: cannot write %s: %s\n", sound_file_.c_str(),
                 sound_->error().c_str());
  sound_.reset();
}

void Captures::toggle_video(uint64_t now_us) {
  if (key_video_.on) {
    say(key_video_.settings.file, "the video capture ends at", now_us);
    return end_video(key_video_, now_us, false);
  }
  // An ended video may still be waiting for its replay with no file on disk yet, so a free name
  // must also be one that replays_ does not hold.
  const auto file = frontend::next_free_name(
      ".", "mkv", [this](const std::filesystem::path& f) { return replays_.pending(f); });
  if (file.empty()) {
    std::fputs("olf: no free name olf-NNNN.mkv for the video capture\n", stderr);
    return;
  }
  frontend::VideoSettings settings;
  settings.file = file;
  settings.kind = frontend::VideoKind::master;
  settings.existing = frontend::Existing::renumber;  // never over a file that appears meanwhile
  start_video(key_video_, settings, now_us);
  say(file, "the video capture begins at", now_us);
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
}

// The --wav file is not counted here, though it takes sound as well.
bool Captures::recording() const {
  return sound_ || run_video_.on || key_video_.on || run_record_.file || key_record_.file;
}

void Captures::heard(std::span<const int16_t> samples) {
  if (run_wav_ != nullptr && run_wav_->takes_more()) run_wav_->append(samples);
  if (sound_ && sound_->takes_more()) sound_->append(samples);
}

bool Captures::takes_sound() const {
  return (run_wav_ != nullptr && run_wav_->takes_more()) || (sound_ && sound_->takes_more());
}

bool Captures::start_run_record(const std::filesystem::path& file) {
  run_record_.counts = true;
  return start_record(run_record_, file, false);
}

void Captures::toggle_record(uint64_t now_us) {
  if (key_record_.file) {
    say(key_record_.path, "the key recording ends at", now_us);
    return end_record(key_record_);
  }
  // Both ways out of the loop, no free name or 101 names lost in turn, lead to the message at the
  // end.
  for (int tries = 0; tries <= 100; ++tries) {
    const auto file = frontend::next_free_name(".", "keys");
    if (file.empty()) break;
    if (start_record(key_record_, file, true)) {
      say(file, "the key recording begins at", now_us);
      std::printf("%s\n", file.filename().c_str());
      std::fflush(stdout);
      return;
    }
    // On EEXIST start_record returns straight after open without printing, so errno is still
    // open's. For other errors it has already said why.
    if (errno != EEXIST) return;
  }
  std::fputs("olf: no free name olf-NNNN.keys for the key recording\n", stderr);
}

// With new_only, O_EXCL makes the check for an existing file and its creation one step, and EEXIST
// is left to the caller to retry. Without it an existing file is emptied.
bool Captures::start_record(Record& r, const std::filesystem::path& path, bool new_only) {
  // In place, as the WAV is: what was typed up to a crash stays on disk, line by line.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (new_only ? O_EXCL : O_TRUNC), 0644);
  if (fd < 0) {
    if (!(new_only && errno == EEXIST))
      std::fprintf(stderr, "olf: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  r.file = ::fdopen(fd, "w");
  r.path = path;
  r.failed = false;
  std::fprintf(r.file, "# keys typed in olf's window, at the program's time (olf --keys @FILE)\n");
  std::fflush(r.file);
  return true;
}

void Captures::typed(const frontend::ScriptedKey& key) {
  // Kept even when no video is on: a video begun later is replayed from the session's keys,
  // including those before its start.
  given_.push_back(key);
  for (Record* r : {&run_record_, &key_record_}) {
    if (!r->file || r->failed) continue;
    const std::string line = frontend::key_script_entry(key) + "\n";
    // Flushing each line makes a full disk show at the key that met it. After that the record is
    // skipped but stays open until end_record.
    if (std::fputs(line.c_str(), r->file) < 0 || std::fflush(r->file) != 0) {
      r->failed = true;
      std::fprintf(stderr, "olf: cannot write %s: %s; it holds the keys before\n", r->path.c_str(),
                   std::strerror(errno));
      if (r->counts) ++failures_;
    }
  }
}

void Captures::end_record(Record& r) {
  if (!r.file) return;
  // A record that already failed in typed is not reported or counted a second time. The pointer is
  // cleared either way, since fclose ends the stream even when it fails.
  if (std::fclose(r.file) != 0 && !r.failed) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", r.path.c_str(), std::strerror(errno));
    if (r.counts) ++failures_;
  }
  r.file = nullptr;
}

// Clearing on first makes a second call harmless, so one capture is queued only once.
void Captures::end_video(Video& v, uint64_t end_us, bool with_run) {
  if (!v.on) return;
  v.on = false;
  replays_.add(EndedCapture{v.settings, end_us, with_run, given_, v.counts, {}});
}

void Captures::finish(uint64_t now_us) {
  end_sound();
  end_record(run_record_);
  end_record(key_record_);
  // The videos end with the run; the run waits for them (its exit code counts --video's).
  end_video(run_video_, now_us, true);
  end_video(key_video_, now_us, true);
  // This return must stay last, as a run without --wav still has the other captures to end.
  if (run_wav_ == nullptr || !run_wav_->is_open()) return;
  if (!run_wav_->close()) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", run_wav_->path().c_str(),
                 run_wav_->error().c_str());
    ++failures_;
  }
}

}  // namespace sdl_frontend
