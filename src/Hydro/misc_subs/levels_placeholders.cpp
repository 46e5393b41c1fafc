//===-- Hydro/misc_subs/levels_placeholders.cpp - exchange stand-ins -*- C++ -*-===//
/// \file
/// \brief Weak stand-ins for the ghost exchanges that the wetting and drying
/// and the nodal velocities call, until the exchange family is linked in.
///
/// With one process an exchange has nothing to do, so the stand-ins return;
/// with more they end the run, since ghost values would be left stale.
/// Delete this file once the exchange family provides these routines.
#include "Hydro/misc_subs/levels.h"

#define TALVEX_STANDIN __attribute__((weak))

namespace talvex_msgp {

namespace {
void need_exchange(const char* name) {
  if (nproc > 1) parallel_abort(std::string(name) + ": exchange family not linked");
}
}  // namespace

TALVEX_STANDIN void exchange_p2di(talvex::FArray1<int>&) { need_exchange("exchange_p2di"); }
TALVEX_STANDIN void exchange_s2di(talvex::FArray1<int>&) { need_exchange("exchange_s2di"); }
TALVEX_STANDIN void exchange_p3d_3(talvex::FArray3<double>&) { need_exchange("exchange_p3d_3"); }
TALVEX_STANDIN void exchange_p3d_4(talvex::FArray3<double>&) { need_exchange("exchange_p3d_4"); }
TALVEX_STANDIN void exchange_s3d_4(talvex::FArray3<double>&) { need_exchange("exchange_s3d_4"); }

}  // namespace talvex_msgp
