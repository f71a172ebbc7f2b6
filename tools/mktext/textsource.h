// Reading the two texts of the frame loop from their sources in data/: the typewriter's page
// text (teksti.txt) and the notes (notes.txt). Each source line is checked against the rules
// the screen effects rely on; every broken rule comes back as a message naming the file line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mktext {

// The page text: 9 pages of 20 lines, 75 of them empty; a line holds at most 64 bytes and prints
// nothing but spaces beyond column 60, the last column the page wipe clears.
constexpr int page_count = 9;
constexpr int lines_per_page = 20;
constexpr int page_text_lines = page_count * lines_per_page;
constexpr int page_text_empty_lines = 75;
constexpr int page_line_max_bytes = 64;
constexpr int page_wiped_columns = 60;
constexpr uint8_t escape_byte = '~';

// The notes: 32 lines of at most 37 printable ASCII characters, line 1 the intro's word, and
// empty lines exactly where the notes pause.
constexpr int notes_lines = 32;
constexpr int notes_line_max_chars = 37;
constexpr std::string_view notes_first_line = "Presents";
constexpr int notes_empty_lines[] = {9, 19, 20, 28, 29, 31};

// The colours a page-text escape may name, as written in the source ({yellow}) and the palette
// index that follows the escape byte.
struct Colour {
  std::string_view name;
  uint8_t index;
};
constexpr Colour page_colours[] = {
    {"yellow", 200}, {"green", 201}, {"red", 202},   {"sky", 203},  {"orange", 204},
    {"pink", 205},   {"olive", 206}, {"white", 207}, {"glow", 'E'}, {"pale", 'Q'},
};

// The logo lettering of the tiny font: the code points of each letter of the logo word; the W
// takes two cells.
struct LogoLetter {
  char letter;
  std::string_view codes;
};
constexpr LogoLetter logo_letters[] = {
    {'K', "\x82"}, {'O', "\x83"}, {'W', "\x85\x87"}, {'I', "\x88"},
    {'R', "\x89"}, {'A', "\x8A"}, {'S', "\x8B"},
};

struct TextLine {
  std::vector<uint8_t> bytes;  // code page 437, escapes included
  int source_line = 0;         // 1-based line of the source file
};

struct Text {
  std::vector<TextLine> lines;
  std::vector<std::string> errors;  // "file:line: what is wrong"; empty when the text is sound
};

// Encodes the notation of one page-text line (what follows its "|"); on failure, returns false
// and sets error.
bool encode_page_line(std::string_view notation, std::vector<uint8_t>& bytes, std::string& error);

// Checks the rules of one encoded page-text line; an empty string when it keeps them.
std::string check_page_line(const std::vector<uint8_t>& bytes);

Text read_page_text(std::string_view source, std::string_view file_name);
Text read_notes(std::string_view source, std::string_view file_name);

}  // namespace mktext
