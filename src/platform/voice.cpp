#include "platform/voice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/card.h"
#include "platform/clock.h"

namespace platform::voice {
namespace {

struct Driver {
  uint32_t image = 0;  // linear address of the image the driver runs from
  bool has_image = false;
  bool initialised = false;  // the card answered ready
  bool status_set = false;
  FarPtr status{};
  bool playing = false;
  uint64_t ends_us = 0;
};

Driver driver;

uint8_t image_byte(uint32_t offset) {
  const uint32_t lin = (driver.image + offset) & 0xFFFFF;
  return memory::raw()[lin];
}
uint16_t image_word(uint32_t offset) {
  return static_cast<uint16_t>(image_byte(offset) | image_byte(offset + 1) << 8);
}
void set_image_word(uint32_t offset, uint16_t value) {
  memory::raw()[(driver.image + offset) & 0xFFFFF] = static_cast<uint8_t>(value & 0xFF);
  memory::raw()[(driver.image + offset + 1) & 0xFFFFF] = static_cast<uint8_t>(value >> 8);
}

// Why the image is not a driver of ours, or empty if it is one.
std::string fault_of_image() {
  for (uint32_t i = 0; i < sizeof image_signature; ++i)
    if (image_byte(i) != static_cast<uint8_t>(image_signature[i]))
      return "it has no driver signature";
  if (image_byte(8) != image_version_major)
    return "its version is " + std::to_string(image_byte(8)) + "." + std::to_string(image_byte(9)) +
           ", not " + std::to_string(image_version_major) + ".x";
  return {};
}

void write_status(uint16_t value) {
  if (driver.status_set) memory::pokew(driver.status, value);
}

void end_playing(uint64_t now) {
  if (driver.playing) card::stop(now);
  driver.playing = false;
}

}  // namespace

void reset() { driver = Driver{}; }

void far_call(FarPtr entry, Registers& r) {
  const uint64_t now = clock::now_us();
  const uint32_t image = linear(entry);
  if (!driver.has_image || image != driver.image) {
    // Another image: a driver of its own, knowing nothing of what the last one was told.
    end_playing(now);
    driver = Driver{};
    driver.image = image;
    driver.has_image = true;
  }
  if (const std::string fault = fault_of_image(); !fault.empty()) {
    if (r.bx == fn_initialise) {
      std::fprintf(stderr, "olf: the voice driver image is not one of ours (%s): no sound\n",
                   fault.c_str());
      r.set_al(init_not_a_driver);
      r.set_ah(0);
    }
    return;
  }
  switch (r.bx) {
    case fn_set_io_address: set_image_word(image_port_offset, r.ax); break;
    case fn_set_interrupt: set_image_word(image_irq_offset, r.ax); break;
    case fn_initialise:
      end_playing(now);
      r.ax = card::initialise(image_word(image_port_offset), image_word(image_irq_offset),
                              image_word(image_dma_offset));
      driver.initialised = r.ax == card::init_ready;
      break;
    case fn_speaker:
      if (driver.initialised) card::set_speaker(r.ax != 0, now);
      break;
    case fn_set_status_address:
      driver.status = FarPtr{r.es, r.di};
      driver.status_set = true;
      write_status(driver.playing ? status_playing : 0);
      break;
    case fn_play:
      if (!driver.initialised) break;
      // Busy from the return of this call until the clock passes the chain's end.
      driver.ends_us = now + card::play(linear(FarPtr{r.es, r.di}), now);
      driver.playing = true;
      write_status(status_playing);
      break;
    case fn_stop:
      if (!driver.initialised) break;
      end_playing(now);
      write_status(0);
      break;
    case fn_uninstall:
      // Nothing plays any more and the status word is left as it stands.
      end_playing(now);
      driver = Driver{};
      break;
    default: break;
  }
}

std::optional<FarPtr> status_address() {
  if (!driver.status_set) return std::nullopt;
  return driver.status;
}

void clock_moved(uint64_t now_us) {
  if (driver.playing && now_us >= driver.ends_us) {
    driver.playing = false;
    write_status(0);
  }
}

}  // namespace platform::voice
