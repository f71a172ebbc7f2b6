// Everything the machine makes heard, as 16-bit host audio samples: the PC speaker and the sound
// card. One code path for the audio device and for files.
//
// Sample n of the output stands for the time n / rate on the program's clock. The speaker is
// rendered band-limited: every edge of its square wave is a band-limited step, so that a tone
// near or above the host's Nyquist frequency does not alias down into hearing. Each step needs a
// few samples of look-ahead, so render_until() stays that far behind the clock; finish() drains it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/pit.h"

namespace platform::mixer {

constexpr uint32_t default_rate_hz = 48000;

// The shortest pulse the speaker gives. A tone switched on and off within one call of the
// program (the typewriter's click) lasted on the original machine as long as that call took to
// draw the cursor bar and a character: about this long. That is the high half of the click's
// 6000 Hz and a little of its low half: clearly heard, and no louder than one period of the tone.
constexpr uint64_t speaker_min_pulse_us = 120;

// The mix, at volume 100: the peak-to-peak height of the speaker's square wave and the sound
// card's full scale (a converter value of 0 or 256), in sample units. The card's music stands
// near -19 LUFS, its peaks about 4 dB under full scale; the speaker's sustained tones (the
// countdown) about 5 LU above the music, its clicks (the typewriter) about 19 LU under it.
constexpr double speaker_step_height = 14500.0;
constexpr double card_full_scale = 32000.0;

// The speaker's levelling: while its gate is open its gain moves from 1 towards speaker_sustain,
// and back while it is shut, with this time constant. A tone held on (a beep) thus sits this
// much lower than a pulse of a call's length (a click), which keeps its full height: the
// countdown does not drown the music, and the typewriter is still heard over it.
constexpr double speaker_sustain = 0.56;  // -5 dB
constexpr double speaker_levelling_us = 4000;

// The sound's filter: modern, the card's samples resampled clean (see resampler.h) and the
// speaker's wave as it is; authentic, the card as its output stage gave them: the converter's
// held steps, then its analogue low-pass, a second-order Butterworth at this corner, and its
// coupling capacitor, a first-order high-pass at the other; and the speaker through a small
// cone's response: a band-pass of a second-order Butterworth high-pass and low-pass at its
// corners (a 2.25-inch cone gives little below a few hundred hertz and little above 8 kHz).
enum class CardFilter { modern, authentic };
constexpr double card_output_corner_hz = 4000.0;
constexpr double card_coupling_corner_hz = 10.0;
constexpr double speaker_cone_low_hz = 300.0;
constexpr double speaker_cone_high_hz = 8000.0;
// Kept over reset(); takes effect with the next reset().
void set_card_filter(CardFilter filter);
CardFilter card_filter();

// Half-width of a band-limited step, in output samples: the look-ahead of the synthesis.
constexpr int step_half_width_samples = 16;

// What is heard of each source, 0..100: the speaker's and the card's own, and the master volume
// over both. At 100 each stands at its level in the mix (speaker_step_height, card_full_scale).
struct Volumes {
  int master = 100;
  int speaker = 100;
  int card = 100;
};

// Starts afresh at time 0: output at rate_hz samples per second, at these volumes.
void reset(uint32_t rate_hz = default_rate_hz, Volumes volumes = {});
uint32_t rate_hz();
void set_volumes(Volumes volumes);

// Any stretch of time is rendered in pieces of at most this long, each handed on before the next
// is made: a long wait costs no more memory than a second of sound.
constexpr uint64_t piece_us = 1'000'000;
// Takes the rendered samples, one piece at a time, in order; false when it takes no more (the
// rest of the stretch is then not rendered).
using Sink = std::function<bool(std::span<const int16_t>)>;

// Takes the speaker's changes from the PIT and hands to sink every sample heard up to t_us,
// less the look-ahead, in pieces of at most piece_us. Times never go back; a t_us before the
// last call hands on nothing.
void render_until(uint64_t t_us, const Sink& sink);
// The same, appended to out.
void render_until(uint64_t t_us, std::vector<int16_t>& out);

// The end of the sound: takes the last changes and hands on every sample up to t_us,
// look-ahead included.
void finish(uint64_t t_us, const Sink& sink);
void finish(uint64_t t_us, std::vector<int16_t>& out);

// Nobody listens: the speaker's changes and the card's writes up to t_us are let go.
void let_go(uint64_t t_us);

// Samples appended so far.
uint64_t samples_rendered();

// The speaker's changes, given directly (render_until takes them from the PIT with this).
void feed_speaker(std::span<const pit::SpeakerChange> changes);
// Renders what has been fed up to t_us (final: look-ahead included) without asking the PIT; the
// card's writes up to t_us are taken.
void mix(uint64_t t_us, const Sink& sink, bool final = false);
void mix(uint64_t t_us, std::vector<int16_t>& out, bool final = false);

}  // namespace platform::mixer
