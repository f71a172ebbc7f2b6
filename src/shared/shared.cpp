#include "shared/shared.h"

namespace shared {

char A = 0;

}  // namespace shared
