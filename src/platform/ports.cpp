/*
 * Picks the device by port number alone; a write that no device claims is dropped.
 */
#include "platform/ports.h"

#include "platform/pit.h"
#include "platform/vga.h"

namespace platform::ports {
namespace {

bool is_vga(uint16_t port) { return port >= 0x3C0 && port <= 0x3DF; }
bool is_pit(uint16_t port) {
  return port == pit::counter2_port || port == pit::command_port ||
         port == pit::system_control_port;
}

}  // namespace

void out8(uint16_t port, uint8_t value) {
  if (is_vga(port))
    vga::out8(port, value);
  else if (is_pit(port))
    pit::out8(port, value);
}

// The low byte goes first, so an index and data pair works in one write: 0F02h to 3C4h selects
// index 2, then puts 0Fh in 3C5h.
void out16(uint16_t port, uint16_t value) {
  out8(port, static_cast<uint8_t>(value & 0xFF));
  out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t in8(uint16_t port) {
  if (is_vga(port)) return vga::in8(port);
  if (is_pit(port)) return pit::in8(port);
  return 0xFF;  // nothing answers
}

}  // namespace platform::ports
