// The title word carved out of a block of colour stripes, traced by a running outline.
//
// The block: rows 18..81; horizontal stripes on columns 55..200 (row 18 + i in colour 100 + i),
// vertical stripes on columns 203..266 (column 203 + i in colour 100 + i). Black bars carve the
// letters O, L and F out of it, and the outline runs round them in colours 50..69.
#pragma once

#include <cstdint>

namespace effects {

// The running outline colour: every pixel that PYSTY or VAAKA sets takes it, then it moves on
// by one, from 69 back to 50.
extern int16_t C1;

void title_unit_start();

// Column X from row Y1 to row Y2, both included, in that direction. C non-zero draws in the
// running colour, zero draws colour 0; P is a pause in milliseconds after each pixel (0: none).
void PYSTY(int16_t X, int16_t Y1, int16_t Y2, int16_t C, int16_t P);
// Row Y from column X1 to column X2, both included, in that direction; C and P as for PYSTY.
void VAAKA(int16_t X1, int16_t X2, int16_t Y, int16_t C, int16_t P);
// The title's outline: one closed path round each letter and one round the O's hole, letter by
// letter from the left, each clockwise; C and PAUSE go to every segment.
void OUTLINE(int16_t C, int16_t PAUSE);
// The whole title: the stripes in black colours, the carving, the outline traced at 10 ms a
// pixel, then the stripes faded up to a red ramp.
void DRAW_TITLE();

}  // namespace effects
