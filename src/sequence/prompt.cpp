// The sound prompt: tells whether a Sound Blaster was found and counts ten seconds down in big
// digits, with beeps, waiting for the answer.
#include <array>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "sequence/program.h"
#include "sound/ct_voice.h"

namespace sequence {
namespace {

namespace con = platform::console;

// The big digits 0..10, five rows of five cells: 219 the full block, 32 a space.
constexpr char B = static_cast<char>(219);
constexpr char _ = ' ';
using Row = std::array<char, 5>;
constexpr std::array<std::array<Row, 5>, 11> NUMEROT = {{
    {{{_, B, B, B, _}, {_, B, _, B, _}, {_, B, _, B, _}, {_, B, _, B, _}, {_, B, B, B, _}}},
    {{{_, _, B, _, _}, {_, _, B, _, _}, {_, _, B, _, _}, {_, _, B, _, _}, {_, _, B, _, _}}},
    {{{_, B, B, B, _}, {_, _, _, B, _}, {_, B, B, B, _}, {_, B, _, _, _}, {_, B, B, B, _}}},
    {{{_, B, B, B, _}, {_, _, _, B, _}, {_, B, B, B, _}, {_, _, _, B, _}, {_, B, B, B, _}}},
    {{{_, B, _, B, _}, {_, B, _, B, _}, {_, B, B, B, _}, {_, _, _, B, _}, {_, _, _, B, _}}},
    {{{_, B, B, B, _}, {_, B, _, _, _}, {_, B, B, B, _}, {_, _, _, B, _}, {_, B, B, B, _}}},
    {{{_, B, B, B, _}, {_, B, _, _, _}, {_, B, B, B, _}, {_, B, _, B, _}, {_, B, B, B, _}}},
    {{{_, B, B, B, _}, {_, _, _, B, _}, {_, _, _, B, _}, {_, _, _, B, _}, {_, _, _, B, _}}},
    {{{_, B, B, B, _}, {_, B, _, B, _}, {_, B, B, B, _}, {_, B, _, B, _}, {_, B, B, B, _}}},
    {{{_, B, B, B, _}, {_, B, _, B, _}, {_, B, B, B, _}, {_, _, _, B, _}, {_, B, B, B, _}}},
    {{{B, _, B, B, B}, {B, _, B, _, B}, {B, _, B, _, B}, {B, _, B, _, B}, {B, _, B, B, B}}},
}};

constexpr int digit_column = 65;
constexpr int digit_top_row = 18;
constexpr uint16_t tick_hz = 3000;
constexpr uint16_t last_tone_hz = 2500;
constexpr uint16_t step_ms = 100;
constexpr uint16_t overrun_ms = 250;
constexpr uint16_t extra_wait_ms = 5000;
constexpr char key_music_off = 'S';
constexpr char key_escape = 27;
constexpr char no_answer = 1;

void piece(uint8_t colour, std::string_view text) {
  con::TEXTCOLOR(colour);
  con::WRITE(text);
}

}  // namespace

char COUNTER() {
  con::TEXTCOLOR(9);
  int16_t S = 10;
  do {
    for (int16_t I = 1; I <= 5; ++I) {
      con::GOTOXY(digit_column, I + digit_top_row - 1);
      const Row& row = NUMEROT[static_cast<size_t>(S)][static_cast<size_t>(I - 1)];
      con::WRITE(std::string_view(row.data(), row.size()));
    }
    con::SOUND(S > 0 ? tick_hz : last_tone_hz);
    int16_t I = 0;
    do {
      con::DELAY(step_ms);
      ++I;
      if (I == 1 && S > 0) con::NOSOUND();
    } while (I != 10 && !con::KEYPRESSED());
    if (!con::KEYPRESSED()) --S;
  } while (!con::KEYPRESSED() && S != -1);
  if (S == -1) {
    con::DELAY(overrun_ms);
    con::NOSOUND();
  } else if (S == 0) {
    // A key during the last second: the 2500 Hz tone is still on. Every other way out has
    // silenced the speaker already; without this the tone would sound through the whole intro.
    con::NOSOUND();
  }
  if (con::KEYPRESSED()) return platform::dos::UPCASE(con::READKEY());
  return no_answer;
}

void SOUND_PROMPT() {
  if (ct_voice::BLASTER) {
    piece(12, "Hey! Sound Blaster is now active!");
    con::WRITELN();
    con::WRITELN();
    piece(12, "     But press ");
    piece(14, "S");
    piece(12, ", if you don't want to hear music.");
    con::WRITELN();
    piece(12, "     Else press ");
    piece(14, "some other key ");
    piece(12, "or ");
    piece(14, "wait ");
    piece(12, "10 seconds.");
    con::WRITELN();
    if (COUNTER() == key_music_off) ct_voice::BLASTER = false;
  } else {
    piece(12, "Oh NO! You don't have Sound Blaster!!!");
    con::WRITELN();
    con::WRITELN();
    piece(12, "Anyway, you can still hear a fine 'click'-sound...");
    con::WRITELN();
    if (COUNTER() == key_escape) con::DELAY(extra_wait_ms);
  }
}

}  // namespace sequence
