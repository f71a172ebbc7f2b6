// The --sound-card and BLASTER parser on any text: a placement within the card's ranges, or a
// message that says why not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::card::Placement placement;
  std::string error;
  if (!platform::card::parse_placement(text, placement, error)) {
    fuzz::check(!error.empty(), "a refused placement says why");
    fuzz::check(placement == platform::card::Placement{}, "a refused placement changes nothing");
    return 0;
  }
  fuzz::check(!placement.at_driver_defaults, "a placement given is where the card sits");
  if (placement.present) {
    fuzz::check(placement.irq <= 15, "an interrupt line is one of the PC's sixteen");
    fuzz::check(placement.dma <= 7, "a DMA channel is one of the PC's eight");
  }
  return 0;
}
