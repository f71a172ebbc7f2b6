// What the command line asks of a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/video.h"
#include "platform/card.h"
#include "platform/keyboard.h"
#include "platform/mixer.h"

namespace frontend {

// A key typed at a given time (microseconds since the start).
struct ScriptedKey {
  uint64_t t_us = 0;
  platform::keyboard::Key key;
};

struct Snapshot {
  uint64_t t_us = 0;
  std::filesystem::path file;
};

enum class Filter { sharp, nearest, linear };

// Who scales the window's picture: the graphics card where there is a real one (automatic), the
// card's renderer whatever it is, even a software rasteriser (gpu), or the processor (cpu).
enum class Renderer { automatic, gpu, cpu };

// The sound card's output: the clean resampled signal, or with the card's output stage.
enum class SoundFilter { modern, authentic };

// The latest moment a run is watched from (--from, the page's links and seeks): a day of the run,
// which the run made ahead to it in virtual time makes in a few minutes.
constexpr uint64_t longest_from_us = 86400ull * 1000000;

struct Options {
  std::filesystem::path data_dir;
  bool headless = false;
  std::vector<ScriptedKey> keys;    // in typing order
  std::vector<Snapshot> snapshots;  // in time order
  // Each snapshot also as shown, in square pixels of this size (--snapshot-size WxH).
  int snapshot_width = 0, snapshot_height = 0;
  std::optional<uint64_t> until_us;
  // The window: the run up to this time is made at once in virtual time, then goes on in real
  // time from exactly that state (--from).
  std::optional<uint64_t> from_us;
  std::optional<std::filesystem::path> wav;
  std::optional<VideoSettings> video;  // --video
  // The window: every key the person types, at the program's time, as a key script (--record).
  std::optional<std::filesystem::path> record;
  // --volume (the master), --speaker-volume and --card-volume, each 0..100.
  platform::mixer::Volumes volumes;
  bool fullscreen = false;
  Filter filter = Filter::sharp;
  Renderer renderer = Renderer::automatic;
  // Where the machine's sound card sits (--sound-card, or the BLASTER variable).
  platform::card::Placement sound_card;
  SoundFilter sound_filter = SoundFilter::modern;
  // The machine's free heap, for tests of a machine short of memory; unset: the usual.
  std::optional<uint32_t> free_heap_bytes;
  // Headless: the video ends here as a capture in the window ends (its frames before it, the
  // sound made before it), and the run with it.
  std::optional<uint64_t> video_end_us;
  // Headless: the mixer's rate (the window's is its sound device's); 0: the usual.
  uint32_t sound_rate_hz = 0;
  // Headless: the run writes the video of a capture the window (process replay_for) made, as a
  // replay of its session: at the lowest priority, ending with the window, its progress and the
  // name the file took on stdout, and nothing kept of the file when interrupted.
  int replay_for = 0;
};

}  // namespace frontend
