#include "frontend/common/scaler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frontend/common/letterbox.h"

namespace frontend {

namespace {

constexpr int weight_one = 256;

// Where the processor has wider vector units, the blends use them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OLF_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define OLF_VECTOR_CLONES
#endif

// Blends two rows byte by byte with one weight (a form the compiler turns into vector code).
OLF_VECTOR_CLONES void blend_rows(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n,
                                  uint32_t w) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  auto* po = reinterpret_cast<uint8_t*>(out);
  const uint16_t wb = static_cast<uint16_t>(w), wa = static_cast<uint16_t>(weight_one - w);
  for (size_t i = 0; i < n * 4; ++i) po[i] = static_cast<uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
}

// The same with a weight for every byte.
OLF_VECTOR_CLONES void blend_rows(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n,
                                  const uint16_t* weights) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  auto* po = reinterpret_cast<uint8_t*>(out);
  for (size_t i = 0; i < n * 4; ++i) {
    const uint16_t w = weights[i];
    po[i] = static_cast<uint8_t>((pa[i] * (weight_one - w) + pb[i] * w) >> 8);
  }
}

// Each source pixel's colour k times over: the sharp filter's whole-number upscale across.
template <size_t k>
void look_up(const uint8_t* src, const uint32_t* lut, uint32_t* out, size_t n) {
  for (size_t x = 0; x + k <= n; x += k, ++src) {
    const uint32_t c = lut[*src];
    for (size_t j = 0; j < k; ++j) out[x + j] = c;
  }
}

// Whether n bytes are the same: a 32-byte block in two vector compares, else memcmp.
inline bool same(const uint8_t* a, const uint8_t* b, size_t n) {
#if defined(__SSE2__)
  if (n == 32) {
    const auto at = [](const uint8_t* p, int i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
    };
    const __m128i eq =
        _mm_and_si128(_mm_cmpeq_epi8(at(a, 0), at(b, 0)), _mm_cmpeq_epi8(at(a, 1), at(b, 1)));
    return _mm_movemask_epi8(eq) == 0xFFFF;
  }
#endif
  return std::memcmp(a, b, n) == 0;
}

// Each of n pixels k times over.
template <size_t k>
void repeat(const uint32_t* src, uint32_t* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time, spread by shuffles: the window's usual three times across.
  if constexpr (k == 3) {
    for (; i + 4 <= n; i += 4, out += 12) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(v, 0x40));      // 0 0 0 1
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(v, 0xA5));  // 1 1 2 2
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(v, 0xFE));  // 2 3 3 3
    }
  }
#endif
  for (; i < n; ++i, out += k)
    for (size_t j = 0; j < k; ++j) out[j] = src[i];
}

void repeat(const uint32_t* src, uint32_t* out, size_t n, int k) {
  switch (k) {
    case 1: std::memcpy(out, src, n * 4); return;
    case 2: repeat<2>(src, out, n); return;
    case 3: repeat<3>(src, out, n); return;
    default: repeat<4>(src, out, n); return;
  }
}

}  // namespace

std::vector<Tap> axis_taps(int source, int target, Filter filter) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(target, 0)));
  if (source <= 0 || target <= 0) return taps;
  if (filter == Filter::nearest) {
    for (int x = 0; x < target; ++x) {
      const auto i =
          static_cast<uint16_t>(std::min<long>((2L * x + 1) * source / (2L * target), source - 1));
      taps[static_cast<size_t>(x)] = Tap{i, i, 0};
    }
    return taps;
  }
  // Linear is sharp with no upscale: blend in the (upscaled) picture's own pixels.
  const int k = filter == Filter::sharp ? std::max(1, target / source) : 1;
  const long up = static_cast<long>(source) * k;
  for (int x = 0; x < target; ++x) {
    double u = (x + 0.5) * static_cast<double>(up) / target - 0.5;
    u = std::clamp(u, 0.0, static_cast<double>(up - 1));
    const long i = static_cast<long>(std::floor(u));
    const double f = u - static_cast<double>(i);
    const auto a = static_cast<uint16_t>(i / k);
    const auto b = static_cast<uint16_t>(std::min(i + 1, up - 1) / k);
    const auto w = static_cast<uint16_t>(std::lround(f * weight_one));
    if (a == b || w == 0)
      taps[static_cast<size_t>(x)] = Tap{a, a, 0};
    else if (w >= weight_one)
      taps[static_cast<size_t>(x)] = Tap{b, b, 0};
    else
      taps[static_cast<size_t>(x)] = Tap{a, b, w};
  }
  return taps;
}

