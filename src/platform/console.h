// The console the demo writes to and reads from: the 80 x 25 colour text screen (written straight
// into its memory at B800:0000), the keyboard, millisecond waits and speaker tones.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::console {

// Start-up of the console services: remembers the attribute under the cursor.
void init();

void TEXTMODE(uint16_t mode);
void CLRSCR();
void GOTOXY(int column, int row);  // 1-based
int WHEREX();
int WHEREY();
void TEXTCOLOR(uint8_t colour);
uint8_t text_attribute();

void WRITE(std::string_view text);
void WRITE(char c);
void WRITE(long number);
void WRITELN(std::string_view text = {});

bool KEYPRESSED();
char READKEY();

void DELAY(uint16_t ms);
void SOUND(uint16_t hz);
void NOSOUND();

// false: Ctrl-Break and Ctrl-C are keys like any other.
void set_CHECKBREAK(bool on);
bool CHECKBREAK();

// From here until the program ends, everything written also goes to standard error: the
// messages of an orderly end outlive the text screen that vanishes with the program.
void mirror_to_stderr();

}  // namespace platform::console
