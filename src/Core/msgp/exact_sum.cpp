//===-- Core/msgp/exact_sum.cpp - order-invariant global sums -*- C++ -*-===//
#include "Core/msgp/exact_sum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Core/talvex_msgp.h"

namespace talvex_msgp {

void ExactSum::add(const ExactSum& o) {
  ExactSum* t = new ExactSum(o);  // the bins are too large for the stack
  t->normalise();
  add_limbs(t->limb_, t->special_ != 0);
  delete t;
}

void ExactSum::add_limbs(const std::int64_t* l, bool special) {
  normalise();
  for (int j = 0; j < nlimb; ++j) limb_[j] += l[j];
  special_ |= special ? 1 : 0;
  carry(0, nlimb - 1);
}

namespace {

/// Adds v * 2^(32 j + o), |v| < 2^32 and 0 <= o < 32, to limbs j and j + 1.
inline void add_shifted(std::int64_t* limb, int j, int o, std::int64_t v) {
  const std::int64_t w = v * (std::int64_t{1} << o);  // below 2^63 in magnitude
  const std::int64_t hi = w >> ExactSum::limb_bits;
  limb[j] += w - hi * (std::int64_t{1} << ExactSum::limb_bits);
  limb[j + 1] += hi;
}

/// The highest window base: the window ends at the exponent of the largest
/// finite reals (p = 2045), so a non-finite term always falls outside it.
constexpr int kTopBase = ExactSum::nbin - ExactSum::window;
/// A term that moves the window lands this many binades below its top, so
/// that slightly larger terms after it fit as well.
constexpr int kAbove = 8;

}  // namespace

void ExactSum::add_products(const double* a, const double* b, long n) {
  int r = 0;
  long i = 0;
  add_products_x4(a, b, nullptr, 1, n, r, i);
  if (r > 0) return;
  Batch s(*this);
  for (; i < n; ++i) s.add(a[i] * b[i]);
}

void ExactSum::add_products(const double* a, const double* b, const int* runs, int nruns) {
  if (nruns <= 0) return;
  int r = 0;
  long i = runs[0];
  add_products_x4(a, b, runs, nruns, 0, r, i);
  if (r >= nruns) return;
  Batch s(*this);
  for (;;) {
    for (; i < runs[2 * r + 1]; ++i) s.add(a[i] * b[i]);
    if (++r == nruns) break;
    i = runs[2 * r];
  }
}

inline void ExactSum::bin(std::uint64_t bits) {
  // Normal numbers carry the hidden bit; subnormals (e = 0) share the scale
  // of e = 1.
  const int e = static_cast<int>((bits >> 52) & 0x7ff);
  const int normal = e != 0;
  const auto mag = static_cast<std::int64_t>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                             (static_cast<std::uint64_t>(normal) << 52));
  const int p = e - normal;
  bin_[p] += bits >> 63 ? -mag : mag;
  lo_ = p < lo_ ? p : lo_;
  hi_ = p > hi_ ? p : hi_;
}

#if defined(__x86_64__)

namespace {

bool have_x4() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

/// The sum of four 64-bit lanes less offset, modulo 2^64.
__attribute__((target("avx2"))) std::int64_t lane_sum(__m256i lanes, std::uint64_t offset) {
  alignas(32) std::uint64_t l[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), lanes);
  return static_cast<std::int64_t>(l[0] + l[1] + l[2] + l[3] - offset);
}

/// The lowest window base of the vector path: the scale 2^(1074 - base)
/// that makes a term of the window an integer must be a finite real.
constexpr int kLowBase = 1074 - 1023;

/// The real 2^k for -1022 <= k <= 1024 (2^1024 gives infinity).
inline double pow2(int k) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

}  // namespace

