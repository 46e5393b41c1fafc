//===-- Hydro/talvex_step/horizontal_viscosity.cpp - viscosity term at sides -*- C++ -*-===//
/// \file
/// \brief The horizontal viscosity term d2uv of the momentum equation at
/// every side and level from the side velocities of the previous step: a
/// discrete Laplacian (ihorcon = 1) or bi-Laplacian (ihorcon = 2) of
/// (su2, sv2), times the dimensionless coefficient hvis_coef0 over the time
/// step; 0 with ihorcon = 0.
///
/// The Laplacian at a side sums the values of the other two sides of each
/// of its wet elements, taken at the side's own level heights, minus as
/// many times its own value.  It is computed at resident sides and refreshed
/// at the ghosts, which the second pass of the bi-Laplacian reads.
#include <new>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

using talvex_msgp::parallel_abort;

using talvex_msgp::keep_or_allocate;
constexpr const char* kSwild98 = "MAIN: fail to allocate swild98 (3)";

/// Undivided Laplacian L of the side field f(1:2, nvrt, nsa) at every wet
/// resident side that is no structure side, levels kbs+1..nvrt, into
/// lap (entries elsewhere are left alone).  `no_side` is the message of a
/// side that its element does not list.
void side_laplacian(const FArray3<double>& f, FArray3<double>& lap, const char* no_side) {
  using namespace talvex_glbl;
  const bool structures = ihydraulics != 0 && hydraulic_structures::nhtblocks >= 1;
  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) == 1) continue;
    if (structures && isblock_sd(1, j) != 0) continue;
    const int kb = kbs(j);
    const auto out = lap.column(j);  // out(m, k) = lap(m, k, j)
    for (int k = kb + 1; k <= nvrt; ++k) out(1, k) = out(2, k) = 0;
    int count = 0;
    for (int m = 1; m <= 2; ++m) {
      const int ie = isdel(m, j);
      if (ie < 1 || idry_e(ie) != 0) continue;
      const int l = lindex_s(j, ie);
      if (l == 0) parallel_abort(no_side);
      for (int q = 1; q <= 2; ++q) {
        const int s = elside(nxq(q, l, i34(ie)), ie);
        for (int k = kb + 1; k <= nvrt; ++k) {
          double val[2];
          int ibelow;
          vinter(2, nvrt, 2, zs(k, j), kbs(s), nvrt, k, &zs(1, s), &f(1, 1, s), val, ibelow);
          out(1, k) += val[0];
          out(2, k) += val[1];
        }
      }
      count += 2;
    }
    for (int k = kb + 1; k <= nvrt; ++k) {
      out(1, k) -= count * f(1, k, j);
      out(2, k) -= count * f(2, k, j);
    }
  }
}

}  // namespace

void step_horizontal_viscosity(int) {
  using namespace talvex_glbl;
  ViscosityWorkspace& w = step_workspace().viscosity;
  FArray3<double>&uv = w.uv, &swild98 = w.swild98, &lap2 = w.lap2;
  d2uv = 0.0;
  if (ihorcon != 0) {
    keep_or_allocate(swild98, kSwild98, 2, nvrt, nsa);
    keep_or_allocate(uv, kSwild98, 2, nvrt, nsa);
    swild98 = 0.0, uv = 0.0;
    for (int j = 1; j <= nsa; ++j)
      for (int k = 1; k <= nvrt; ++k) {
        uv(1, k, j) = su2(k, j);
        uv(2, k, j) = sv2(k, j);
      }
    side_laplacian(uv, swild98, "STEP: Cannot find a side");
    const double f = hvis_coef0 / dt;
    for (int j = 1; j <= ns; ++j)
      for (int k = 1; k <= nvrt; ++k)
        for (int m = 1; m <= 2; ++m) d2uv(m, k, j) = f * swild98(m, k, j);
    talvex_msgp::exchange_s3d_2(d2uv);
    talvex_msgp::exchange_s3d_2(swild98);
    if (ihorcon == 2) {
      d2uv = 0.0;
      keep_or_allocate(lap2, kSwild98, 2, nvrt, nsa);
      lap2 = 0.0;
      side_laplacian(swild98, lap2, "STEP: Cannot find a side(2)");
      for (int j = 1; j <= ns; ++j)
        for (int k = 1; k <= nvrt; ++k)
          for (int m = 1; m <= 2; ++m) d2uv(m, k, j) = -f * lap2(m, k, j);
      talvex_msgp::exchange_s3d_2(d2uv);
    }
  }
  if (talvex_msgp::myrank == 0) fio::write_list(16, "done horizontal viscosity... ");
}

}  // namespace talvex
