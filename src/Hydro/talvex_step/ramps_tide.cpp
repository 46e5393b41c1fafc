//===-- Hydro/talvex_step/ramps_tide.cpp - ramps, tide, bed deformation -*- C++ -*-===//
/// \file
/// \brief Phase 2 of the step: the ramp factors of the step, the share of
/// the prescribed bed deformation reached, the orientation check of every
/// element held and the equilibrium tidal potential at every node held.
///
/// Everything here depends on the model time and the grid alone, so every
/// process computes its ghost items itself and no exchange follows.
#include <cmath>

#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs/local_grid.h"
#include "Hydro/talvex_step/forcing.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex {

namespace {
constexpr double pi = 3.141592653589793;
constexpr double seconds_per_day = 86400;
}  // namespace

double ramp_function(double t, double days) { return std::tanh(2 * t / seconds_per_day / days); }

double reduce_turns(double a) {
  // Whole turns counted toward zero; trunc keeps the count exact beyond the
  // range of a 4-byte integer.
  return a - 2 * pi * std::trunc(a / (2 * pi));
}

void step_ramps_tide(int it) {
  using namespace talvex_glbl;
  const double t = time_stamp;

  // Ramps: a ramp that is off is exactly 1.
  if (ibc == 0) rampbc = nrampbc != 0 ? ramp_function(t, drampbc) : 1.0;
  rampwind = (nws >= 1 && nrampwind != 0) ? ramp_function(t, drampwind) : 1.0;
  if (if_source == 1) ramp_ss = nramp_ss == 1 ? ramp_function(t, dramp_ss) : 1.0;
  ramp = nramp == 1 ? ramp_function(t, dramp) : 1.0;

  // Bed deformation reached by this step: ibdef equal shares.
  if (bdef2.allocated() && bdef.allocated()) {
    const int nsteps = ibdef < 1 ? 1 : ibdef;
    const int done = it < nsteps ? it : nsteps;
    for (int i = 1; i <= npa; ++i) bdef2(i) = bdef(i) / nsteps * done;
  }

  // Orientation of every element held: the triangle of its side midpoints,
  // in side order, must run counter-clockwise.
  for (int i = 1; i <= nea; ++i) {
    double xm[3], ym[3];
    for (int j = 1; j <= 3; ++j) {
      const int n1 = nxq(1, j, 3), n2 = nxq(2, j, 3);
      xm[j - 1] = (xel(n1, i) + xel(n2, i)) / 2;
      ym[j - 1] = (yel(n1, i) + yel(n2, i)) / 2;
    }
    if (signa(xm[0], xm[1], xm[2], ym[0], ym[1], ym[2]) <= 0)
      talvex_msgp::parallel_abort("STEP: area<=0 (1)");
  }

  // Equilibrium tidal potential.
  for (int i = 1; i <= npa; ++i) tide_pot(i) = 0;
  for (int j = 1; j <= ntip; ++j) {
    const double a = reduce_turns(tfreq(j) * t);
    const double amp = ramp * tamp(j) * tnf(j);
    const int sp = jspc(j);
    for (int i = 1; i <= npa; ++i)
      tide_pot(i) += amp * fun_lat(sp, i) * std::cos(a + sp * xlon(i) + tear(j));
  }
}

}  // namespace talvex