__attribute__((target("avx2,fma"))) void ExactSum::add_products_x4(const double* a,
                                                                   const double* b,
                                                                   const int* runs, int nruns,
                                                                   long n, int& r, long& k) {
  if (!have_x4()) return;
  // M = 1.5 * 2^52: for |v| < 2^51, v + M rounds v to the nearest integer
  // h, and the bits of v + M less those of M are h.
  const double magic = 0x1.8p52;
  const auto magic_bits = std::bit_cast<std::uint64_t>(magic);
  const __m256d vmagic = _mm256_set1_pd(magic);
  const __m256d vabs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d vzero = _mm256_setzero_pd();
  const __m256d v2m64 = _mm256_set1_pd(0x1p-64), vm2p64 = _mm256_set1_pd(-0x1p64);
  const __m256d v2m32 = _mm256_set1_pd(0x1p-32), vm2p32 = _mm256_set1_pd(-0x1p32);
  const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
  auto run_end = [&](int q) -> long { return runs ? runs[2 * q + 1] : n; };
  long end = run_end(r);
  while (r < nruns && base_ >= kLowBase) {
    if (room_ < 4) fold();
    // A term x of the window, p = base .. base + 62, has 2^(base - 1022) <=
    // |x| < 2^(base - 959), and y = x 2^(1074 - base) = m 2^(p - base) is an
    // integer below 2^115.  y = h2 2^64 + h1 2^32 + h0 exactly, |h2| < 2^51,
    // |h1|, |h0| <= 2^31: each rounding step below is exact.
    const __m256d vlo = _mm256_set1_pd(pow2(base_ - 1022));
    const __m256d vhi = _mm256_set1_pd(pow2(base_ - 959));
    const __m256d vscale = _mm256_set1_pd(pow2(1074 - base_));
    const long nvec = room_ / 4;
    // A term below the window while the window held nothing when this
    // pass began goes to the scalar path, which moves the window down to it
    // unless the terms of this pass are in the window now.
    const bool may_move_down = acc_ == 0;
    __m256i s2 = _mm256_setzero_si256(), s1 = s2, s0 = s2;
    long v = 0;
    bool stop = false;  // a term above the window, or not finite, at k
    while (v < nvec) {
      if (k >= end) {
        if (++r == nruns) break;
        k = runs[2 * r];
        end = run_end(r);
        continue;
      }
      __m256d x;
      if (end - k >= 4) {
        x = _mm256_mul_pd(_mm256_loadu_pd(a + k), _mm256_loadu_pd(b + k));
      } else {  // the last terms of a run, zeros in the other lanes
        const __m256i m = _mm256_cmpgt_epi64(_mm256_set1_epi64x(end - k), lane);
        x = _mm256_mul_pd(_mm256_maskload_pd(a + k, m), _mm256_maskload_pd(b + k, m));
      }
      const __m256d ax = _mm256_and_pd(x, vabs);
      const __m256d in =
          _mm256_or_pd(_mm256_and_pd(_mm256_cmp_pd(ax, vlo, _CMP_GE_OQ),
                                     _mm256_cmp_pd(ax, vhi, _CMP_LT_OQ)),
                       _mm256_cmp_pd(x, vzero, _CMP_EQ_OQ));
      const int in_mask = _mm256_movemask_pd(in);
      if (in_mask != 0xf) [[unlikely]] {
        // Nonzero terms below the window go to their bins, and their lanes
        // add nothing here; a term above it (or not a number) stops the
        // loop, and so does one below while the window may move down.
        const int below = _mm256_movemask_pd(_mm256_cmp_pd(ax, vlo, _CMP_LT_OQ)) & ~in_mask;
        if ((below | in_mask) != 0xf || (below != 0 && may_move_down)) {
          stop = true;
          break;
        }
        alignas(32) std::uint64_t bits[4];
        _mm256_store_pd(reinterpret_cast<double*>(bits), x);
        for (int l = 0; l < 4; ++l)
          if (below >> l & 1) bin(bits[l]);
        x = _mm256_and_pd(x, in);
      }
      const __m256d y = _mm256_mul_pd(x, vscale);
      const __m256d t2 = _mm256_fmadd_pd(y, v2m64, vmagic);
      const __m256d y1 = _mm256_fmadd_pd(_mm256_sub_pd(t2, vmagic), vm2p64, y);
      const __m256d t1 = _mm256_fmadd_pd(y1, v2m32, vmagic);
      const __m256d y0 = _mm256_fmadd_pd(_mm256_sub_pd(t1, vmagic), vm2p32, y1);
      const __m256d t0 = _mm256_add_pd(y0, vmagic);
      s2 = _mm256_add_epi64(s2, _mm256_castpd_si256(t2));
      s1 = _mm256_add_epi64(s1, _mm256_castpd_si256(t1));
      s0 = _mm256_add_epi64(s0, _mm256_castpd_si256(t0));
      ++v;
      k += 4;
      if (k > end) k = end;
    }
    // The lanes, less the 4 v offsets M of each part, modulo 2^64: the true
    // parts are below 2^62 in magnitude, so they come out exactly.
    const std::uint64_t offset = 4 * static_cast<std::uint64_t>(v) * magic_bits;
    const __int128 h2 = lane_sum(s2, offset), h1 = lane_sum(s1, offset),
                   h0 = lane_sum(s0, offset);
    acc_ += static_cast<unsigned __int128>(h2 * (static_cast<__int128>(1) << 64) +
                                           h1 * (static_cast<__int128>(1) << 32) + h0);
    room_ -= static_cast<int>(4 * v);
    if (stop) {
      // The four terms at k one by one: one of them moves the window.
      const long last = std::min(k + 4, end);
      for (; k < last; ++k) add(a[k] * b[k]);
    }
  }
}

