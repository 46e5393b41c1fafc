//===-- Hydro/talvex_finalize.cpp - end of run ------------------*- C++ -*-===//
#include "Hydro/talvex_finalize.h"

#include "Core/fortran_io.h"

namespace talvex {

void talvex_finalize() {
  // The end-of-run files come with the result-file stage; what is open is
  // flushed and closed here so that every log reaches the disk.
  for (int u = 1; u <= 500; ++u)
    if (u != 6 && fio::is_open(u)) fio::close(u);
  fio::flush(6);
}

}  // namespace talvex
