#include "frontend/common/speed_sound.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace frontend {

int next_speed(int quarters, int step) {
  const auto* const first = std::begin(speeds_quarters);
  const auto* const last = std::end(speeds_quarters);
  const auto* at = std::find(first, last, quarters);
  if (at == last) return real_time_quarters;
  if (step > 0 && at + 1 != last) ++at;
  if (step < 0 && at != first) --at;
  return *at;
}

std::string speed_text(int quarters) {
  if (quarters % 4 == 0) return std::to_string(quarters / 4);
  return quarters == 2 ? "1/2" : quarters == 1 ? "1/4" : std::to_string(quarters) + "/4";
}

struct SpeedSound::Converter {
  soxr_t soxr = nullptr;
  ~Converter() { soxr_delete(soxr); }
};

SpeedSound::SpeedSound(uint32_t rate) : rate_(rate) {}
SpeedSound::~SpeedSound() = default;

void SpeedSound::set_speed(int quarters) {
  if (quarters == quarters_) return;
  flush(pending_);
  converter_.reset();
  owed_ = 0;
  quarters_ = quarters;
  if (quarters_ == real_time_quarters) return;
  // The samples of one second of the program come in as those of quarters / 4 seconds: a
  // converter from that many to the device's rate plays them in real time.
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  const double in_rate = static_cast<double>(rate_) * quarters_ / real_time_quarters;
  auto c = std::make_unique<Converter>();
  c->soxr = soxr_create(in_rate, rate_, 1, &error, &io, &quality, nullptr);
  if (c->soxr == nullptr) {
    std::fprintf(stderr, "olf: no sound at speed %s (%s)\n", speed_text(quarters_).c_str(),
                 error ? error : "no converter");
    return;
  }
  converter_ = std::move(c);
}

void SpeedSound::flush(std::vector<int16_t>& out) {
  if (!converter_) return;
  // A null input is the library's end of the stream: what it holds comes out.
  int16_t block[1024];
  for (;;) {
    size_t made = 0;
    if (soxr_process(converter_->soxr, nullptr, 0, nullptr, block, std::size(block), &made) !=
            nullptr ||
        made == 0)
      return;
    out.insert(out.end(), block, block + made);
  }
}

void SpeedSound::process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  if (!pending_.empty()) {
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  if (quarters_ == real_time_quarters) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  if (!converter_) {
    // Silence as long as the sound it stands for.
    owed_ += static_cast<double>(in.size()) * real_time_quarters / quarters_;
    const double whole = std::floor(owed_);
    out.insert(out.end(), static_cast<size_t>(whole), int16_t{0});
    owed_ -= whole;
    return;
  }
  int16_t block[1024];
  size_t at = 0;
  // Input is never null here (that would end the stream), even when there is none.
  static const int16_t none = 0;
  do {
    size_t used = 0, made = 0;
    const int16_t* from = in.empty() ? &none : in.data() + at;
    if (soxr_process(converter_->soxr, from, in.size() - at, &used, block, std::size(block),
                     &made) != nullptr)
      return;
    out.insert(out.end(), block, block + made);
    at += used;
    if (at >= in.size() && made < std::size(block)) break;
  } while (true);
}

}  // namespace frontend
