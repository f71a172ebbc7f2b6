// The run's script on the command line: keys typed at given times, snapshots, times.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/common/options.h"

namespace frontend {

// The text as it can be shown in a message: control characters and bytes past ASCII as \xHH.
std::string printable(std::string_view text);

// Seconds (decimals allowed, not negative) to microseconds; nullopt when it is no time.
std::optional<uint64_t> parse_seconds(std::string_view text);

// "T:KEY,T:KEY,..." into keys in typing order (a stable sort by time). On failure error says why.
bool parse_key_script(std::string_view text, std::vector<ScriptedKey>& keys, std::string& error);

// "T:FILE".
bool parse_snapshot(std::string_view text, Snapshot& snap, std::string& error);

}  // namespace frontend