#else

void ExactSum::add_products_x4(const double*, const double*, const int*, int, long, int&, long&) {}

#endif

void ExactSum::flush_window() {
  if (acc_ == 0) return;
  // The window's integer A (two's complement) is A * 2^(base_ - 1074): its
  // four 32-bit pieces (the top one signed), shifted by base_ mod 32, fall
  // into limbs base_ / 32 + k and the next.
  const auto a = static_cast<__int128>(acc_);
  const int j = base_ >> 5, o = base_ & 31;
  for (int k = 0; k < 3; ++k)
    add_shifted(limb_, j + k, o, static_cast<std::int64_t>((a >> (32 * k)) & 0xffffffff));
  add_shifted(limb_, j + 3, o, static_cast<std::int64_t>(a >> 96));
  acc_ = 0;
  dlo_ = std::min(dlo_, j);
  dhi_ = std::max(dhi_, j + 4);
}

void ExactSum::outside(std::uint64_t bits) {
  const int e = static_cast<int>((bits >> 52) & 0x7ff);
  if (e == 0x7ff) {
    special_ = 1;
    return;
  }
  // A zero adds nothing.
  if ((bits << 1) == 0) return;
  const int normal = e != 0;
  const int p = e - normal;
  if (p >= base_ + window || acc_ == 0) {
    // Above the window, or the window holds nothing: move it to the term.
    const auto mag = static_cast<std::int64_t>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                               (static_cast<std::uint64_t>(normal) << 52));
    const std::int64_t m = bits >> 63 ? -mag : mag;
    flush_window();
    const int b = p - (window - 1 - kAbove);
    base_ = b < 0 ? 0 : b > kTopBase ? kTopBase : b;
    acc_ += static_cast<unsigned __int128>(static_cast<__int128>(m)) << (p - base_);
    return;
  }
  // Below the window: into the bin of its exponent.
  bin(bits);
}

void ExactSum::fold() {
  flush_window();
  // The bins reach the limbs of their exponents and the next two.
  if (lo_ <= hi_) dlo_ = std::min(dlo_, lo_ >> 5), dhi_ = std::max(dhi_, (hi_ >> 5) + 2);
  // Bin p, a signed integer B below 2^63 in magnitude, is B * 2^(p - 1074):
  // its two 32-bit halves (the upper one signed), each shifted by p mod 32,
  // fall into limbs p / 32 + k and the next.
  for (int p = lo_; p <= hi_; ++p) {
    const std::int64_t b = bin_[p];
    if (b == 0) continue;
    bin_[p] = 0;
    const int j = p >> 5, o = p & 31;
    add_shifted(limb_, j, o, b & 0xffffffff);
    add_shifted(limb_, j + 1, o, b >> 32);
  }
  lo_ = nbin;
  hi_ = -1;
  room_ = fold_terms;
  // Carry, so that the limbs never overflow however many folds follow.
  if (dlo_ <= dhi_) carry(dlo_, dhi_);
}

