// The window's scaler: the shared one that the video capture uses too.
#pragma once

#include "frontend/common/scaler.h"

namespace sdl_frontend {

using frontend::axis_taps;
using frontend::RowSpan;
using frontend::Scaler;
using frontend::Tap;

}  // namespace sdl_frontend
