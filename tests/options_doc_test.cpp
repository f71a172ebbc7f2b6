// The options are written out three times, for three readers: --help, the manual page's OPTIONS
// section and the README's table. They must name the same options, so that none of the three
// drifts from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

// Every --name in text that the pattern's first group matches, one set of names.
std::set<std::string> names_in(const std::string& text, const std::regex& entry) {
  std::set<std::string> names;
  static const std::regex option(R"(--[a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::string head = (*it)[1];
    for (auto o = std::sregex_iterator(head.begin(), head.end(), option);
         o != std::sregex_iterator(); ++o)
      names.insert(o->str());
  }
  return names;
}

std::string section(const std::string& text, const std::string& from, const std::string& to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return {};
  const size_t b = text.find(to, a + from.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += n + " ";
  return out;
}

using fixtures::output_of;

TEST(OptionsDocTest, HelpManualPageAndReadmeNameTheSameOptions) {
  const std::string help = output_of(std::string(OLF_BINARY) + " --help");
  // --help: an option's line starts with its names ("  -h,--help", "  --data DIR").
  const auto in_help = names_in(section(help, "Options:", "\n\n\n"),
                                std::regex(R"((?:^|\n)  ((?:-[a-z],)?--[a-z-]+))"));
  // The manual page: each entry's first line, after .TP, in the OPTIONS section, its escapes
  // (\\-) written plainly.
  const std::string manual =
      std::regex_replace(section(fixtures::read_file(fs::path(OLF_SOURCE_DIR) / "docs" / "olf.1"),
                                 ".SH OPTIONS", "\n.SH "),
                         std::regex(R"(\\-)"), "-");
  const auto in_manual = names_in(manual, std::regex(R"(\n\.TP\n\.B[IR]? ([^\n]*))"));
  // The README: the first column of the Options table.
  const std::string readme = fixtures::read_file(fs::path(OLF_SOURCE_DIR) / "README.md");
  const auto in_readme =
      names_in(section(readme, "## Options", "\n## "), std::regex(R"(\n\| (`--[^|]*)\|)"));

  ASSERT_GT(in_help.size(), 15u) << help;
  EXPECT_EQ(joined(in_manual), joined(in_help)) << "the manual page against --help";
  EXPECT_EQ(joined(in_readme), joined(in_help)) << "the README against --help";
}

// The words of a text, in order, whatever the lines they stand on.
std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

TEST(OptionsDocTest, HelpIsFilledToTheTerminalsWidthWithEveryWordKept) {
  const std::string plain = output_of(std::string(OLF_BINARY) + " --help");
  ASSERT_FALSE(plain.empty());
  // A terminal of 50 columns, and 120, against no terminal at all (80).
  for (const int columns : {50, 120}) {
    const std::string on_terminal =
        output_of("script -qec 'stty cols " + std::to_string(columns) + " && " + OLF_BINARY +
                  " --help' /dev/null | tr -d '\\r'");
    if (on_terminal.empty()) GTEST_SKIP() << "no terminal to be had (script)";
    EXPECT_EQ(words_of(on_terminal), words_of(plain)) << columns;
    size_t widest = 0;
    std::istringstream lines(on_terminal);
    for (std::string line; std::getline(lines, line);) widest = std::max(widest, line.size());
    EXPECT_LE(widest, size_t(columns)) << on_terminal;
    EXPECT_GT(widest, size_t(columns) - 12) << "not filled to the width: " << on_terminal;
  }
  size_t widest = 0;
  std::istringstream lines(plain);
  for (std::string line; std::getline(lines, line);) widest = std::max(widest, line.size());
  EXPECT_LE(widest, 80u);
}

}  // namespace
