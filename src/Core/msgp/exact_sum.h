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
/// - A term is its signed 53-bit significand m times 2^(p - 1074), where p
///   is its exponent field (1 for subnormals and zeros).  Most terms of one
///   sum lie within a few dozen binades of each other, so a window of 63
///   consecutive exponents p = base .. base + 62 is held in one 128-bit
///   integer: such a term adds m * 2^(p - base), exactly, with no memory
///   traffic.  A term above the window (or any term while the window is
///   empty) moves the window up to it, after the window's integer has been
///   folded into the limbs below; a term below the window adds its
///   significand to a 64-bit integer bin of its exponent (one bin per
///   exponent, 2046 bins).  Nothing is rounded, so any order of additions
///   gives the same exact sum.
/// - Every 1024 terms, before the window's integer or a bin could overflow,
///   both are folded into the limbs: one extended fixed-point integer over
///   the whole range of 8-byte reals, from 2^-1074 (the smallest subnormal)
///   to past 2^1024, in limbs of 32 bits held in 64-bit integers, carried
///   so that every limb but the last lies in [0, 2^32).
/// - A Batch holds the window's integer, its base and the term count in
///   locals while one loop adds many terms, and hands them back to its sum
///   when it ends.  A dot product (add_products) goes four terms at a time
///   where the processor has 256-bit vectors: each product in the window,
///   scaled by a power of two to an integer, splits exactly into three
///   parts of weight 2^64, 2^32 and 1, each summed in a 64-bit integer lane.
///   Products below the window go to their bins without leaving the vector
///   loop; only a product above it (or not finite), or below it while the
///   window holds nothing, stops the loop while the window moves.  A dot
///   product over several runs of indices (the nodes a process counts)
///   keeps its lanes from one run to the next.
///
/// The global sum reduces the normalised limbs of every process with an
/// integer sum (exact and associative as long as it does not overflow: each
/// limb is below 2^32 and there are fewer than 2^31 processes), then
/// normalises again and rounds the one exact total to the nearest 8-byte
/// real.  Every process gets the same bits whatever the decomposition.
/// A sum reduced again (a solver's norms, iteration after iteration) sends
/// only the 16 limbs around its last total, three limbs in two words of 48
/// bits (the top limb in a word of its own, signed), with a count of the
/// processes whose limbs do not fit them or whose sum is not a number; when
/// that count is not 0, all limbs follow in a second reduction.  Words of
/// 48 bits summed over at most 2^14 processes stay below 2^62, and the
/// message of two sums (23 words) stays short enough for the shortest
/// protocol of shared-memory transports; on more processes every reduction
/// sends all limbs.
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
  /// The window holds the exponents base .. base + window - 1: a term adds
  /// below 2^(53 + 62), so 1024 of them stay below 2^125.
  static constexpr int window = 63;
  /// Terms added between two folds.
  static constexpr int fold_terms = 1024;

  class Batch;

  ExactSum() {
    for (auto& b : bin_) b = 0;
    clear();
  }

  /// Empties the sum.  The window stays where it is, or moves to where this
  /// process's last reduced sum would have put it: the next sum of the same
  /// kind most likely has terms of the same scale.
  void clear() {
    if (next_base_ >= 0) base_ = next_base_;
    for (int p = lo_; p <= hi_; ++p) bin_[p] = 0;
    for (auto& l : limb_) l = 0;
    acc_ = 0;
    lo_ = nbin;
    hi_ = -1;
    room_ = fold_terms;
    special_ = 0;
    dlo_ = nlimb;
    dhi_ = -1;
  }

  /// Adds x exactly.  A non-finite x makes the sum not a number.
  inline void add(double x);

  /// Adds every term of another sum.
  void add(const ExactSum& o);

  /// Adds the n products a[i] * b[i] (each rounded as the multiplication
  /// rounds it), four at a time where the processor can.
  void add_products(const double* a, const double* b, long n);

  /// The same over the nruns runs of indices runs[2k] .. runs[2k + 1] - 1,
  /// in ascending order, in one pass of the vector loop.
  void add_products(const double* a, const double* b, const int* runs, int nruns);

  /// Folds the window and the bins into the limbs and carries, so that
  /// every limb but the last lies in [0, 2^32); the last holds the sign.
  void normalise();

  /// The sum rounded to the nearest 8-byte real (ties to even); not a
  /// number when a term was not finite.
  double value();

  /// The sum over every process of comm, the same on all of them.  `what`
  /// names the reduction in the abort message of a failed MPI call.
  double global(MPI_Comm comm, std::string_view what);

  /// The sums over every process of comm of n sums at once (one reduction),
  /// into out (n values), the same on all of them.
  static void global(ExactSum* const* sums, int n, double* out, MPI_Comm comm,
                     std::string_view what);

  /// The normalised limbs (call normalise first).
  const std::int64_t* limbs() const { return limb_; }
  bool special() const { return special_ != 0; }
  /// Adds a sum given by its limbs (as limbs() and a reduction of them give).
  void add_limbs(const std::int64_t* l, bool special);

 private:
  /// Adds a term (its bits) that the window does not hold.  The window's
  /// integer must be up to date.
  void outside(std::uint64_t bits);
  /// The limbs hint_ .. hint_ + 15 of a normalised sum into out, in 11
  /// words (the last one signed); false when the sum has bits outside them
  /// or is not a number.
  bool pack(std::int64_t* out) const;
  /// The sum of packed words (as a reduction of pack's gives).
  void unpack(const std::int64_t* in);
  /// Sets the window of the next reduction from this one's total.
  void set_hint(double total);
  /// Adds the products of the runs four at a time, from run r, index k on,
  /// as long as the window allows it; r and k come back where it stopped
  /// (r = nruns when it added them all), the rest is left to the scalar
  /// path.  runs null means the one run 0 .. n - 1.
  void add_products_x4(const double* a, const double* b, const int* runs, int nruns, long n,
                       int& r, long& k);
  /// Adds the nonzero finite term of these bits to the bin of its exponent.
  inline void bin(std::uint64_t bits);
  /// Sets the window base for the next clear from this normalised sum:
  /// its leading bit lands where a term that moves the window lands.
  void set_next_base();
  /// Moves the window's integer into the limbs.
  void flush_window();
  /// Moves the window and the bins touched into the limbs and carries.
  void fold();
  /// Carries limbs from..nlimb - 2 into the next, so that each lies in
  /// [0, 2^32); above `to` it stops at the first limb that carries nothing
  /// (the limbs outside from..to must be carried already).
  void carry(int from, int to);

  std::int64_t bin_[nbin];
  std::int64_t limb_[nlimb];
  unsigned __int128 acc_ = 0;  // the window, two's complement, times 2^(base_ - 1074)
  int base_ = 1023 - 56;       // lowest exponent of the window
  int lo_ = nbin, hi_ = -1;    // bins touched since the last fold
  int room_ = fold_terms;      // terms before the next fold
  int special_ = 0;
  int dlo_ = nlimb, dhi_ = -1;  // limbs written since they were last carried
  int hint_ = -1;  // lowest limb reduced by the next global sum, -1 all of them
  int next_base_ = -1;  // window base for the next clear, -1 none
};

