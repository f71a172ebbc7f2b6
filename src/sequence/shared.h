// The state the program's units share, owned by the program sequence.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/memory.h"
#include "stars/stars.h"

namespace sequence {

// The key read in the current frame; 0 when none.
extern char A;
// Sound through the voice driver is wanted and working.
extern bool BLASTER;
// Voice status word, written by the voice driver: non-zero while a voice block plays.
extern std::atomic<uint16_t> STATUS;
// Which music half plays now: 0 or 1.
extern int16_t S_NRO;
// Voice blocks: 0 and 1 the music halves, 2 the jingle, 3 the closing sound.
extern platform::FarPtr SAMPLE[4];
// The heap block holding the end picture.
extern platform::FarPtr ENDPIC;
extern uint16_t STARS[stars::table_words];

constexpr uint16_t sample_bytes[4] = {64300, 64300, 10000, 30000};
constexpr uint32_t picture_bytes = 4000;

}  // namespace sequence
