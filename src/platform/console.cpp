/*
 * Writes text into screen memory as character and attribute pairs, and turns key reads, delays and
 * tones into calls on the keyboard, clock and port models. Output runs from WRITE through
 * put_char, which either handles a control code or stores a cell and moves the cursor. The cursor
 * itself lives in the BIOS model, while the current colour and a half-read extended key live in
 * the shared state here. init reads both the screen and the cursor, so memory and BIOS must be set
 * up before it.
 */
#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/host.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/pit.h"
#include "platform/ports.h"

namespace platform::console {
namespace {

constexpr uint8_t default_attribute = 0x07;
// The speaker's divisor comes from this clock (the timer's input, as the runtime rounds it).
constexpr uint32_t sound_clock_hz = 1193181;
// At 19 Hz the divisor is 62799, which fits the timer's 16-bit count; at 18 Hz it would be 66287
// and lose its top bits.
constexpr uint16_t lowest_sound_hz = 19;
// What one look at an empty keyboard buffer costs while READKEY waits.
constexpr uint64_t key_wait_poll_us = 1000;

struct State {
  uint8_t startup_attribute = default_attribute;
  uint8_t attribute = default_attribute;
  bool check_break = true;
  bool mirror = false;
  std::optional<uint8_t> pending_scan;  // the second half of an extended key
};

State state;

// Takes 0-based positions and does no range check: column 79, row 24 gives offset 3998, the last
// cell of the 4000 bytes.
void put_cell(int col, int row, uint8_t ch) {
  auto screen = memory::text_screen();
  const size_t at = static_cast<size_t>((row * text_columns + col) * 2);
  screen[at] = ch;
  screen[at + 1] = state.attribute;
}

void scroll_up() {
  auto screen = memory::text_screen();
  // Source and destination overlap; a forward copy works because the destination lies one row
  // before the source.
  std::copy(screen.begin() + text_columns * 2, screen.end(), screen.begin());
  for (int c = 0; c < text_columns; ++c) put_cell(c, text_rows - 1, ' ');
}

void line_feed() {
  int row = bios::cursor_row() + 1;
  if (row >= text_rows) {
    scroll_up();
    row = text_rows - 1;
  }
  bios::set_cursor(bios::cursor_column(), row);
}

void put_char(uint8_t ch) {
  switch (ch) {
    case 7: return;  // the bell
    case 8:
      // Backspace only moves the cursor: the character stays on screen, and column 0 stops it.
      if (bios::cursor_column() > 0)
        bios::set_cursor(bios::cursor_column() - 1, bios::cursor_row());
      return;
    case 10: line_feed(); return;
    case 13: bios::set_cursor(0, bios::cursor_row()); return;
    default: break;
  }
  put_cell(bios::cursor_column(), bios::cursor_row(), ch);
  // Filling the last column wraps at once, so a character written to the bottom right cell scrolls
  // the screen immediately.
  if (bios::cursor_column() + 1 >= text_columns) {
    bios::set_cursor(0, bios::cursor_row());
    line_feed();
  } else {
    bios::set_cursor(bios::cursor_column() + 1, bios::cursor_row());
  }
}

void mirror(std::string_view text) {
  if (!state.mirror) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void init() {
  state = State{};
  const auto screen = memory::text_screen();
  const size_t at =
      static_cast<size_t>((bios::cursor_row() * text_columns + bios::cursor_column()) * 2);
  state.startup_attribute = screen[at + 1];
  state.attribute = state.startup_attribute;
}

void TEXTMODE(uint16_t mode) {
  Registers r;
  // Dropping the high byte leaves AH at 0, the video interrupt's set-mode function, with the mode
  // in AL.
  r.ax = static_cast<uint16_t>(mode & 0xFF);
  INTR(0x10, r);
  state.attribute = state.startup_attribute;
}

void CLRSCR() {
  for (int row = 0; row < text_rows; ++row)
    for (int col = 0; col < text_columns; ++col) put_cell(col, row, ' ');
  bios::set_cursor(0, 0);
}

void GOTOXY(int column, int row) {
  if (column < 1 || column > text_columns || row < 1 || row > text_rows)
    return;  // outside the window
  bios::set_cursor(column - 1, row - 1);
}

int WHEREX() { return bios::cursor_column() + 1; }
int WHEREY() { return bios::cursor_row() + 1; }

void TEXTCOLOR(uint8_t colour) {
  // Keeps the background bits and replaces the foreground and blink bits: 0x17 with colour 14
  // becomes 0x1E, and with colour 30 it becomes 0x9E.
  state.attribute = static_cast<uint8_t>((state.attribute & 0x70) | (colour & 0x8F));
  if (colour & 0xF0) state.attribute |= 0x80;  // colours past 15 blink
}

uint8_t text_attribute() { return state.attribute; }

void WRITE(std::string_view text) {
  for (char c : text) put_char(static_cast<uint8_t>(c));
  mirror(text);
}

void WRITE(char c) { WRITE(std::string_view(&c, 1)); }

void WRITE(long number) { WRITE(std::string_view(std::to_string(number))); }

void WRITELN(std::string_view text) {
  WRITE(text);
  // Carriage return and line feed go to the screen only; the mirrored copy gets a single newline
  // instead.
  put_char(13);
  put_char(10);
  mirror("\n");
}

bool KEYPRESSED() {
  // Polling first lets the clock move and input arrive; without it a loop on KEYPRESSED would
  // never see time pass on the virtual clock.
  clock::poll();
  return state.pending_scan.has_value() || !keyboard::empty();
}

// An extended key takes two calls: the first returns 0 and keeps the scan code, the second returns
// that code without waiting.
char READKEY() {
  if (state.pending_scan) {
    const uint8_t scan = *state.pending_scan;
    state.pending_scan.reset();
    return static_cast<char>(scan);
  }
  while (keyboard::empty()) clock::wait_for_key(key_wait_poll_us);
  const keyboard::Key k = *keyboard::pop();
  if (k.ascii == 0) state.pending_scan = k.scan;
  return static_cast<char>(k.ascii);
}

void DELAY(uint16_t ms) {
  if (ms == 0) return;
  clock::wait_us(uint64_t{ms} * 1000);
}

void SOUND(uint16_t hz) {
  // Too low a pitch is ignored, so a tone already sounding carries on.
  if (hz < lowest_sound_hz) return;
  const uint8_t gate = ports::in8(pit::system_control_port);
  // The gate and mode are set only when both bits are clear; a tone already sounding just gets a
  // new count.
  if ((gate & (pit::gate2_bit | pit::speaker_bit)) == 0) {
    ports::out8(pit::system_control_port, gate | pit::gate2_bit | pit::speaker_bit);
    ports::out8(pit::command_port, 0xB6);  // channel 2, low then high byte, square wave
  }
  // For 440 Hz the divisor is 2711, or 0x0A97, sent as 0x97 and then 0x0A to match the
  // low-then-high mode.
  const uint32_t divisor = sound_clock_hz / hz;
  ports::out8(pit::counter2_port, static_cast<uint8_t>(divisor & 0xFF));
  ports::out8(pit::counter2_port, static_cast<uint8_t>(divisor >> 8));
}

void NOSOUND() {
  const uint8_t gate = ports::in8(pit::system_control_port);
  ports::out8(pit::system_control_port,
              static_cast<uint8_t>(gate & ~(pit::gate2_bit | pit::speaker_bit)));
}

void set_CHECKBREAK(bool on) { state.check_break = on; }
bool CHECKBREAK() { return state.check_break; }

void mirror_to_stderr() { state.mirror = true; }

}  // namespace platform::console
