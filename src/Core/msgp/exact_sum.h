//===-- Core/msgp/exact_sum.h - order-invariant global sums ---*- C++ -*-===//
/// \file
/// \brief Sums of 8-byte reals that do not depend on the order of their
/// terms, nor on how the terms are spread over the processes.
///
/// A sum of reals in floating point depends on the order of its additions,
/// so a sum over the nodes of a subdomain, reduced over the processes, moves
/// in its last bits when the decomposition changes, and so does the run.
/// ExactSum keeps the sum exactly, as integers:
///
/// - Adding a term adds its signed 53-bit significand to a 64-bit integer
///   bin of its exponent (one bin per exponent, 2046 bins).  Nothing is
///   rounded, so any order of additions gives the same bins.  Every 1024
///   terms, before a bin could overflow, the bins touched (their range is
///   kept) are folded into the limbs below.
/// - Normalising folds the bins into one extended fixed-point integer over
///   the whole range of 8-byte reals, from 2^-1074 (the smallest subnormal)
///   to past 2^1024, in limbs of 32 bits held in 64-bit integers, carried so
///   that every limb but the last lies in [0, 2^32).
///
/// The global sum reduces the normalised limbs of every process with an
/// integer sum (exact and associative as long as it does not overflow: each
/// limb is below 2^32 and there are fewer than 2^31 processes), then
/// normalises again and rounds the one exact total to the nearest 8-byte
/// real.  Every process gets the same bits whatever the decomposition.
///
/// PlainSum has the same interface and adds in floating point; the solvers
/// take either, so that a benchmark can compare their cost.
#pragma once

#include <mpi.h>

#include <bit>
#include <cstdint>
#include <string_view>

namespace talvex_msgp {

class ExactSum {
 public:
  static constexpr int limb_bits = 32;
  /// Limb 0 holds 2^-1074 .. 2^-1043; 68 limbs reach 2^1102, which leaves
  /// 78 bits of headroom above the largest finite real.
  static constexpr int nlimb = 68;
  /// Bin p holds significands of lowest bit 2^(p - 1074).
  static constexpr int nbin = 2046;

  ExactSum() {
    for (auto& b : bin_) b = 0;
    clear();
  }

  /// Empties the sum.
  void clear() {
    for (int p = lo_; p <= hi_; ++p) bin_[p] = 0;
    for (auto& l : limb_) l = 0;
    lo_ = nbin;
    hi_ = -1;
    room_ = 1024;
    special_ = 0;
  }

  /// Adds x exactly.  A non-finite x makes the sum not a number.
  inline void add(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int e = static_cast<int>((bits >> 52) & 0x7ff);
    if (e == 0x7ff) {
      special_ = 1;
      return;
    }
    // Normal numbers carry the hidden bit; zeros and subnormals (e = 0)
    // share the scale of e = 1 (a zero adds nothing).  No branch on the
    // kind or the sign of the term.
    const int normal = e != 0;
    const auto m = static_cast<std::int64_t>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                             (static_cast<std::uint64_t>(normal) << 52));
    const std::int64_t mask = -static_cast<std::int64_t>(bits >> 63);
    const int p = e - normal;
    bin_[p] += (m ^ mask) - mask;
    lo_ = p < lo_ ? p : lo_;
    hi_ = p > hi_ ? p : hi_;
    // 2^10 significands below 2^53 fit a bin: fold the bins into the limbs
    // before the next could overflow.
    if (--room_ == 0) fold();
  }

  /// Adds every term of another sum.
  void add(const ExactSum& o);

  /// Folds the bins into the limbs and carries, so that every limb but the
  /// last lies in [0, 2^32); the last holds the sign.
  void normalise();

  /// The sum rounded to the nearest 8-byte real (ties to even); not a
  /// number when a term was not finite.
  double value();

  /// The sum over every process of comm, the same on all of them.  `what`
  /// names the reduction in the abort message of a failed MPI call.
  double global(MPI_Comm comm, std::string_view what);

  /// The normalised limbs (call normalise first).
  const std::int64_t* limbs() const { return limb_; }
  bool special() const { return special_ != 0; }
  /// Adds a sum given by its limbs (as limbs() and a reduction of them give).
  void add_limbs(const std::int64_t* l, bool special);

 private:
  /// Moves the bins touched into the limbs and carries.
  void fold();

  std::int64_t bin_[nbin];
  std::int64_t limb_[nlimb];
  int lo_ = nbin, hi_ = -1;  // bins touched since the last fold
  int room_ = 1024;          // terms the bins take before the next fold
  int special_ = 0;
};

/// The same interface, summed in floating point in the order of the calls
/// and reduced with MPI_SUM (for comparisons of cost only).
class PlainSum {
 public:
  void clear() { s_ = 0; }
  inline void add(double x) { s_ += x; }
  double value() const { return s_; }
  double global(MPI_Comm comm, std::string_view what);

 private:
  double s_ = 0;
};

/// Reduces n exact sums of every process, term by term, into out (n
/// values): to every process when `all`, else to rank 0 only.
void exact_reduce(ExactSum* sums, int n, double* out, bool all, std::string_view what);
/// The order-invariant global sum of one value per process.
double exact_global_sum(double v, std::string_view what);
/// Element-wise order-invariant global sums of n values per process, into
/// out (n values, may alias in).
void exact_global_sums(const double* in, double* out, int n, std::string_view what);
/// The same, reduced to rank 0 only (out is written on rank 0).
void exact_reduce_sums(const double* in, double* out, int n, std::string_view what);

/// True when the solvers sum in floating point instead (set from the
/// environment variable TALVEX_PLAIN_SUMS=1 at start-up; for benchmarks that
/// compare the cost of the two, never for production runs).
inline bool plain_sums = false;

}  // namespace talvex_msgp