/// Adds the terms of one loop to an ExactSum with the window's integer, its
/// base and the term count held in locals (registers), not in the sum; the
/// sum gets them back when the batch ends.  The sum must not be used
/// directly while one of its batches lives.
class ExactSum::Batch {
 public:
  explicit Batch(ExactSum& s) : s_(s), bias_(s.base_ + 1), room_(s.room_) {}
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() { sync(); }

  inline void add(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    // A normal term of exponent field e is m * 2^(e - 1 - 1074), m its
    // signed significand with the hidden bit: m * 2^d in the window, with
    // d = e - 1 - base.  Zeros, subnormals and non-finite terms fall
    // outside (e = 0 gives d < 0, e = 0x7ff lies above every window).
    const unsigned d = static_cast<unsigned>(static_cast<int>((bits >> 52) & 0x7ff) - bias_);
    if (d < static_cast<unsigned>(window)) [[likely]] {
      const auto mag = static_cast<std::int64_t>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                                 (std::uint64_t{1} << 52));
      const std::int64_t neg = static_cast<std::int64_t>(bits) >> 63;
      const std::int64_t m = (mag ^ neg) - neg;
      // m * 2^d, one widening multiplication (2^d < 2^63).
      acc_ += static_cast<unsigned __int128>(static_cast<__int128>(m) *
                                             (std::int64_t{1} << d));
    } else {
      sync();
      s_.outside(bits);
      bias_ = s_.base_ + 1;
    }
    if (--room_ == 0) [[unlikely]] {
      sync();
      s_.fold();
      room_ = s_.room_;
    }
  }

 private:
  void sync() {
    s_.acc_ += acc_;
    acc_ = 0;
    s_.room_ = room_;
  }

  ExactSum& s_;
  unsigned __int128 acc_ = 0;
  int bias_, room_;  // the window's base + 1, terms before the next fold
};

inline void ExactSum::add(double x) {
  Batch b(*this);
  b.add(x);
}

/// The same interface, summed in floating point in the order of the calls
/// and reduced with MPI_SUM (for comparisons of cost only).
class PlainSum {
 public:
  class Batch {
   public:
    explicit Batch(PlainSum& s) : s_(s), v_(s.s_) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { s_.s_ = v_; }
    inline void add(double x) { v_ += x; }

   private:
    PlainSum& s_;
    double v_;
  };

  void clear() { s_ = 0; }
  inline void add(double x) { s_ += x; }
  double value() const { return s_; }
  double global(MPI_Comm comm, std::string_view what);
  static void global(PlainSum* const* sums, int n, double* out, MPI_Comm comm,
                     std::string_view what);
  void add_products(const double* a, const double* b, long n) {
    double v = s_;
    for (long i = 0; i < n; ++i) v += a[i] * b[i];
    s_ = v;
  }
  void add_products(const double* a, const double* b, const int* runs, int nruns) {
    double v = s_;
    for (int r = 0; r < nruns; ++r)
      for (int i = runs[2 * r]; i < runs[2 * r + 1]; ++i) v += a[i] * b[i];
    s_ = v;
  }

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
