// The spine of the demo: the start order, the intro, the frame loop and the exit.
#include "sequence/program.h"

#include "effects/notes.h"
#include "effects/palette.h"
#include "effects/printer.h"
#include "effects/sparkle.h"
#include "effects/title.h"
#include "graphics/mcga400.h"
#include "logo/logo.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "shared/shared.h"
#include "sound/ct_voice.h"
#include "stars/stars.h"
#include "startup/startup.h"

namespace sequence {

namespace {

// The heap block holding the end picture from the intro until the exit.
platform::FarPtr ENDPIC{};
// The star table, seeded by the intro.
uint16_t STARS[stars::table_words]{};

namespace con = platform::console;
namespace dos = platform::dos;
using ct_voice::BLASTER;
using ct_voice::S_NRO;
using ct_voice::SAMPLE;
using ct_voice::STATUS;
using mcga400::SETVGAPALETTE;
using shared::A;
using startup::HIDASTUS_AIKA;

constexpr uint16_t reveal_step_bytes = 80;  // one pixel row
constexpr uint16_t reveal_wait_ms = 5;
constexpr uint16_t presents_offset = 30432;  // row 380, x = 128
constexpr uint8_t presents_colour = 14;
constexpr int warm_up_passes = 226;
constexpr int16_t logo_x = 10, logo_y = 320;

void start_shared_state() {
  A = 0;
  ENDPIC = {};
  for (auto& w : STARS) w = 0;
}

// Reveal: page 1 slides down into view from the top, its bottom rows first.
void reveal_page1() {
  uint16_t SIVU = mcga400::SSECOND;
  while (SIVU > 0) {
    SIVU = static_cast<uint16_t>(SIVU - reveal_step_bytes);
    mcga400::SETVISUALPAGE(SIVU);
    con::DELAY(reveal_wait_ms);
  }
  mcga400::SETVISUALPAGE(mcga400::SFIRST);
}

// Waits for the voice driver to report the end of the block; the status word is read anew each
// time.
void wait_while_playing() {
  while (STATUS.load() != 0) platform::clock::poll();
}

// The frame loop's effects start from their start values, unit by unit in this order.
void reset_effects() {
  effects::sparkle_reset();
  effects::printer_reset();
  effects::notes_reset();
  effects::cursor_bar_reset();
  effects::palette_play_reset();
  A = 0;
}

// The part of the show under way; it changes nothing of the show itself.
Act act_ = Act::start_picture;

void exit_sequence() {
  act_ = Act::closing;
  mcga400::CLOSEGRAPH();
  if (BLASTER) {
    ct_voice::STOPVOICE();
    ct_voice::PLAYSAMPLE(SAMPLE[3]);
  }
  con::TEXTMODE(3);
  platform::memory::copy(ENDPIC, platform::FarPtr{platform::text_screen_seg, 0},
                         platform::text_screen_bytes);
  act_ = Act::end_picture;
  A = con::READKEY();
  if (BLASTER) {
    ct_voice::UNINSTALLDRIVER();
    for (int i = 0; i < 4; ++i) dos::FREEMEM(SAMPLE[i], ct_voice::sample_bytes[i]);
  }
  con::CLRSCR();
  dos::FREEMEM(ENDPIC, platform::text_screen_bytes);
  con::TEXTCOLOR(15);
  dos::HALT(0);
}

}  // namespace

void LOAD_END_PIC() {
  dos::File f;
  if (dos::open_read(f, "OLF.005") != 0) {
    con::mirror_to_stderr();
    con::TEXTMODE(3);
    con::WRITE("Couldn't find ");
    con::WRITELN("OLF.005");
    dos::HALT(1);
  }
  ENDPIC = dos::GETMEM(platform::text_screen_bytes);
  dos::block_read(f, ENDPIC, platform::text_screen_bytes);
  dos::close(f);
}

void INTRO() {
  // Text mode: the end picture, the card, the samples and the sound prompt.
  LOAD_END_PIC();
  ct_voice::INIT_SB();
  if (BLASTER) {
    ct_voice::LOAD_SAMS();
    ct_voice::SPEAKER(ct_voice::SPEAKER_ON);
  }
  S_NRO = 0;
  con::GOTOXY(1, 19);
  con::TEXTCOLOR(12);
  act_ = Act::countdown;
  SOUND_PROMPT();

  // Graphics: page 2 shown blank while page 1 is drawn.
  act_ = Act::reveal;
  mcga400::INITGRAPH();
  mcga400::SETVISUALPAGE(mcga400::SSECOND);
  dos::RANDOMIZE();
  stars::SEED_STARS(STARS);
  mcga400::INITCHARPOINTER(logo::FONTTI);
  stars::INIT_STARS(STARS);
  effects::MAKEPALETTE();
  SETVGAPALETTE(15, 0, 0, 0);  // the stars stay black until the warm-up
  logo::DRAW_LOGO(logo_x, logo_y);
  reveal_page1();
  act_ = Act::title;
  if (BLASTER) ct_voice::PLAYSAMPLE(SAMPLE[2]);
  mcga400::OUTTEXTXY(presents_offset, "Presents", presents_colour);
  effects::DRAW_TITLE();
  if (BLASTER) {
    ct_voice::PLAYSAMPLE(SAMPLE[2]);
    wait_while_playing();
    con::DELAY(1000);
  } else {
    con::DELAY(1500);
  }
  if (BLASTER) ct_voice::PLAYSAMPLE(SAMPLE[S_NRO]);

  // Warm-up: the stars fade in from black while the outline's light runs.
  act_ = Act::frame_loop;
  for (int16_t KERTA = 0; KERTA < warm_up_passes; ++KERTA) {
    stars::SCROLL_STARS();
    const uint8_t g = static_cast<uint8_t>(KERTA / 5);
    SETVGAPALETTE(15, g, g, g);
    if (KERTA % 4 == 0) effects::CYCLE();
    if (HIDASTUS_AIKA != 0) con::DELAY(static_cast<uint16_t>(HIDASTUS_AIKA));
  }
  reset_effects();
}

void DEMO() {
  do {
    if (BLASTER && STATUS.load() == 0) {
      S_NRO = S_NRO == 1 ? 0 : 1;
      ct_voice::PLAYSAMPLE(SAMPLE[S_NRO]);
    }
    A = 0;
    if (con::KEYPRESSED()) A = con::READKEY();
    stars::SCROLL_STARS();
    effects::SHINING();
    effects::PRINTING();
    stars::SCROLL_STARS();
    effects::SMALL_SCROLL();
    if (HIDASTUS_AIKA != 0) con::DELAY(static_cast<uint16_t>(HIDASTUS_AIKA));
  } while (A != 27);
}

Act act() { return act_; }

std::array<VoiceBlock, 4> voice_blocks() {
  static constexpr const char* what[4] = {"music, first half", "music, second half", "jingle",
                                          "closing sound"};
  std::array<VoiceBlock, 4> blocks;
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = {platform::linear(SAMPLE[i]), what[i]};
  return blocks;
}

const char* act_name(Act a) {
  switch (a) {
    case Act::start_picture: return "start picture";
    case Act::countdown: return "countdown";
    case Act::reveal: return "reveal";
    case Act::title: return "title";
    case Act::frame_loop: return "frame loop";
    case Act::closing: return "closing";
    case Act::end_picture: return "end picture";
  }
  return "";
}

int run_program() {
  act_ = Act::start_picture;
  try {
    // The platform's services, then each unit's start-up in the program's order.
    con::init();
    start_shared_state();
    stars::unit_start();
    effects::palette_unit_start();
    effects::title_unit_start();
    effects::sparkle_unit_start();
    effects::printer_unit_start();
    effects::notes_unit_start();
    mcga400::unit_start();
    startup::unit_start();
    ct_voice::unit_start();
    logo::unit_start();
    INTRO();
    DEMO();
    exit_sequence();
  } catch (const platform::ProgramExit& e) {
    return e.code;
  }
  return 0;
}

}  // namespace sequence
