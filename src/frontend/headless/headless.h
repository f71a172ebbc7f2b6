// Virtual time: the program runs as fast as the machine allows, with keys from a script and
// pictures (and sound) written to files.
#pragma once

#include "frontend/common/options.h"

namespace headless {

// Runs the whole program headless; returns its exit code.
int run(const frontend::Options& options);

}  // namespace headless
