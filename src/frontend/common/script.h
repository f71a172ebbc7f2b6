// The run's script on the command line: keys typed at given times, snapshots, times.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/common/options.h"

namespace frontend {

// The text as it can be shown in a message: printable ASCII and UTF-8 characters as they are,
// control characters and any other byte as \xHH; a text of over 512 bytes by its first 200 and
// last 100 with its length between them.
std::string printable(std::string_view text);

// Seconds (decimals allowed, not negative) to microseconds; nullopt when it is no time.
std::optional<uint64_t> parse_seconds(std::string_view text);

// Microseconds as seconds with three decimals, as messages give times: "12.500".
std::string seconds_text(uint64_t t_us);

// Microseconds as the run's clock shows them, minutes, seconds and milliseconds: "0:44.213".
std::string clock_text(uint64_t t_us);

// "T:KEY,T:KEY,..." into keys in typing order (a stable sort by time). On failure error says why.
bool parse_key_script(std::string_view text, std::vector<ScriptedKey>& keys, std::string& error);

// A key script from a file (--keys @FILE): the same entries, separated by commas or line breaks;
// empty lines and lines that begin with '#' are left out. On failure error says why.
bool read_key_script(const std::filesystem::path& file, std::vector<ScriptedKey>& keys,
                     std::string& error);

// One key of a script, as read_key_script and parse_key_script read it back, its time to the
// microsecond: "12.345678:Esc".
std::string key_script_entry(const ScriptedKey& key);

// "T:FILE".
bool parse_snapshot(std::string_view text, Snapshot& snap, std::string& error);

}  // namespace frontend
