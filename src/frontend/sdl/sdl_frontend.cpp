#include "frontend/sdl/sdl_frontend.h"

#include <cstdio>

namespace sdl_frontend {

int run(const frontend::Options&) {
  std::fputs("olf: the window is not built yet; run with --headless\n", stderr);
  return 1;
}

}  // namespace sdl_frontend
