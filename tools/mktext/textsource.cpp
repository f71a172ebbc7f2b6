/*
 * Turns the page text and the notes into lines of bytes, gathering a message for each rule found
 * broken instead of stopping at the first. Page lines go through two stages: the notation is
 * encoded to code page 437 with colour escapes, then the encoded bytes are checked for length,
 * escapes and columns. Notes lines skip the encoding and are copied as plain ASCII. Both readers
 * share the line splitter and the "file:line: " prefix, and both finish with counts over the whole
 * text, so the lines they return are fit for use only when the error list is empty.
 */
#include "textsource.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/cp437.h"

namespace mktext {

namespace {

// Code page 437's characters beyond printable ASCII: 127 and above first, then the symbols at
// 1..31.
std::optional<uint8_t> to_cp437(char32_t c) {
  // The upper range wins when a character is found in both. Code 0 lies outside both ranges, as a
  // zero byte would end a line early.
  if (const auto code = platform::cp437::code_of(c, 127, 255)) return code;
  return platform::cp437::code_of(c, 1, 31);
}

// The code is compared as char because the letters' codes are held in char strings; a letter of
// two codes, such as W, matches on either.
bool is_logo_code(uint8_t b) {
  for (const LogoLetter& l : logo_letters)
    if (l.codes.find(static_cast<char>(b)) != std::string_view::npos) return true;
  return false;
}

// One UTF-8 character from the front of text, which it consumes; nullopt on a malformed one.
std::optional<char32_t> take_utf8(std::string_view& text) {
  // The text must not be empty, which the caller's loop ensures. The cast keeps bytes from 0x80 up
  // positive where char is signed, so the lead-byte tests work.
  const auto lead = static_cast<uint8_t>(text[0]);
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the line is malformed; without this test the loop below would
  // read past the view.
  if (text.size() < static_cast<size_t>(extra) + 1) return std::nullopt;
  for (size_t i = 1; i <= static_cast<size_t>(extra); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A4 starts as 3, then 3 * 64 + 36 = 228, which is
    // U+00E4.
    c = (c << 6) | (b & 0x3F);
  }
  // The view moves on only here, so a malformed sequence is left unconsumed.
  text.remove_prefix(static_cast<size_t>(extra) + 1);
  return c;
}

// Rebuilds a character for the error messages, since take_utf8 has already removed its bytes from
// the line. U+20AC, for instance, comes out as E2 82 AC.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// A {...} markup: a colour name, "logo" and a word of the logo lettering, or "{" itself.
bool encode_markup(std::string_view markup, std::vector<uint8_t>& bytes, std::string& error) {
  // A colour becomes two bytes, the escape and its index: {yellow} gives 126, 200. The name must
  // match exactly, case included.
  for (const Colour& colour : page_colours) {
    if (markup == colour.name) {
      bytes.push_back(escape_byte);
      bytes.push_back(colour.index);
      return true;
    }
  }
  if (markup.starts_with("logo ")) {
    // Only "logo" with its space gets here, so {logo } is told that a word is missing, while
    // {logo} falls through to the unknown markup message.
    const std::string_view word = markup.substr(5);
    if (word.empty()) {
      error = "{logo} needs a word after it";
      return false;
    }
    for (const char letter : word) {
      const auto* found = std::find_if(std::begin(logo_letters), std::end(logo_letters),
                                       [&](const LogoLetter& l) { return l.letter == letter; });
      if (found == std::end(logo_letters)) {
        error = "'" + std::string(1, letter) +
                "' is not in the logo lettering, which has only K, O, W, I, R, A and S";
        return false;
      }
      // A letter may add more than one byte: {logo WI} gives 85 87 88 in hex, three columns for
      // two letters.
      bytes.insert(bytes.end(), found->codes.begin(), found->codes.end());
    }
    return true;
  }
  // The list is built from the colour table, so a colour added there shows up in the message by
  // itself.
  std::string names;
  for (const Colour& colour : page_colours) names += " {" + std::string(colour.name) + "}";
  error = "unknown markup {" + std::string(markup) + "}; there are {logo WORD}, {{ and" + names;
  return false;
}

// The lines of a source file, without their line ends.
std::vector<std::string_view> split_lines(std::string_view source) {
  // The views point into the source, which must outlive them. A line end at the very end of the
  // file adds no empty line: "a\nb\n" and "a\nb" both give two lines.
  std::vector<std::string_view> lines;
  while (!source.empty()) {
    const size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    source.remove_prefix(end + 1);
  }
  return lines;
}

std::string where(std::string_view file_name, int line) {
  return std::string(file_name) + ":" + std::to_string(line) + ": ";
}

bool ends_in_blank(std::string_view text) {
  return !text.empty() && (text.back() == ' ' || text.back() == '\t');
}

}  // namespace

// Each round takes one markup or one character off the front. "{yellow}Hi" becomes 126, 200, 72,
// 105: four bytes, but two printed columns. On failure, bytes may hold the part encoded so far.
bool encode_page_line(std::string_view notation, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  while (!notation.empty()) {
    const char c = notation[0];
    if (c == '{') {
      // Tested before the search for a closing brace, or "{{" would be taken for the start of a
      // markup.
      if (notation.starts_with("{{")) {
        bytes.push_back('{');
        notation.remove_prefix(2);
        continue;
      }
      const size_t close = notation.find('}');
      if (close == std::string_view::npos) {
        error = "a '{' without its '}' (a literal brace is written {{)";
        return false;
      }
      // The closing brace is at index 1 or later, so the length cannot wrap; "{}" passes an empty
      // markup, which is refused as unknown.
      if (!encode_markup(notation.substr(1, close - 1), bytes, error)) return false;
      notation.remove_prefix(close + 1);
      continue;
    }
    // The tilde is code 126, inside the printable range accepted below, so it has to be stopped
    // before that test.
    if (c == '~') {
      error = "a bare '~' would start a colour escape; colours are written {yellow} and the like";
      return false;
    }
    const std::optional<char32_t> u = take_utf8(notation);
    if (!u) {
      error = "the file is not valid UTF-8 here";
      return false;
    }
    if (*u >= 32 && *u <= 126) {
      bytes.push_back(static_cast<uint8_t>(*u));
      continue;
    }
    const std::optional<uint8_t> code = to_cp437(*u);
    if (!code) {
      error = "'" + utf8(*u) + "' has no place in code page 437";
      return false;
    }
    // These codes draw pieces of the logo in the tiny font, so a typed character that maps to one,
    // such as é at 0x82, would show up as a logo letter.
    if (is_logo_code(*code)) {
      error =
          "'" + utf8(*u) + "' cannot be typed: its code point carries a logo letter ({logo WORD})";
      return false;
    }
    bytes.push_back(*code);
  }
  return true;
}

std::string check_page_line(const std::vector<uint8_t>& bytes) {
  // Bytes and columns are limited separately: 60 printed characters and two colour escapes make 60
  // + 2 * 2 = 64 bytes and just fit, while a third escape breaks the limit.
  if (bytes.size() > static_cast<size_t>(page_line_max_bytes))
    return "the line is " + std::to_string(bytes.size()) +
           " bytes long (an escape counts two); at most " + std::to_string(page_line_max_bytes) +
           " fit";
  int column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) return "a zero byte would end the line early";
    if (bytes[i] == escape_byte) {
      if (i + 1 == bytes.size() || bytes[i + 1] == 0) return "a colour escape without its colour";
      if (i + 2 < bytes.size() && bytes[i + 2] == escape_byte)
        return "two colour escapes in a row: the typewriter takes one a step and would print the "
               "second '~'";
      // Steps over the colour byte, so that an escape takes up no column and its colour is never
      // read as a character.
      ++i;
      continue;
    }
    ++column;
    // Spaces past the last wiped column are let through, as they leave nothing on screen to clear.
    if (column > page_wiped_columns && bytes[i] != ' ')
      return "column " + std::to_string(column) +
             " is printed, but the page wipe clears only columns 1.." +
             std::to_string(page_wiped_columns);
  }
  return {};
}

