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

Captures::~Captures() {
  end_record(run_record_);
  end_record(key_record_);
  end_video(run_video_);
  end_video(key_video_);
  for (auto& t : closing_) t.join();
}

bool Captures::start_run_video(const frontend::VideoSettings& settings, uint64_t start_us) {
  run_video_.counts = true;
  return start_video(run_video_, settings, start_us);
}

bool Captures::start_video(Video& v, frontend::VideoSettings settings, uint64_t start_us) {
  settings.live = true;
  settings.start_us = start_us;
  settings.sound_rate_hz = platform::mixer::rate_hz();
  auto writer = std::make_unique<frontend::VideoWriter>();
  if (!writer->open(settings)) {
    std::fprintf(stderr, "olf: %s\n", writer->error().c_str());
    return false;
  }
  v.writer = std::move(writer);
  v.file = settings.file;
  // The sound's sample 0 is the first frame's instant: the run's first sample at or after it.
  const uint64_t rate = settings.sound_rate_hz;
  v.sound_from = (v.writer->start_instant_us() * rate + 999999) / 1000000;
  v.sound_next = platform::mixer::samples_rendered();
  v.sound_begun = false;
  return true;
}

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
  sound_ = std::move(wav);
  sound_file_ = file;
  say(file, "the sound capture begins at", now_us);
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
}

void Captures::end_sound() {
  if (!sound_) return;
  if (!sound_->close())
    std::fprintf(stderr, "olf: cannot write %s: %s\n", sound_file_.c_str(),
                 sound_->error().c_str());
  sound_.reset();
}

void Captures::toggle_video(uint64_t now_us) {
  if (key_video_.writer) {
    say(key_video_.file, "the video capture ends at", now_us);
    return end_video(key_video_);
  }
  const auto file = frontend::next_free_name(".", "mkv");
  if (file.empty()) {
    std::fputs("olf: no free name olf-NNNN.mkv for the video capture\n", stderr);
    return;
  }
  frontend::VideoSettings settings;
  settings.file = file;
  settings.kind = frontend::VideoKind::master;
  settings.existing = frontend::Existing::renumber;  // never over a file that appears meanwhile
  if (!start_video(key_video_, settings, now_us)) return;
  say(file, "the video capture begins at", now_us);
  std::printf("%s\n", file.filename().c_str());
  std::fflush(stdout);
}

bool Captures::recording() const {
  return sound_ || run_video_.writer || key_video_.writer || run_record_.file || key_record_.file;
}

void Captures::heard(std::span<const int16_t> samples) {
  if (run_wav_ != nullptr && run_wav_->takes_more()) run_wav_->append(samples);
  if (sound_ && sound_->takes_more()) sound_->append(samples);
  video_sound(run_video_, samples);
  video_sound(key_video_, samples);
}

bool Captures::takes_sound() const {
  return (run_wav_ != nullptr && run_wav_->takes_more()) || (sound_ && sound_->takes_more()) ||
         run_video_.writer || key_video_.writer;
}

void Captures::frames_before(uint64_t t_us) {
  for (Video* v : {&run_video_, &key_video_}) {
    while (v->writer) {
      const uint64_t n = v->writer->next_refresh();
      if (frontend::frame_start_us(n) >= t_us) break;
      if (v->picture_refresh != n) {
        platform::render::capture(v->picture, n);
        v->picture_refresh = n;
      }
      if (v->writer->next_instant_us() >= t_us) break;  // the refresh has begun, its frame not
      v->writer->picture(v->picture);
      check_video(*v);
    }
  }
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
  for (int tries = 0; tries <= 100; ++tries) {
    const auto file = frontend::next_free_name(".", "keys");
    if (file.empty()) break;
    if (start_record(key_record_, file, true)) {
      say(file, "the key recording begins at", now_us);
      std::printf("%s\n", file.filename().c_str());
      std::fflush(stdout);
      return;
    }
    if (errno != EEXIST) return;
  }
  std::fputs("olf: no free name olf-NNNN.keys for the key recording\n", stderr);
}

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
  for (Record* r : {&run_record_, &key_record_}) {
    if (!r->file || r->failed) continue;
    const std::string line = frontend::key_script_entry(key) + "\n";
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
  if (std::fclose(r.file) != 0 && !r.failed) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", r.path.c_str(), std::strerror(errno));
    if (r.counts) ++failures_;
  }
  r.file = nullptr;
}

void Captures::sound_restarts() {
  for (Video* v : {&run_video_, &key_video_}) v->sound_next = platform::mixer::samples_rendered();
}

void Captures::video_sound(Video& v, std::span<const int16_t> samples) {
  if (!v.writer) return;
  const uint64_t at = v.sound_next;
  v.sound_next += samples.size();
  if (v.sound_next <= v.sound_from) return;  // before the video's first frame
  if (at < v.sound_from) {
    samples = samples.subspan(static_cast<size_t>(v.sound_from - at));
  } else if (!v.sound_begun && at > v.sound_from) {
    // Made and let go before the video began: silence stands in, so that nothing shifts.
    const std::vector<int16_t> silence(static_cast<size_t>(at - v.sound_from), 0);
    v.writer->sound(silence);
  }
  v.sound_begun = true;
  v.writer->sound(samples);
  check_video(v);
}

void Captures::check_video(Video& v) {
  if (!v.writer || !v.writer->failed()) return;
  std::fprintf(stderr, "olf: %s\n", v.writer->error().c_str());
  if (v.counts) ++failures_;
  end_video(v);
}

void Captures::end_video(Video& v) {
  if (!v.writer) return;
  // What was coded is finished into a valid file, off the real-time thread; the error of a
  // capture that already failed was told when it failed.
  const bool told = v.writer->failed();
  closing_.emplace_back([writer = std::move(v.writer), told, file = v.file] {
    if (!writer->close()) {
      if (!told) std::fprintf(stderr, "olf: %s\n", writer->error().c_str());
    } else if (writer->file() != file) {
      std::fprintf(stderr, "olf: %s appeared meanwhile; the video is %s\n", file.filename().c_str(),
                   writer->file().filename().c_str());
    }
  });
  v.writer.reset();
}

void Captures::finish() {
  end_sound();
  end_record(run_record_);
  end_record(key_record_);
  // The videos are finished here, before the run ends: the run's exit code counts --video's.
  for (Video* v : {&run_video_, &key_video_}) {
    if (!v->writer) continue;
    if (!v->writer->close()) {
      std::fprintf(stderr, "olf: %s\n", v->writer->error().c_str());
      if (v->counts) ++failures_;
    }
    v->writer.reset();
  }
  for (auto& t : closing_) t.join();
  closing_.clear();
  if (run_wav_ == nullptr || !run_wav_->is_open()) return;
  if (!run_wav_->close()) {
    std::fprintf(stderr, "olf: cannot write %s: %s\n", run_wav_->path().c_str(),
                 run_wav_->error().c_str());
    ++failures_;
  }
}

}  // namespace sdl_frontend