void ExactSum::carry(int from, int to) {
  for (int j = from; j < nlimb - 1; ++j) {
    const std::int64_t c = limb_[j] >> limb_bits;  // floor division by 2^32
    limb_[j] -= c * (std::int64_t{1} << limb_bits);
    limb_[j + 1] += c;
    if (c == 0 && j >= to) break;
  }
  dlo_ = nlimb;
  dhi_ = -1;
}

void ExactSum::normalise() { fold(); }

double ExactSum::value() {
  if (special_) return std::numeric_limits<double>::quiet_NaN();
  normalise();
  std::int64_t l[nlimb];
  for (int j = 0; j < nlimb; ++j) l[j] = limb_[j];
  const bool negative = l[nlimb - 1] < 0;
  if (negative) {
    // The magnitude: negate every limb and carry again.
    for (auto& v : l) v = -v;
    for (int j = 0; j < nlimb - 1; ++j) {
      const std::int64_t c = l[j] >> limb_bits;
      l[j] -= c * (std::int64_t{1} << limb_bits);
      l[j + 1] += c;
    }
  }
  int h = nlimb - 1;
  while (h >= 0 && l[h] == 0) --h;
  if (h < 0) return 0.0;
  // The three highest limbs hold at least 65 significant bits; every lower
  // bit only decides a tie, so it is folded into the lowest bit (sticky).
  auto at = [&](int j) -> unsigned __int128 {
    return j < 0 ? 0 : static_cast<unsigned __int128>(static_cast<std::uint64_t>(l[j]));
  };
  unsigned __int128 top = (at(h) << 64) | (at(h - 1) << 32) | at(h - 2);
  bool sticky = false;
  for (int j = h - 3; j >= 0 && !sticky; --j) sticky = l[j] != 0;
  if (sticky) top |= 1;
  const double v = std::ldexp(static_cast<double>(top), limb_bits * (h - 2) - 1074);
  return negative ? -v : v;
}

namespace {

/// Limbs of each sum in a windowed reduction, and the words that carry
/// them: limbs 3g, 3g + 1 and 3g + 2 (g = 0..4) in words 2g and 2g + 1 of
/// 48 bits each, the top limb, signed, in the last word.
constexpr int kSent = 16;
constexpr int kWords = 11;
constexpr std::int64_t kLow16 = 0xffff;
/// Words of 48 bits (the top one below 2^47 in magnitude) summed over this
/// many processes stay below 2^62.
constexpr int kWindowedRanks = 1 << 14;
/// Sums reduced at once without a heap buffer.
constexpr int kFew = 4;

}  // namespace

bool ExactSum::pack(std::int64_t* out) const {
  if (special_) return false;
  // Limbs below the window must be 0, and those above it the sign extension
  // of the sum (0, or 2^32 - 1 up to a last limb of -1 when it is negative):
  // together they are -2^(32 (top + 1)), carried by the window's top limb.
  const int top = hint_ + kSent - 1;
  for (int j = 0; j < hint_; ++j)
    if (limb_[j] != 0) return false;
  const bool negative = limb_[nlimb - 1] < 0;
  for (int j = top + 1; j < nlimb - 1; ++j)
    if (limb_[j] != (negative ? 0xffffffff : 0)) return false;
  if (top < nlimb - 1 && limb_[nlimb - 1] != (negative ? -1 : 0)) return false;
  const std::int64_t* l = limb_ + hint_;
  std::int64_t last = l[kSent - 1];
  if (negative && top < nlimb - 1) last -= std::int64_t{1} << limb_bits;
  if (last >= (std::int64_t{1} << 47) || last < -(std::int64_t{1} << 47)) return false;
  for (int g = 0; g < 5; ++g) {
    const std::int64_t l0 = l[3 * g], l1 = l[3 * g + 1], l2 = l[3 * g + 2];
    out[2 * g] = l0 | (l1 & kLow16) << limb_bits;
    out[2 * g + 1] = l1 >> 16 | l2 << 16;
  }
  out[kWords - 1] = last;
  return true;
}

