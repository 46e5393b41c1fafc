//===-- Core/allocation.h - allocation that ends the run on failure -*- C++ -*-===//
/// \file
/// \brief The one way the model allocates an array whose failure ends the
/// run: state, set-up tables and the work buffers of the phases.
///
/// An allocation fails when the memory is not there.  The arrays of the
/// model state and the set-up arrays sized by a count read from an input
/// also fail when their byte count does not fit in a 4-byte signed integer
/// (allocate_fitting_or_abort); the size check keeps a huge count from
/// reaching the allocator at all.  The work buffers of the phases are not
/// held to that rule: on a large grid a buffer with a tracer or side extent
/// can exceed every state array and still be had.  A failure ends the run
/// on every process with the caller's message (the routine's
/// "... allocation failure" text).
///
/// Extents are counts n (bounds 1..n) or Range{lo, hi}; an extent below
/// zero, as an upper bound below the lower one, counts as empty.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Core/farray.h"

namespace talvex_msgp {

[[noreturn]] void parallel_abort(std::string_view string);

namespace detail {
inline long long extent_count(talvex::Range r) { return std::max<long long>(0, r.hi - r.lo + 1); }
template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
long long extent_count(I n) {
  return std::max<long long>(0, static_cast<long long>(n));
}
inline long lower_bound_of(talvex::Range r) { return r.lo; }
template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
long lower_bound_of(I) {
  return 1;
}
}  // namespace detail

/// True when values of `value_bytes` bytes with these extents make a byte
/// count that fits in a 4-byte signed integer.
template <class... E>
bool allocation_fits(std::size_t value_bytes, E... ext) {
  long long bytes = static_cast<long long>(value_bytes);
  for (long long n : {detail::extent_count(ext)...}) {
    if (n > 0 && bytes > LLONG_MAX / n) return false;
    bytes *= n;
    if (bytes > INT_MAX) return false;
  }
  return true;
}

/// Allocates `a` afresh with the given extents, values zero; a std::vector
/// takes one extent, its length.  Failure ends the run with `message`.
template <class T, int R, class... E>
void allocate_or_abort(talvex::FArray<T, R>& a, std::string_view message, E... ext) {
  try {
    a.allocate(ext...);
  } catch (const std::bad_alloc&) {
    parallel_abort(message);
  }
}
template <class T, class N>
void allocate_or_abort(std::vector<T>& v, std::string_view message, N n) {
  try {
    v.assign(static_cast<std::size_t>(detail::extent_count(n)), T{});
  } catch (const std::bad_alloc&) {
    parallel_abort(message);
  }
}

/// As allocate_or_abort, and an array whose byte count does not fit in a
/// 4-byte signed integer ends the run with `message` before any allocation.
template <class T, int R, class... E>
void allocate_fitting_or_abort(talvex::FArray<T, R>& a, std::string_view message, E... ext) {
  if (!allocation_fits(sizeof(T), ext...)) parallel_abort(message);
  allocate_or_abort(a, message, ext...);
}

/// A work buffer kept from call to call: `a` and its values stay as they
/// are when it already has exactly these bounds, else it is allocated as
/// by allocate_or_abort.  A std::vector is kept when it holds at least n
/// values and otherwise lengthened (its values kept, the new ones zero).
template <class T, int R, class... E>
void keep_or_allocate(talvex::FArray<T, R>& a, std::string_view message, E... ext) {
  static_assert(sizeof...(E) == R, "one extent per dimension");
  if (a.allocated()) {
    const long n[] = {static_cast<long>(detail::extent_count(ext))...};
    const long lo[] = {detail::lower_bound_of(ext)...};
    bool same = true;
    for (int d = 1; d <= R && same; ++d)
      same = a.size(d) == n[d - 1] && (n[d - 1] == 0 || a.lbound(d) == lo[d - 1]);
    if (same) return;
  }
  allocate_or_abort(a, message, ext...);
}
template <class T, class N>
void keep_or_allocate(std::vector<T>& v, std::string_view message, N n) {
  const auto want = static_cast<std::size_t>(detail::extent_count(n));
  if (v.size() >= want) return;
  try {
    v.resize(want);
  } catch (const std::bad_alloc&) {
    parallel_abort(message);
  }
}

}  // namespace talvex_msgp
