// Builds the driver image and the pictures beside the program from their sources:
//   mkdata SOURCE_DIR OUT_DIR
// OLF.000 the voice driver image (from driver.txt), OLF.004 and OLF.005 the start and end
// pictures (from pictures/*.pic). The samples OLF.001..OLF.003 are rendered by mksynth.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The driver image: its signature and version, then the settings of the card it looks for
// first, from "key = value" lines (port, irq, dma; each once). The layout is the one the
// platform's driver reads (src/platform/voice.h).
std::vector<uint8_t> driver_image(const fs::path& source) {
  std::ifstream in(source);
  if (!in) throw std::runtime_error("cannot open " + source.string());
  std::vector<uint8_t> image = {'O', 'L', 'F', 'V', 'D', 'R', 'V', 0, 1, 0};
  const char* keys[] = {"port", "irq", "dma"};
  long values[] = {-1, -1, -1};
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      throw std::runtime_error(source.string() + ": expected key = value");
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    auto trim = [](std::string& s) {
      s.erase(0, s.find_first_not_of(" \t"));
      s.erase(s.find_last_not_of(" \t") + 1);
    };
    trim(key);
    trim(value);
    size_t k = 0;
    while (k < 3 && key != keys[k]) ++k;
    if (k == 3) throw std::runtime_error(source.string() + ": unknown key " + key);
    if (values[k] >= 0) throw std::runtime_error(source.string() + ": " + key + " given twice");
    size_t used = 0;
    const unsigned long v = std::stoul(value, &used, 0);
    if (used != value.size() || v > 0xFFFF)
      throw std::runtime_error(source.string() + ": " + key + " is not a 16-bit number");
    values[k] = static_cast<long>(v);
  }
  for (size_t k = 0; k < 3; ++k) {
    if (values[k] < 0) throw std::runtime_error(source.string() + ": " + keys[k] + " is missing");
    image.push_back(static_cast<uint8_t>(values[k] & 0xFF));
    image.push_back(static_cast<uint8_t>(values[k] >> 8));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdata SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  try {
    const fs::path src = argv[1], out = argv[2];
    fs::create_directories(out);
    write_file(out / "OLF.000", driver_image(src / "driver.txt"));
    for (const auto& [name, file] :
         {std::pair{"OLF.004", "start.pic"}, std::pair{"OLF.005", "end.pic"}}) {
      const auto pic = mkdata::read_picture(src / "pictures" / file);
      write_file(out / name, std::vector<uint8_t>(pic.begin(), pic.end()));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdata: %s\n", e.what());
    return 1;
  }
  return 0;
}
