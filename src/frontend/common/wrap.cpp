/*
 * Breaks text greedily into lines and finds the width available for them. Width is counted in
 * bytes, and runs of spaces shrink to one.
 */
#include "frontend/common/wrap.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace frontend {

std::vector<std::string> fill_lines(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Runs at least once, so empty text gives one empty line, as does whatever follows a final
  // newline.
  do {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    std::string line;
    for (size_t at = 0; at < paragraph.size();) {
      const size_t space = std::min(paragraph.find(' ', at), paragraph.size());
      const std::string_view word = paragraph.substr(at, space - at);
      at = space + 1;
      if (word.empty()) continue;
      // With width 5, "ab cd ef" gives "ab cd" (2 + 1 + 2 fits), then "ef".
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(std::move(line));
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  } while (start <= text.size());
  return lines;
}

size_t terminal_columns(int fd, size_t fallback) {
  winsize size{};
  // A terminal may report zero columns, which counts as unknown.
  if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return fallback;
}

}  // namespace frontend
