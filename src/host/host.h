// The seam between the stand-in PC and the real machine it runs on.
//
// A front end implements Host; the platform calls it at every yield point.
#pragma once

#include <cstdint>

namespace host {

class Host {
 public:
  virtual ~Host() = default;
  // The program's clock: microseconds since the start.
  virtual uint64_t now_us() = 0;
  // Lets time pass until t_us, taking input, sound and display on the way. May end the
  // program (a closed window, the end of a scripted run) by throwing platform::ProgramExit.
  virtual void advance_to(uint64_t t_us) = 0;
  // One look at the keyboard or the clock in a busy loop; costs cost_us of virtual time.
  virtual void poll(uint64_t cost_us) = 0;
  // The program waits for a key and the buffer is empty: one look costs cost_us.
  virtual void wait_for_key(uint64_t cost_us) { poll(cost_us); }
  // The program has ended (normally or not); a last chance to flush sound and pictures.
  virtual void program_ended(int /*exit_code*/) {}
};

// The host in use; a default one with a virtual clock and no input serves until one is set.
void install(Host* host);
Host& current();

}  // namespace host