void ExactSum::unpack(const std::int64_t* in) {
  // Word 2g has the weight of limb 3g; word 2g + 1, 16 bits above limb
  // 3g + 1, goes in two pieces: its low 16 bits into limb 3g + 1, the rest
  // (signed) into limb 3g + 2.  Every piece fits a 64-bit limb before the
  // carry.
  for (auto& v : limb_) v = 0;
  std::int64_t* l = limb_ + hint_;
  for (int g = 0; g < 5; ++g) {
    l[3 * g] += in[2 * g];
    l[3 * g + 1] += (in[2 * g + 1] & kLow16) << 16;
    l[3 * g + 2] += in[2 * g + 1] >> 16;
  }
  l[kSent - 1] += in[kWords - 1];
  special_ = 0;
  carry(hint_, hint_ + kSent - 1);
}

void ExactSum::set_hint(double total) {
  // The window of the next reduction: the limb of the total's leading bit,
  // two limbs above it (partial sums that cancel) and thirteen below (the
  // smallest terms of a norm).
  if (total == 0 || !std::isfinite(total)) {
    hint_ = -1;
    return;
  }
  const int lead = std::ilogb(total) + 1074;
  const int h = (lead >> 5) - (kSent - 3);
  hint_ = h < 0 ? 0 : h > nlimb - kSent ? nlimb - kSent : h;
}

void ExactSum::set_next_base() {
  // Only a sum above 0 (a norm, say) tells the scale of its largest terms;
  // the window of any other stays.
  next_base_ = -1;
  if (limb_[nlimb - 1] < 0) return;
  int h = nlimb - 1;
  while (h >= 0 && limb_[h] == 0) --h;
  if (h < 0) return;
  // The leading bit, and the exponent of a term of that leading bit.
  const int lead = limb_bits * h + std::bit_width(static_cast<std::uint64_t>(limb_[h])) - 1;
  const int p = std::clamp(lead - 52, 0, nbin - 1);
  const int b = p - (window - 1 - kAbove);
  next_base_ = b < 0 ? 0 : b > kTopBase ? kTopBase : b;
}