Text read_page_text(std::string_view source, std::string_view file_name) {
  Text text;
  int page = 0;
  int page_start = 0;  // index in text.lines of the current page's first line
  int page_header_line = 0;
  // Checks the page being left, so it must run before the page number and start index move on.
  // Before the first header there is no page to check.
  auto close_page = [&] {
    if (page == 0) return;
    const int count = static_cast<int>(text.lines.size()) - page_start;
    if (count != lines_per_page)
      text.errors.push_back(where(file_name, page_header_line) + "page " + std::to_string(page) +
                            " has " + std::to_string(count) + " lines; a page has " +
                            std::to_string(lines_per_page));
  };
  const std::vector<std::string_view> lines = split_lines(source);
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n) + 1;
    const std::string_view line = lines[n];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string expected = "[page " + std::to_string(page + 1) + "]";
      // Headers must count up from 1 without gaps: after page 2 only "[page 3]" is accepted. A
      // wrong header leaves the current page open, and the text lines after it still count towards
      // that page.
      if (line != expected) {
        text.errors.push_back(where(file_name, line_no) + "expected the header " + expected);
        continue;
      }
      close_page();
      ++page;
      page_start = static_cast<int>(text.lines.size());
      page_header_line = line_no;
      continue;
    }
    if (line[0] != '|') {
      text.errors.push_back(where(file_name, line_no) +
                            "a line is a comment (;), a page header ([page N]) or a text line (|)");
      continue;
    }
    if (page == 0) {
      text.errors.push_back(where(file_name, line_no) + "a text line before the header [page 1]");
      continue;
    }
    const std::string_view notation = line.substr(1);
    if (ends_in_blank(notation)) {
      text.errors.push_back(where(file_name, line_no) +
                            "the line ends in blanks, which cost typing time and show nothing");
      continue;
    }
    TextLine out;
    out.source_line = line_no;
    std::string error;
    // The checks run only on a line that was encoded in full; their empty result leaves error
    // empty, which marks the line as good.
    if (encode_page_line(notation, out.bytes, error)) error = check_page_line(out.bytes);
    if (!error.empty()) text.errors.push_back(where(file_name, line_no) + error);
    // A line that fails to encode or breaks a check is still added, so one mistake does not also
    // upset the page's line count.
    text.lines.push_back(std::move(out));
  }
  // No header follows the last page, so it is closed here.
  close_page();
  const int end_line = static_cast<int>(lines.size());
  if (page != page_count)
    text.errors.push_back(where(file_name, end_line) + "the text has " + std::to_string(page) +
                          " pages; it has " + std::to_string(page_count));
  // Counts lines written as a lone "|"; blank lines of the source were skipped above and do not
  // count.
  const auto empty = std::count_if(text.lines.begin(), text.lines.end(),
                                   [](const TextLine& l) { return l.bytes.empty(); });
  if (empty != page_text_empty_lines)
    text.errors.push_back(where(file_name, end_line) + "the text has " + std::to_string(empty) +
                          " empty lines; it has " + std::to_string(page_text_empty_lines));
  return text;
}

