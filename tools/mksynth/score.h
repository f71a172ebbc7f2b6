// The scores of the demo's music, jingle and closing sound: a small tracker-like text format
// (described in docs/SCORES.md), read into instruments, patterns and an order of patterns.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace synth {

// A fault in a score, with the place it stands: "file:line: what is wrong".
class ScoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Shape { sine, triangle, saw, square, noise };
enum class FilterMode { none, lowpass, highpass, bandpass };

struct Instrument {
  std::string name;
  Shape shape = Shape::square;
  double volume = 0.5;
  // Envelope: attack and decay in ms, sustain level 0..1, release in ms (to -60 dB).
  double attack_ms = 2, decay_ms = 200, sustain = 1, release_ms = 80;
  double width = 0.5;       // pulse width of the square
  double noise = 0;         // noise mixed into a pitched shape, 0..1
  double detune_cents = 0;  // a second oscillator this far above, the first as far below
  double vibrato_cents = 0, vibrato_hz = 5, vibrato_delay_ms = 0;
  double pitch_semitones = 0, pitch_ms = 1;  // the note starts this much higher and falls back
  double slide = 0;                          // semitones per second over the note's life
  double arpeggio_hz = 0;                    // a chord's notes in turn at this rate, not together
  FilterMode filter = FilterMode::none;
  double cutoff_hz = 1000, resonance = 0.707;
  double filter_env_octaves = 0;  // cutoff raised by this many octaves at full envelope
  double sweep = 0;               // cutoff change in octaves per second over the note's life
  double echo_ms = 0, echo_feedback = 0, echo_mix = 0;
  int note = 57;  // what "x" plays (A3)
};

// One cell of a channel line that starts something: one note, or a chord.
struct Event {
  int instrument = 0;
  int step = 0;    // first step, counted from the start of the pattern
  int length = 1;  // steps held before the release
  double velocity = 1;
  std::vector<int> notes;  // MIDI numbers, A4 = 69 = 440 Hz
};

struct Pattern {
  std::string name;
  int steps = 0;
  std::vector<Event> events;
};

struct Score {
  std::string file;
  double rate_hz = 0;
  bool loop = false;
  // A one-shot of exactly `length` samples, silence after its end (the show waits for its end).
  bool exact = false;
  // loop or exact: its samples; otherwise the most samples the sound may take
  std::size_t length = 0;
  int length_line = 0;
  double tempo_bpm = 0;
  int steps_per_beat = 4;
  uint64_t seed = 1;
  double peak_db = -1.5;
  // Peaks held at most this far above the sound's RMS level (before the limiting) by a
  // look-ahead limiter; 0: none.
  double crest_db = 0;
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
  std::vector<int> order;  // indices into patterns
  int order_line = 0;
  int last_line = 0;

  // Samples per step (not always whole: the step grid is laid out on exact times).
  double step_samples() const { return rate_hz * 60.0 / (tempo_bpm * steps_per_beat); }
  int total_steps() const;
};

// Reads a score; the file name only labels the messages.
Score parse_score(std::string_view text, const std::string& file);
Score read_score(const std::string& path);

// "C4" = 60, "A#3", "Bb2"; -1 when the name is not a note.
int note_number(std::string_view name);

}  // namespace synth
