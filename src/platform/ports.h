// The processor's I/O space: routes each port to the device behind it.
#pragma once

#include <cstdint>

namespace platform::ports {

void out8(uint16_t port, uint8_t value);
void out16(uint16_t port, uint16_t value);
uint8_t in8(uint16_t port);

}  // namespace platform::ports
