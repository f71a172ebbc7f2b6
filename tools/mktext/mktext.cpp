// mktext: builds the C++ tables of the page text and the notes from their sources.
//
//   mktext OUTPUT.cpp TEKSTI_SOURCE NOTES_SOURCE
//
// Every line is checked first; a broken rule stops the build with "file:line: what is wrong",
// and no output is written then.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "textsource.h"

namespace {

bool read_file(const std::filesystem::path& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  contents = s.str();
  return !in.bad();
}

// A readable rendering of a line for the comment beside its slot (no backslash, which would
// carry the comment on to the next line).
std::string comment(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (const uint8_t b : bytes) {
    if (b >= 32 && b < 127 && b != '\\')
      s += static_cast<char>(b);
    else
      s += '.';
  }
  return s;
}

void write_table(std::ostream& out, std::string_view name, std::string_view size,
                 const mktext::Text& text) {
  out << "const uint8_t " << name << "[" << size << "][text_slot_bytes] = {\n";
  for (const mktext::TextLine& line : text.lines) {
    out << "    {" << line.bytes.size();
    for (const uint8_t b : line.bytes) out << ", " << static_cast<int>(b);
    out << "},";
    if (!line.bytes.empty()) out << "  // " << comment(line.bytes);
    out << "\n";
  }
  out << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: mktext OUTPUT.cpp TEKSTI_SOURCE NOTES_SOURCE\n";
    return 2;
  }
  const std::filesystem::path output = argv[1];
  const std::filesystem::path page_source = argv[2];
  const std::filesystem::path notes_source = argv[3];

  std::string page_contents, notes_contents;
  if (!read_file(page_source, page_contents)) {
    std::cerr << page_source.string() << ": cannot be read\n";
    return 1;
  }
  if (!read_file(notes_source, notes_contents)) {
    std::cerr << notes_source.string() << ": cannot be read\n";
    return 1;
  }
  const mktext::Text page_text = mktext::read_page_text(page_contents, page_source.string());
  const mktext::Text notes = mktext::read_notes(notes_contents, notes_source.string());
  if (!page_text.errors.empty() || !notes.errors.empty()) {
    for (const std::string& e : page_text.errors) std::cerr << e << "\n";
    for (const std::string& e : notes.errors) std::cerr << e << "\n";
    std::cerr << "mktext: the texts break the rules above; nothing was written\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Built by mktext from " << page_source.filename().string() << " and "
      << notes_source.filename().string() << "; do not edit.\n"
      << "#include \"effects/texts.h\"\n\n"
      << "namespace effects {\n\n";
  write_table(out, "TEKSTI", "RIVEJA", page_text);
  write_table(out, "NOTES", "SMALL_R", notes);
  out << "}  // namespace effects\n";

  // Written whole under a temporary name and then renamed, so a failed run leaves no half file.
  const std::filesystem::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::cerr << temporary.string() << ": cannot be written\n";
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::cerr << output.string() << ": cannot be written: " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
