//===-- Hydro/talvex_init/checked_alloc.h - allocation with a message -*- C++ -*-===//
/// \file
/// \brief Allocation of an input-sized array that ends the run with a given
/// message when it cannot be had.
///
/// An allocation fails when the memory is not there or when the array's
/// byte count does not fit in a 4-byte signed integer, as for the state
/// catalogue; the size check keeps a huge count read from an input from
/// reaching the allocator at all.
#pragma once

#include <climits>
#include <new>

#include "Core/farray.h"
#include "Core/talvex_msgp.h"

namespace talvex::setup_detail {

template <class T, int R, class... E>
void alloc_or_abort(FArray<T, R>& a, const char* msg, E... ext) {
  long long bytes = static_cast<long long>(sizeof(T));
  bool too_big = false;
  for (long long n : {static_cast<long long>(ext)...}) {
    if (n < 0) n = 0;
    if (n > 0 && bytes > LLONG_MAX / n) too_big = true;
    bytes *= n;
    if (bytes > INT_MAX) too_big = true;
  }
  if (too_big) talvex_msgp::parallel_abort(msg);
  try {
    a.allocate(ext...);
  } catch (const std::bad_alloc&) {
    talvex_msgp::parallel_abort(msg);
  }
}

}  // namespace talvex::setup_detail
