// Renders one score to a raw sample file of the demo:
//   mksynth SCORE OUT
// or one of its instruments alone, at the level it has in the whole file, for measuring the mix:
//   mksynth --only INSTRUMENT SCORE OUT
// as signed 16-bit little-endian samples at the file's rate, undithered.
// A fault in the score is reported as "file:line: what is wrong" and nothing is written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "render.h"
#include "score.h"

namespace {

std::vector<uint8_t> solo_bytes(const synth::Score& score, const std::string& name) {
  int index = -1;
  for (std::size_t i = 0; i < score.instruments.size(); ++i)
    if (score.instruments[i].name == name) index = static_cast<int>(i);
  if (index < 0) throw std::runtime_error("no instrument '" + name + "' in " + score.file);
  std::vector<uint8_t> bytes;
  for (double v : synth::render(score, index)) {
    const auto q = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    const auto u = static_cast<uint16_t>(q);
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const bool solo = argc == 5 && std::string(argv[1]) == "--only";
  if (argc != 3 && !solo) {
    std::fprintf(stderr, "usage: mksynth [--only INSTRUMENT] SCORE OUT\n");
    return 2;
  }
  const char* score_file = argv[solo ? 3 : 1];
  const char* out_file = argv[solo ? 4 : 2];
  try {
    const synth::Score score = synth::read_score(score_file);
    const std::vector<uint8_t> bytes =
        solo ? solo_bytes(score, argv[2]) : synth::render_file(score);
    // Written beside the target and moved over it, so a failed run leaves no half file.
    const std::filesystem::path out = out_file;
    std::filesystem::path part = out;
    part += ".part";
    {
      std::ofstream file(part, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      if (!file.flush()) throw std::runtime_error("cannot write " + part.string());
    }
    std::filesystem::rename(part, out);
  } catch (const synth::ScoreError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mksynth: %s\n", e.what());
    return 1;
  }
  return 0;
}
