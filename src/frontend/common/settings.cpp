/*
 * Reads the text of a settings file into entries and answers the questions around it: where the
 * file lies, whether a value means on or off, and whether the command line gives an option. The
 * functions share no state and work on what they are handed, save for the environment. Parsing
 * checks only a name's form, so a well-formed name that no option has still becomes an entry.
 */
#include "frontend/common/settings.h"

#include <algorithm>
#include <cstdlib>

namespace frontend::settings {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_name(std::string_view s) {
  return !s.empty() && s.front() >= 'a' && s.front() <= 'z' &&
         std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

}  // namespace

std::optional<std::vector<Entry>> parse(std::string_view text, std::string& error) {
  std::vector<Entry> entries;
  int number = 0;
  // With no newline left, find's npos is cut to text.size(), so start becomes size + 1 and the
  // loop ends.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    // The first = splits the line, so a value may hold others: a = b=c gives b=c.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = std::to_string(number) + ": not \"name = value\"";
      return std::nullopt;
    }
    std::string_view name = trimmed(line.substr(0, equals));
    std::string_view value = trimmed(line.substr(equals + 1));
    if (name.size() > 2 && name.substr(0, 2) == "--") name.remove_prefix(2);
    if (!is_name(name)) {
      error = std::to_string(number) + ": \"" + std::string(name) + "\" is no option's name";
      return std::nullopt;
    }
    // Taken off after trimming, so blanks inside the quotes stay; the size test keeps a lone quote
    // from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    entries.push_back(Entry{std::string(name), std::string(value), number});
  }
  return entries;
}

std::filesystem::path default_file() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::filesystem::path(config) / "olf" / "olf.conf";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".config" / "olf" / "olf.conf";
  return {};
}

std::optional<bool> flag_value(std::string_view value) {
  for (const char* on : {"yes", "true", "on", "1"})
    if (value == on) return true;
  for (const char* off : {"no", "false", "off", "0"})
    if (value == off) return false;
  return std::nullopt;
}

bool given(const std::vector<std::string>& command_line, const std::string& name) {
  const std::string option = "--" + name;
  for (const auto& arg : command_line) {
    if (arg == "--") return false;  // what follows is no option
    // The = keeps --volume from matching a longer name that begins with it.
    if (arg == option || arg.rfind(option + "=", 0) == 0) return true;
  }
  return false;
}

}  // namespace frontend::settings
