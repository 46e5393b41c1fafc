//===-- Core/farray.cpp - bounds failures of Fortran-order arrays -*- C++ -*-===//
#include "Core/farray.h"

namespace talvex::detail {

void farray_bounds_fail(int dim, long index, long lo, long hi) {
  std::fprintf(stderr, "talvex: array index %ld of dimension %d outside bounds %ld:%ld\n", index,
               dim, lo, hi);
  std::fflush(stderr);
  std::abort();
}

}  // namespace talvex::detail
