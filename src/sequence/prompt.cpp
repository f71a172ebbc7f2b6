// The sound prompt and its countdown on the text screen.
#include "platform/console.h"
#include "sequence/program.h"
#include "sequence/shared.h"

namespace sequence {

// The prompt and the countdown in big digits come with the sound card's support; until then
// the graphics start straight away.
void SOUND_PROMPT() {}

char COUNTER() { return 1; }

}  // namespace sequence