Text read_notes(std::string_view source, std::string_view file_name) {
  Text text;
  const std::vector<std::string_view> lines = split_lines(source);
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n) + 1;
    const std::string_view line = lines[n];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] != '|') {
      text.errors.push_back(where(file_name, line_no) +
                            "a line is a comment (;) or a notes line (|)");
      continue;
    }
    const std::string_view note = line.substr(1);
    // Numbers the notes lines alone, without comments and blank lines. Faulty lines are added
    // below too, so an error does not shift the numbers after it: with eight lines read, the next
    // is 9 and has to be empty.
    const int number = static_cast<int>(text.lines.size()) + 1;
    const bool should_be_empty =
        std::find(std::begin(notes_empty_lines), std::end(notes_empty_lines), number) !=
        std::end(notes_empty_lines);
    std::string error;
    // The rules form one chain, so a line reports only the first it breaks.
    if (ends_in_blank(note)) {
      error = "the line ends in blanks, which would pull it off the centre";
    } else if (note.size() > static_cast<size_t>(notes_line_max_chars)) {
      error = "the line has " + std::to_string(note.size()) + " characters; at most " +
              std::to_string(notes_line_max_chars) + " fit";
    } else if (std::any_of(note.begin(), note.end(), [](char c) { return c < 32 || c > 126; })) {
      // Bytes above 127 are caught whether char is signed or not: they are either negative, and so
      // below 32, or above 126.
      error = "only printable ASCII characters can be drawn in the notes";
    } else if (number == 1 && note != notes_first_line) {
      error = "notes line 1 is \"" + std::string(notes_first_line) +
              "\", the word the intro writes at the same place";
    } else if (should_be_empty && !note.empty()) {
      error = "notes line " + std::to_string(number) + " is one of the pauses and stays empty";
    } else if (!should_be_empty && note.empty()) {
      // The line numbers are spelled out in this message, so a change to notes_empty_lines has to
      // be made here as well.
      error = "notes line " + std::to_string(number) +
              " is empty, but only lines 9, 19, 20, 28, "
              "29 and 31 are";
    }
    if (!error.empty()) text.errors.push_back(where(file_name, line_no) + error);
    TextLine out;
    out.source_line = line_no;
    // Copied byte for byte: braces and tildes have no special meaning in the notes.
    out.bytes.assign(note.begin(), note.end());
    text.lines.push_back(std::move(out));
  }
  if (text.lines.size() != static_cast<size_t>(notes_lines))
    text.errors.push_back(where(file_name, static_cast<int>(lines.size())) + "the notes have " +
                          std::to_string(text.lines.size()) + " lines; they have " +
                          std::to_string(notes_lines));
  return text;
}

}  // namespace mktext