void Scaler::resample_row(const uint8_t* src, uint32_t* out, size_t from, size_t to) {
  const Tap* c = columns_.data();
  const uint32_t* lut = lut_.data();
  if (replicate_ >= 1 && replicate_ <= 4) {
    // from and to fall on whole picture pixels here.
    const auto k = static_cast<size_t>(replicate_);
    const uint8_t* s = src + from / k;
    uint32_t* o = out + from;
    const size_t n = to - from;
    switch (replicate_) {
      case 1: look_up<1>(s, lut, o, n); return;
      case 2: look_up<2>(s, lut, o, n); return;
      case 3: look_up<3>(s, lut, o, n); return;
      default: look_up<4>(s, lut, o, n); return;
    }
  }
  if (!columns_blend_) {
    for (size_t x = from; x < to; ++x) out[x] = lut[src[c[x].first]];
    return;
  }
  for (size_t x = from; x < to; ++x) {
    first_[x] = lut[src[c[x].first]];
    second_[x] = lut[src[c[x].second]];
  }
  blend_rows(first_.data() + from, second_.data() + from, out + from, to - from,
             byte_weights_.data() + 4 * from);
}

const std::vector<RowSpan>& Scaler::scale(const platform::render::Frame& frame, Filter filter,
                                          uint32_t* out, int target_w, int target_h,
                                          size_t pitch_pixels, bool whole) {
  bands_.clear();
  if (frame.width <= 0 || frame.height <= 0 || target_w <= 0 || target_h <= 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
    return bands_;
  if (frame.width != source_w_ || frame.height != source_h_ || target_w != target_w_ ||
      target_h != target_h_ || filter != filter_) {
    source_w_ = frame.width;
    source_h_ = frame.height;
    target_w_ = target_w;
    target_h_ = target_h;
    filter_ = filter;
    columns_ = axis_taps(source_w_, target_w_, filter);
    rows_ = axis_taps(source_h_, target_h_, filter);
    columns_blend_ =
        std::any_of(columns_.begin(), columns_.end(), [](const Tap& t) { return t.weight != 0; });
    replicate_ = target_w_ % source_w_ == 0 ? target_w_ / source_w_ : 0;
    for (size_t x = 0; replicate_ && x < columns_.size(); ++x)
      if (columns_[x].weight != 0 || columns_[x].first != x / static_cast<size_t>(replicate_))
        replicate_ = 0;
    byte_weights_.assign(columns_.size() * 4, 0);
    for (size_t x = 0; x < columns_.size(); ++x)
      for (size_t k = 0; k < 4; ++k) byte_weights_[4 * x + k] = columns_[x].weight;
    first_.resize(columns_.size());
    second_.resize(columns_.size());
    block_ = (static_cast<size_t>(source_w_) + 31) / 32;  // at most 32 blocks a row
    block_ = std::max<size_t>(block_, 32);
    const size_t blocks = (static_cast<size_t>(source_w_) + block_ - 1) / block_;
    block_from_.assign(blocks, static_cast<uint32_t>(target_w_));
    block_to_.assign(blocks, 0);
    for (size_t x = 0; x < columns_.size(); ++x)
      for (const uint16_t i : {columns_[x].first, columns_[x].second}) {
        const size_t b = i / block_;
        block_from_[b] = std::min(block_from_[b], static_cast<uint32_t>(x));
        block_to_[b] = std::max(block_to_[b], static_cast<uint32_t>(x + 1));
      }
    for (size_t b = 0; b < blocks; ++b) block_to_[b] = std::max(block_to_[b], block_from_[b]);
    whole = true;
  }
  const size_t w = static_cast<size_t>(source_w_);
  const size_t h = static_cast<size_t>(source_h_);
  const size_t tw = static_cast<size_t>(target_w);

  // The colours that changed since the last picture, as a set of 256 bits.
  ColourSet recoloured{};
  bool any_recoloured = false;
  for (size_t i = 0; i < 256; ++i) {
    const auto c = frame.palette[i];
    const uint32_t r = platform::render::scale6to8(c.r), g = platform::render::scale6to8(c.g),
                   b = platform::render::scale6to8(c.b);
    // rgba: R in the lowest byte, as a little-endian word lays it first in memory.
    lut_[i] = order_ == PixelOrder::xrgb ? 0xFF000000u | r << 16 | g << 8 | b
                                         : 0xFF000000u | b << 16 | g << 8 | r;
    const auto l = last_palette_[i];
    if (c.r != l.r || c.g != l.g || c.b != l.b) {
      recoloured[i / 64] |= uint64_t{1} << (i % 64);
      any_recoloured = true;
    }
  }
  last_palette_ = frame.palette;
  whole = whole || last_pixels_.size() != w * h;
  last_pixels_.resize(w * h);
  changed_blocks_.assign(h, 0);
  const size_t blocks = block_from_.size();
  block_colours_.resize(h * blocks);
  // Calls draw(from, to) for each run of changed blocks in mask, as window columns.
  const auto for_runs = [&](uint32_t mask, auto&& draw) {
    while (mask != 0) {
      const auto b0 = static_cast<size_t>(std::countr_zero(mask));
      const auto b1 = b0 + static_cast<size_t>(std::countr_one(mask >> b0));
      draw(static_cast<size_t>(block_from_[b0]), static_cast<size_t>(block_to_[b1 - 1]));
      mask = b1 >= 32 ? 0 : mask & ~((uint32_t{1} << b1) - 1);
    }
  };

  // Across first, for each changed picture row the stretches of columns that show a change;
  // then down, for each window row that shows one of them. Where the columns only repeat each
  // pixel, the rows are looked up and blended down at the picture's own width and repeated
  // across last: the same pixels for a fraction of the work.
  const bool narrow = replicate_ >= 1 && replicate_ <= 4;
  const size_t k = narrow ? static_cast<size_t>(replicate_) : 1;
  const size_t stride = narrow ? w : tw;
  wide_.resize(stride * h);
  for (size_t j = 0; j < h; ++j) {
    const uint8_t* row = frame.pixels.data() + j * w;
    uint8_t* last = last_pixels_.data() + j * w;
    ColourSet* colours = block_colours_.data() + j * blocks;
    uint32_t mask = 0;
    for (size_t b = 0; b < blocks; ++b) {
      const size_t x0 = b * block_, n = std::min(block_, w - x0);
      // A pixel changes where its index did or where its colour did.
      bool change = whole || !same(row + x0, last + x0, n);
      if (change) {
        std::memcpy(last + x0, row + x0, n);
        ColourSet& used = colours[b];
        used = {};
        for (size_t x = x0; x < x0 + n; ++x) used[row[x] / 64] |= uint64_t{1} << (row[x] % 64);
      } else if (any_recoloured) {
        const ColourSet& used = colours[b];
        change = ((used[0] & recoloured[0]) | (used[1] & recoloured[1]) |
                  (used[2] & recoloured[2]) | (used[3] & recoloured[3])) != 0;
      }
      if (change) mask |= uint32_t{1} << b;
    }
    changed_blocks_[j] = mask;
    for_runs(mask, [&](size_t from, size_t to) {
      from = std::min(from, tw);
      to = std::min(to, tw);
      if (narrow) {
        uint32_t* o = wide_.data() + j * stride;
        for (size_t x = from / k; x < to / k; ++x) o[x] = lut_[row[x]];
      } else {
        resample_row(row, wide_.data() + j * stride, from, to);
      }
    });
  }
  constexpr int merge_gap_rows = 16;
  for (int y = 0; y < target_h; ++y) {
    const Tap& r = rows_[static_cast<size_t>(y)];
    const uint32_t mask = changed_blocks_[r.first] | changed_blocks_[r.second];
    if (mask == 0) continue;
    uint32_t* dst = out + static_cast<size_t>(y) * pitch_pixels;
    const uint32_t* a = wide_.data() + r.first * stride;
    const uint32_t* b = wide_.data() + r.second * stride;
    int left = target_w, right = 0;
    for_runs(mask, [&](size_t from, size_t to) {
      to = std::min(to, tw);
      from = std::min(from, to);
      if (narrow) {
        // from and to fall on whole picture pixels here.
        const size_t x0 = from / k, n = (to - from) / k;
        if (r.weight == 0) {
          repeat(a + x0, dst + from, n, replicate_);
        } else {
          blend_rows(a + x0, b + x0, first_.data(), n, r.weight);
          repeat(first_.data(), dst + from, n, replicate_);
        }
      } else if (r.weight == 0) {
        std::memcpy(dst + from, a + from, (to - from) * 4);
      } else {
        blend_rows(a + from, b + from, dst + from, to - from, r.weight);
      }
      left = std::min(left, static_cast<int>(from));
      right = std::max(right, static_cast<int>(to));
    });
    if (right <= left) continue;
    if (!bands_.empty() && y - bands_.back().last <= merge_gap_rows) {
      RowSpan& band = bands_.back();
      band.last = y + 1;
      band.left = std::min(band.left, left);
      band.right = std::max(band.right, right);
    } else {
      bands_.push_back(RowSpan{y, y + 1, left, right});
    }
  }
  return bands_;
}

}  // namespace frontend
