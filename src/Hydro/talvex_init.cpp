//===-- Hydro/talvex_init.cpp - set-up of a run -----------------*- C++ -*-===//
#include "Hydro/talvex_init.h"

namespace talvex {

void talvex_init(int& iths, int& ntime) {
  iths = 0;
  ntime = 0;
}

}  // namespace talvex
