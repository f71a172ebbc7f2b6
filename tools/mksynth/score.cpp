/*
 * Reads a score, a line-based text, into a Score, and stops at the first fault by throwing a
 * ScoreError that names the file and the line. The text is cut into lines and words, and each line
 * goes to the open pattern, to the open instrument or to a file-wide setting; finish then checks
 * what depends on the score as a whole. Names become indexes as lines are read, so an instrument
 * must be defined before a pattern plays it, and a pattern before an order lists it. The current
 * line number and its words are shared state that the parsing methods read instead of taking them
 * as arguments.
 */
#include "score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace synth {

namespace {

constexpr double max_rate_hz = 100000;
constexpr int max_samples = 1 << 20;  // far more than any voice block holds

// The words are views into the line, not copies. Counting '\r' as a space lets files with CRLF
// line ends parse the same, and trailing spaces give no empty word.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// The whole word must be the number: from_chars stops quietly at the first character it can't use,
// so "12ab" is caught by the pointer test. It also accepts "inf" and "nan", which isfinite turns
// away, and an empty word fails.
bool parse_double(std::string_view word, double& value) {
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// One Parser reads one score: run moves the result out at the end, so it can't be called again on
// the same object.
class Parser {
 public:
  Parser(const std::string& file) { score_.file = file; }

  Score run(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t nl = text.find('\n', pos);
      std::string_view line =
          text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      ++line_;
      // The comment is cut off before the line is split, so a ';' ends the line even in the middle
      // of a word.
      if (const auto semi = line.find(';'); semi != std::string_view::npos)
        line = line.substr(0, semi);
      words_ = split_words(line);
      if (!words_.empty()) statement();
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
    line_ = std::max(line_, 1);  // an empty score's faults stand on its first line
    score_.last_line = line_;
    finish();
    // The move is spelled out because score_ is a member, which a plain return would copy.
    return std::move(score_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { fail_at(line_, what); }
  // Throwing abandons the half-filled Score, so the callers need not undo what they have already
  // stored. Being noreturn, it also lets them go on without an else.
  [[noreturn]] void fail_at(int line, const std::string& what) const {
    throw ScoreError(score_.file + ":" + std::to_string(line) + ": " + what);
  }

  // Index 0 is the keyword, so the first value is number 1. Both bounds are allowed; NaN can't
  // slip past the two comparisons because parse_double has already refused it.
  double number(std::size_t i, double lo, double hi) const {
    if (i >= words_.size()) fail("'" + std::string(words_[0]) + "' needs more values");
    double v = 0;
    if (!parse_double(words_[i], v)) fail("'" + std::string(words_[i]) + "' is not a number");
    if (v < lo || v > hi) {
      std::ostringstream s;
      s << "'" << words_[0] << "' value " << words_[i] << " is outside " << lo << ".." << hi;
      fail(s.str());
    }
    return v;
  }
  // This catches surplus values, which number would never look at.
  void arity(std::size_t values) const {
    if (words_.size() != values + 1)
      fail("'" + std::string(words_[0]) + "' takes " + std::to_string(values) +
           (values == 1 ? " value" : " values"));
  }

  int find_instrument(std::string_view name) const {
    for (std::size_t i = 0; i < score_.instruments.size(); ++i)
      if (score_.instruments[i].name == name) return static_cast<int>(i);
    return -1;
  }

  // Instruments and patterns may not take these names, so the first word of a line in an open
  // pattern is either a channel or the end of the pattern, never both. A new statement or property
  // word must be added here too, or it would be reported as an unknown instrument after a pattern.
  static bool is_keyword(std::string_view w) {
    static const char* const words[] = {
        "rate",   "loop",       "limit",   "length", "tempo",    "steps",  "seed",      "peak",
        "crest",  "instrument", "pattern", "order",  "volume",   "adsr",   "width",     "noise",
        "detune", "vibrato",    "pitch",   "slide",  "arpeggio", "filter", "filterenv", "sweep",
        "echo",   "note",       "x",       "-",      "."};
    for (const char* k : words)
      if (w == k) return true;
    return false;
  }

  void statement() {
    const std::string_view w = words_[0];
    // Lines of an open pattern start with an instrument's name, until the next keyword.
    if (pattern_) {
      if (const int i = find_instrument(w); i >= 0) return channel_line(i);
      if (!is_keyword(w)) fail("unknown instrument '" + std::string(w) + "'");
      pattern_ = false;
    }
    // Property lines belong to the instrument defined last, until the next other keyword.
    if (instrument_) {
      if (property()) return;
      instrument_ = false;
    }
    if (w == "rate") {
      arity(1);
      // A rate may be written as a fraction, as the card's time constant gives it: 1000000/124.
      const std::string_view v = words_[1];
      const auto slash = v.find('/');
      double rate = 0;
      if (slash == std::string_view::npos) {
        rate = number(1, 1000, max_rate_hz);
      } else {
        double num = 0, den = 0;
        // For 1000000/124 this gives 1000000 and 124, a rate of about 8064.5 Hz. The divisor is
        // tested before the division, and an empty side, as in "1000000/", fails to parse.
        if (!parse_double(v.substr(0, slash), num) || !parse_double(v.substr(slash + 1), den) ||
            den <= 0)
          fail("'" + std::string(v) + "' is not a rate");
        rate = num / den;
        if (rate < 1000 || rate > max_rate_hz) fail("rate " + std::string(v) + " is out of range");
      }
      score_.rate_hz = rate;
    } else if (w == "loop" || w == "limit" || w == "length") {
      arity(1);
      // Lines count from 1, so 0 can stand for "not given yet". The three words share this one
      // slot: a score has a loop, a limit or a length, not two of them.
      if (score_.length_line)
        fail("the length is already given on line " + std::to_string(score_.length_line));
      score_.loop = w == "loop";
      score_.exact = w == "length";
      score_.length = static_cast<std::size_t>(whole(1, 1, max_samples));
      score_.length_line = line_;
    } else if (w == "tempo") {
      arity(1);
      score_.tempo_bpm = number(1, 10, 1000);
    } else if (w == "steps") {
      arity(1);
      score_.steps_per_beat = whole(1, 1, 16);
    } else if (w == "seed") {
      arity(1);
      score_.seed = static_cast<uint64_t>(whole(1, 0, 1 << 30));
    } else if (w == "peak") {
      arity(1);
      score_.peak_db = number(1, -20, -0.5);
    } else if (w == "crest") {
      arity(1);
      score_.crest_db = number(1, 6, 30);
    } else if (w == "instrument") {
      instrument();
    } else if (w == "pattern") {
      pattern();
    } else if (w == "order") {
      if (words_.size() < 2) fail("'order' needs at least one pattern");
      // Several order lines add up to one long order; faults in its duration are reported at the
      // first of them.
      if (!score_.order_line) score_.order_line = line_;
      for (std::size_t i = 1; i < words_.size(); ++i) {
        int found = -1;
        for (std::size_t p = 0; p < score_.patterns.size(); ++p)
          if (score_.patterns[p].name == words_[i]) found = static_cast<int>(p);
        if (found < 0) fail("unknown pattern '" + std::string(words_[i]) + "'");
        score_.order.push_back(found);
      }
    } else if (is_property(w)) {
      fail("'" + std::string(w) + "' belongs to an instrument");
    } else {
      fail("unknown word '" + std::string(w) + "'");
    }
  }

  // The bounds are ints and are checked first, so the cast can't overflow.
  int whole(std::size_t i, int lo, int hi) const {
    const double v = number(i, lo, hi);
    if (v != std::floor(v)) fail("'" + std::string(words_[i]) + "' is not a whole number");
    return static_cast<int>(v);
  }

  // Used for the message alone: a property word gets this far when no instrument is open, for
  // example after a pattern has begun.
  static bool is_property(std::string_view w) {
    static const char* const words[] = {"volume",    "adsr",  "width", "noise",    "detune",
                                        "vibrato",   "pitch", "slide", "arpeggio", "filter",
                                        "filterenv", "sweep", "echo",  "note"};
    for (const char* k : words)
      if (w == k) return true;
    return false;
  }

  void instrument() {
    if (words_.size() != 3) fail("expected 'instrument NAME SHAPE'");
    const std::string_view name = words_[1], shape = words_[2];
    if (is_keyword(name)) fail("'" + std::string(name) + "' is a keyword, not a name");
    if (find_instrument(name) >= 0)
      fail("instrument '" + std::string(name) + "' is already defined");
    Instrument ins;
    // Copied, because the word is a view into text that the Score outlives.
    ins.name = std::string(name);
    if (shape == "sine")
      ins.shape = Shape::sine;
    else if (shape == "triangle")
      ins.shape = Shape::triangle;
    else if (shape == "saw")
      ins.shape = Shape::saw;
    else if (shape == "square")
      ins.shape = Shape::square;
    else if (shape == "noise")
      ins.shape = Shape::noise;
    else
      fail("unknown shape '" + std::string(shape) + "' (sine, triangle, saw, square, noise)");
    score_.instruments.push_back(ins);
    instrument_ = true;
  }

  // A property line of the instrument defined last; false when the word is none.
  bool property() {
    const std::string_view w = words_[0];
    // Looked up afresh for each line, since adding an instrument may move the others in memory.
    Instrument& ins = score_.instruments.back();
    if (w == "volume") {
      arity(1);
      ins.volume = number(1, 0, 1);
    } else if (w == "adsr") {
      arity(4);
      // An attack of 0 is allowed because the renderer then never takes the branch that divides by
      // it. Decay and release start at 1 ms because it does divide by those.
      ins.attack_ms = number(1, 0, 10000);
      ins.decay_ms = number(2, 1, 60000);
      ins.sustain = number(3, 0, 1);
      ins.release_ms = number(4, 1, 60000);
    } else if (w == "width") {
      arity(1);
      ins.width = number(1, 0.05, 0.95);
    } else if (w == "noise") {
      arity(1);
      ins.noise = number(1, 0, 1);
    } else if (w == "detune") {
      arity(1);
      ins.detune_cents = number(1, 0, 100);
    } else if (w == "vibrato") {
      arity(3);
      ins.vibrato_cents = number(1, 0, 200);
      ins.vibrato_hz = number(2, 0.1, 30);
      ins.vibrato_delay_ms = number(3, 0, 10000);
    } else if (w == "pitch") {
      arity(2);
      ins.pitch_semitones = number(1, -48, 48);
      // The renderer divides by this time, so it must stay above 0.
      ins.pitch_ms = number(2, 0.1, 10000);
    } else if (w == "slide") {
      arity(1);
      ins.slide = number(1, -96, 96);
    } else if (w == "arpeggio") {
      arity(1);
      ins.arpeggio_hz = number(1, 1, 200);
    } else if (w == "filter") {
      arity(3);
      const std::string_view mode = words_[1];
      if (mode == "lowpass")
        ins.filter = FilterMode::lowpass;
      else if (mode == "highpass")
        ins.filter = FilterMode::highpass;
      else if (mode == "bandpass")
        ins.filter = FilterMode::bandpass;
      else
        fail("unknown filter '" + std::string(mode) + "' (lowpass, highpass, bandpass)");
      ins.cutoff_hz = number(2, 20, 20000);
      ins.resonance = number(3, 0.5, 10);
    } else if (w == "filterenv") {
      arity(1);
      ins.filter_env_octaves = number(1, -8, 8);
    } else if (w == "sweep") {
      arity(1);
      ins.sweep = number(1, -16, 16);
    } else if (w == "echo") {
      arity(3);
      ins.echo_ms = number(1, 1, 2000);
      // Must stay below 1: the echo's tail is worked out from the logarithm of the feedback, which
      // is 0 at 1. At 0.9 the tail is 67 repeats, and 0 is handled there as a single one.
      ins.echo_feedback = number(2, 0, 0.9);
      ins.echo_mix = number(3, 0, 1);
    } else if (w == "note") {
      arity(1);
      ins.note = note_number(words_[1]);
      if (ins.note < 0) fail("bad note name '" + std::string(words_[1]) + "'");
    } else {
      return false;
    }
    return true;
  }

  void pattern() {
    if (words_.size() != 3) fail("expected 'pattern NAME STEPS'");
    const std::string_view name = words_[1];
    if (is_keyword(name)) fail("'" + std::string(name) + "' is a keyword, not a name");
    for (const Pattern& p : score_.patterns)
      if (p.name == name) fail("pattern '" + std::string(name) + "' is already defined");
    Pattern p;
    p.name = std::string(name);
    p.steps = whole(2, 1, 1024);
    score_.patterns.push_back(p);
    pattern_ = true;
  }

  // "INSTRUMENT cell cell ...", one cell a step; '|' marks bars and counts for nothing.
  void channel_line(int instrument) {
    Pattern& p = score_.patterns.back();
    std::vector<std::string_view> cells;
    for (std::size_t i = 1; i < words_.size(); ++i)
      if (words_[i] != "|") cells.push_back(words_[i]);
    // Every step needs its own cell, rests included, so a missing or extra cell is reported
    // instead of shifting the rest of the line.
    if (static_cast<int>(cells.size()) != p.steps)
      fail("'" + std::string(words_[0]) + "' has " + std::to_string(cells.size()) +
           " steps, pattern '" + p.name + "' has " + std::to_string(p.steps));
    // An index and not a pointer, as push_back may move the events. It starts at 0 on each line,
    // so a note can't be held over from the pattern before.
    std::size_t open = 0;  // 1 + the index of the event that '-' holds, 0 when none
    for (int step = 0; step < p.steps; ++step) {
      const std::string_view cell = cells[static_cast<std::size_t>(step)];
      if (cell == "-") {
        if (!open) fail("'-' at step " + std::to_string(step + 1) + " holds no note");
        // Each '-' lengthens the note's gate by a step: in "C4 - - ." the two dashes add two steps
        // to C4, and the '.' closes it, so a '-' after that is a fault.
        ++p.events[open - 1].length;
        continue;
      }
      open = 0;
      if (cell == ".") continue;
      Event e;
      e.instrument = instrument;
      e.step = step;
      std::string_view body = cell;
      if (const auto at = cell.find('@'); at != std::string_view::npos) {
        body = cell.substr(0, at);
        const std::string_view v = cell.substr(at + 1);
        // The size is tested first, so "x@" never reads a missing digit. @9 gives full velocity 1
        // and @5 gives 5/9, about 0.56.
        if (v.size() != 1 || v[0] < '1' || v[0] > '9')
          fail("bad velocity in '" + std::string(cell) + "' (@1..@9)");
        e.velocity = (v[0] - '0') / 9.0;
      }
      if (body == "x") {
        e.notes.push_back(score_.instruments[static_cast<std::size_t>(instrument)].note);
      } else {
        // A chord is split at each '+': "C4+E4+G4" gives 60, 64 and 67. A trailing '+' leaves an
        // empty name, which note_number refuses.
        std::size_t start = 0;
        while (true) {
          const auto plus = body.find('+', start);
          const std::string_view name = body.substr(
              start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
          const int n = note_number(name);
          if (n < 0)
            fail("bad note name '" + std::string(name) + "'" +
                 (name == cell ? "" : " in '" + std::string(cell) + "'"));
          e.notes.push_back(n);
          if (plus == std::string_view::npos) break;
          start = plus + 1;
        }
      }
      // The event has at least one note here, which the renderer relies on when it divides by the
      // number of voices and steps through an arpeggio.
      p.events.push_back(e);
      open = p.events.size();
    }
  }

  void finish() {
    // Accepted rates start at 1000 and tempos at 10, so 0 or less means the line is absent. Such
    // faults have no line of their own and are reported at the last one.
    if (score_.rate_hz <= 0) fail_at(line_, "no 'rate'");
    if (!score_.length_line) fail_at(line_, "no 'loop', 'limit' or 'length'");
    if (score_.tempo_bpm <= 0) fail_at(line_, "no 'tempo'");
    if (score_.order.empty()) fail_at(line_, "no 'order'");
    const double samples = score_.total_steps() * score_.step_samples();
    // This measures the steps alone. Releases and echoes may still run past the length, which
    // render_file checks once the sound exists.
    if (!score_.loop && samples > static_cast<double>(score_.length)) {
      std::ostringstream s;
      s << "the order lasts " << std::lround(samples) << " samples, more than the "
        << (score_.exact ? "length" : "limit") << " of " << score_.length;
      fail_at(score_.order_line, s.str());
    }
    if (score_.loop) {
      // Steps may last a fraction of a sample, so the order rarely hits a whole number exactly.
      // With a loop of 1000, an order of 1000.4 samples passes and one of 1000.6 does not.
      if (std::abs(samples - static_cast<double>(score_.length)) > 0.5) {
        std::ostringstream s;
        s << "the order lasts " << std::lround(samples) << " samples, the loop must last "
          << score_.length;
        fail_at(score_.order_line, s.str());
      }
    }
  }

  Score score_;
  int line_ = 0;
  // Views into the text given to run, replaced at each line; whatever must last is copied out of
  // them.
  std::vector<std::string_view> words_;
  bool instrument_ = false;  // property lines go to the last instrument
  bool pattern_ = false;     // channel lines go to the last pattern
};

}  // namespace

// A pattern counts each time the order lists it.
int Score::total_steps() const {
  int n = 0;
  for (int p : order) n += patterns[static_cast<std::size_t>(p)].steps;
  return n;
}

// The result is a MIDI note number, or -1 for a bad name. Valid names run from Cb0, 11, to B#8,
// 120, so -1 can't be mistaken for a note.
int note_number(std::string_view name) {
  if (name.size() < 2 || name.size() > 3) return -1;
  static constexpr int semis[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = name[0];
  if (letter < 'A' || letter > 'G') return -1;
  // The octave changes at C, not at A, which is why A and B have the highest numbers. A sharp or
  // flat may cross it: Cb4 is 60 - 1 = 59, the same as B3.
  int n = semis[letter - 'A'];
  std::size_t i = 1;
  if (name.size() == 3) {
    if (name[1] == '#')
      ++n;
    else if (name[1] == 'b')
      --n;
    else
      return -1;
    i = 2;
  }
  if (name[i] < '0' || name[i] > '8') return -1;
  // A4 gives 12 * 5 + 9 = 69, the number the renderer tunes to 440 Hz.
  return 12 * (name[i] - '0' + 1) + n;
}

Score parse_score(std::string_view text, const std::string& file) { return Parser(file).run(text); }

Score read_score(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScoreError(path + ": cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_score(text.str(), path);
}

}  // namespace synth
