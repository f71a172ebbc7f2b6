// The settings file: olf.conf in $XDG_CONFIG_HOME/olf (~/.config/olf where that is unset), or
// the one --config names. Each line "name = value" sets a long option by its name (volume = 40,
// filter = nearest, fullscreen = yes), as if given before the command line, which wins over it;
// blank lines and lines that begin with # are passed over. A value may stand in double quotes.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace frontend::settings {

struct Entry {
  std::string name;   // the option's long name, without its dashes
  std::string value;  // as written, its quotes taken off
  int line = 0;
};

// The file's entries; nullopt, with "LINE: what is wrong" in error, for a line that is none of
// the three kinds.
std::optional<std::vector<Entry>> parse(std::string_view text, std::string& error);

// Where the settings file is when --config does not say; empty where neither XDG_CONFIG_HOME nor
// HOME says.
std::filesystem::path default_file();

// Whether value sets a flag on (yes, true, on, 1) or off (no, false, off, 0); nullopt for
// anything else.
std::optional<bool> flag_value(std::string_view value);

// Whether the command line (argv without the program's name) gives the option --name itself.
bool given(const std::vector<std::string>& command_line, const std::string& name);

}  // namespace frontend::settings
