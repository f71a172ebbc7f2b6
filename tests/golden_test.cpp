// One whole run against its recorded fingerprints: the pictures at fixed moments of every act and
// everything heard. A change of picture or sound anywhere shows up here as a failing line; when the
// change is meant, `scripts/golden` records the new fingerprints, and the diff of
// tests/golden/run.txt is what a reviewer reads.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "frontend/common/options.h"
#include "frontend/common/script.h"
#include "frontend/common/snapshot.h"
#include "frontend/headless/headless.h"

namespace {

namespace fs = std::filesystem;

// The script: the countdown runs out, Enter skips a page, an arrow key, Esc, a key on the end
// picture. The moments: start picture, countdown, reveal, "Presents" and the title's block, the
// outline, the red fade, the warm-up, the frame loop, the end picture.
constexpr const char* golden_keys = "36:Enter,50:Up,62:Esc,64:Space";
constexpr double golden_times[] = {0.5,  5.0,  13.6, 14.5, 16.0, 20.0, 26.3,
                                   28.9, 31.0, 40.0, 55.0, 61.0, 63.0};

uint64_t fnv1a(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

std::string hex(uint64_t h) {
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// The picture as seen: its size and every pixel's colour, whatever the file's compression.
std::string picture_fingerprint(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return "unreadable";
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return "undecodable";
  std::string s = std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
                  hex(fnv1a(rgb.data(), rgb.size()));
  // In text mode the screen's own 4000 bytes come beside the picture.
  if (const fs::path bin = frontend::text_bytes_file(file); fs::exists(bin)) {
    const auto bytes = fixtures::read_bytes(bin);
    s += " text " + hex(fnv1a(bytes.data(), bytes.size()));
  }
  return s;
}

fs::path golden_file() { return fs::path(OLF_SOURCE_DIR) / "tests" / "golden" / "run.txt"; }

std::map<std::string, std::string> read_golden() {
  std::map<std::string, std::string> lines;
  std::ifstream in(golden_file());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto sp = line.find(' ');
    if (sp != std::string::npos) lines[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return lines;
}

TEST(GoldenRun, PicturesAndSoundMatchTheirRecordedFingerprints) {
  const fs::path dir = fixtures::test_folder("olf-golden");
  fs::remove_all(dir);
  fs::create_directories(dir);
  frontend::Options options;
  options.headless = true;
  options.data_dir = OLF_DATA_DIR;
  std::string error;
  ASSERT_TRUE(frontend::parse_key_script(golden_keys, options.keys, error)) << error;
  std::vector<std::pair<std::string, fs::path>> shots;
  for (double t : golden_times) {
    char name[32];
    std::snprintf(name, sizeof name, "at_%05.1f", t);
    shots.emplace_back(name, dir / (std::string(name) + ".png"));
    options.snapshots.push_back({static_cast<uint64_t>(t * 1e6 + 0.5), shots.back().second});
  }
  options.wav = dir / "run.wav";
  ::testing::internal::CaptureStderr();
  const int code = headless::run(options);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << err;

  std::map<std::string, std::string> now;
  for (const auto& [name, file] : shots) now[name] = picture_fingerprint(file);
  const auto wav = fixtures::read_bytes(*options.wav);
  now["sound"] = std::to_string(wav.size()) + " bytes " + hex(fnv1a(wav.data(), wav.size()));

  if (std::getenv("OLF_GOLDEN_UPDATE")) {
    std::ofstream out(golden_file(), std::ios::trunc);
    out << "# Fingerprints of one whole headless run (tests/golden_test.cpp); written by\n"
           "# scripts/golden. Pictures: size and a hash of every pixel's colour (and of the text\n"
           "# screen's bytes in text mode); sound: the WAV file's size and hash.\n";
    for (const auto& [name, value] : now) out << name << ' ' << value << '\n';
    ASSERT_TRUE(out.good()) << "cannot write " << golden_file();
    std::fprintf(stderr, "recorded %s\n", golden_file().c_str());
    fs::remove_all(dir);
    return;
  }
  const auto recorded = read_golden();
  ASSERT_FALSE(recorded.empty()) << "no fingerprints in " << golden_file()
                                 << "; record them with scripts/golden";
  // What differs is kept in the build folder to be looked at (and compared with a run of the
  // code before the change): the picture with its text bytes, or the WAV.
  const fs::path kept = fs::path(OLF_BUILD_DIR) / "golden-differs";
  fs::remove_all(kept);
  const auto keep = [&](const std::string& name) {
    fs::create_directories(kept);
    const fs::path made = name == "sound" ? *options.wav : dir / (name + ".png");
    std::string where = (kept / made.filename()).string();
    fs::copy_file(made, kept / made.filename(), fs::copy_options::overwrite_existing);
    if (const fs::path bin = frontend::text_bytes_file(made); fs::exists(bin)) {
      fs::copy_file(bin, kept / bin.filename(), fs::copy_options::overwrite_existing);
      where += " and " + (kept / bin.filename()).string();
    }
    return where;
  };
  for (const auto& [name, value] : now) {
    const auto it = recorded.find(name);
    ASSERT_NE(it, recorded.end()) << name << " is not recorded; record it with scripts/golden";
    if (value == it->second) continue;
    ADD_FAILURE() << name << " differs from its recorded fingerprint:\n  recorded " << it->second
                  << "\n  now      " << value << "\n  what the run made: " << keep(name)
                  << "\n(if the change is meant, run scripts/golden and review the diff)";
  }
  EXPECT_EQ(recorded.size(), now.size()) << "the recorded moments are not the test's";
  fs::remove_all(dir);
}

}  // namespace
