// Text filled into lines of a given width, for messages and --help on the reader's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

// The words of text (split at spaces) filled into lines of at most width columns; a word longer
// than that stands alone on its line. A '\n' in text ends a line where it stands.
std::vector<std::string> fill_lines(std::string_view text, size_t width);

// The columns of the terminal on fd, or fallback where fd is no terminal (or says nothing).
size_t terminal_columns(int fd, size_t fallback = 80);

}  // namespace frontend