void ExactSum::global(ExactSum* const* sums, int n, double* out, MPI_Comm c,
                      std::string_view what) {
  for (int i = 0; i < n; ++i) {
    sums[i]->normalise();
    sums[i]->set_next_base();
  }
  if (nproc > 1) {
    // Each sum's window of limbs in words (when every sum has one, the same
    // on all processes: set from the previous total), then a count of the
    // processes whose limbs did not fit it or whose sums are not numbers.
    // When that count is not 0, or there is no window, all limbs and the
    // flags of sums not a number are reduced.
    bool windowed = nproc <= kWindowedRanks;
    for (int i = 0; i < n; ++i) windowed = windowed && sums[i]->hint_ >= 0;
    const int wsize = n * kWords + 1;
    const int fsize = n * (nlimb + 1);
    std::int64_t few[2 * kFew * (nlimb + 1)];
    std::vector<std::int64_t> many;
    std::int64_t* buf = few;
    if (n > kFew) {
      many.resize(2 * static_cast<std::size_t>(fsize));
      buf = many.data();
    }
    std::int64_t* in = buf;
    std::int64_t* total = buf + fsize;
    if (windowed) {
      std::int64_t misfit = 0;
      for (int i = 0; i < n; ++i)
        if (!sums[i]->pack(in + i * kWords)) misfit = 1;
      in[n * kWords] = misfit;
      check_mpi(MPI_Allreduce(in, total, wsize, MPI_INT64_T, MPI_SUM, c), what);
      windowed = total[n * kWords] == 0;
      if (windowed)
        for (int i = 0; i < n; ++i) sums[i]->unpack(total + i * kWords);
    }
    if (!windowed) {
      for (int i = 0; i < n; ++i) {
        std::int64_t* l = in + i * (nlimb + 1);
        for (int j = 0; j < nlimb; ++j) l[j] = sums[i]->limb_[j];
        l[nlimb] = sums[i]->special_;
      }
      check_mpi(MPI_Allreduce(in, total, fsize, MPI_INT64_T, MPI_SUM, c), what);
      for (int i = 0; i < n; ++i) {
        const std::int64_t* l = total + i * (nlimb + 1);
        for (int j = 0; j < nlimb; ++j) sums[i]->limb_[j] = l[j];
        sums[i]->special_ = l[nlimb] != 0;
        sums[i]->carry(0, nlimb - 1);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    out[i] = sums[i]->value();
    sums[i]->set_hint(out[i]);
  }
}

double ExactSum::global(MPI_Comm c, std::string_view what) {
  ExactSum* self = this;
  double v = 0;
  global(&self, 1, &v, c, what);
  return v;
}

double PlainSum::global(MPI_Comm c, std::string_view what) {
  if (nproc == 1) return s_;
  double out = 0;
  check_mpi(MPI_Allreduce(&s_, &out, 1, MPI_DOUBLE, MPI_SUM, c), what);
  return out;
}

void PlainSum::global(PlainSum* const* sums, int n, double* out, MPI_Comm c,
                      std::string_view what) {
  std::vector<double> in(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) in[i] = sums[i]->s_;
  if (nproc == 1) {
    for (int i = 0; i < n; ++i) out[i] = in[i];
    return;
  }
  check_mpi(MPI_Allreduce(in.data(), out, n, MPI_DOUBLE, MPI_SUM, c), what);
}

double exact_global_sum(double v, std::string_view what) {
  ExactSum s;
  s.add(v);
  return s.global(comm, what);
}

void exact_reduce(ExactSum* sums, int n, double* out, bool all, std::string_view what) {
  const int w = ExactSum::nlimb + 1;
  std::vector<std::int64_t> mine(static_cast<std::size_t>(n) * w), total(mine.size());
  for (int i = 0; i < n; ++i) {
    sums[i].normalise();
    std::int64_t* l = mine.data() + static_cast<std::size_t>(i) * w;
    for (int j = 0; j < ExactSum::nlimb; ++j) l[j] = sums[i].limbs()[j];
    l[w - 1] = sums[i].special() ? 1 : 0;
  }
  if (nproc == 1) {
    total = mine;
  } else if (all) {
    check_mpi(MPI_Allreduce(mine.data(), total.data(), n * w, MPI_INT64_T, MPI_SUM, comm), what);
  } else {
    check_mpi(MPI_Reduce(mine.data(), total.data(), n * w, MPI_INT64_T, MPI_SUM, 0, comm), what);
    if (myrank != 0) return;
  }
  ExactSum acc;
  for (int i = 0; i < n; ++i) {
    const std::int64_t* l = total.data() + static_cast<std::size_t>(i) * w;
    acc.clear();
    acc.add_limbs(l, l[w - 1] != 0);
    out[i] = acc.value();
  }
}

namespace {

void reduce_sums(const double* in, double* out, int n, std::string_view what, bool all) {
  std::vector<ExactSum> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s[i].add(in[i]);
  exact_reduce(s.data(), n, out, all, what);
}

}  // namespace

void exact_global_sums(const double* in, double* out, int n, std::string_view what) {
  reduce_sums(in, out, n, what, true);
}

void exact_reduce_sums(const double* in, double* out, int n, std::string_view what) {
  reduce_sums(in, out, n, what, false);
}

}  // namespace talvex_msgp
