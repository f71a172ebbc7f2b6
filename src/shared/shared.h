// The one variable every frame hands from the frame loop to the effects: the key it read.
//
// It lies below every unit that uses it: the frame loop writes it, the page printer may take an
// Enter out of it.
#pragma once

namespace shared {

// The key read in the current frame; 0 when none; 27 (Esc) ends the frame loop; 13 (Enter) may
// be consumed by the page printer.
extern char A;

}  // namespace shared
