// Renders one score to a raw sample file of the demo:
//   mksynth SCORE OUT
// A fault in the score is reported as "file:line: what is wrong" and nothing is written.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "render.h"
#include "score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mksynth SCORE OUT\n");
    return 2;
  }
  try {
    const synth::Score score = synth::read_score(argv[1]);
    const std::vector<uint8_t> bytes = synth::render_file(score);
    // Written beside the target and moved over it, so a failed run leaves no half file.
    const std::filesystem::path out = argv[2];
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
