#include "host/host.h"

namespace host {
namespace {

// Until a front end installs its own: virtual time, no input, no output.
class BareHost final : public Host {
 public:
  uint64_t now_us() override { return now_; }
  void advance_to(uint64_t t_us) override {
    if (t_us > now_) now_ = t_us;
  }
  void poll(uint64_t cost_us) override { now_ += cost_us; }

 private:
  uint64_t now_ = 0;
};

BareHost bare;
Host* installed = &bare;

}  // namespace

void install(Host* h) {
  if (h) {
    installed = h;
  } else {
    bare = BareHost{};
    installed = &bare;
  }
}

Host& current() { return *installed; }

}  // namespace host
