// Where the picture goes in the window: the shared 4:3 placement that the video capture uses too.
#pragma once

#include "frontend/common/letterbox.h"

namespace sdl_frontend {

namespace aspect = frontend::aspect;

}  // namespace sdl_frontend
