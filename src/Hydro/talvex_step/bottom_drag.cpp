//===-- Hydro/talvex_step/bottom_drag.cpp - bottom drag of the step -*- C++ -*-===//
/// \file
/// \brief Turns the bottom-friction input into drag coefficients at nodes
/// (cdp) and sides (cd): a Manning law (nchi = -1) or a logarithmic law over
/// the bottom cell (nchi = 1); with nchi = 0 the fixed side drag of set-up
/// stays.  The sediment model may put its own node drag in place.
///
/// Every process computes its ghost nodes and sides itself from the same
/// inputs, so no exchange follows.
#include <algorithm>
#include <cmath>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/glbl/surface.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex {

namespace {

/// The sediment drag in place of the hydrodynamic one at node i.
inline void sediment_override(int i) {
  if (dod2i_mod::idrag < -1) {
    const double c = dod2i_mod::cdsed(i);
    if (std::isnan(c)) talvex_msgp::parallel_abort("DOD2I: NaN for Cd");
    talvex_glbl::cdp(i) = c;
  }
}

}  // namespace

void step_bottom_drag(int it) {
  using namespace talvex_glbl;
  if (nchi != -1 && nchi != 1) return;
  cdp = 0.0;
  cd = 0.0;
  if (nchi == -1) {
    // The exponent is the single-precision 0.333 of the Manning law.
    const double expo = static_cast<double>(0.333f);
    for (int i = 1; i <= npa; ++i) {
      if (idry(i) == 1) continue;
      const double h = std::max(hmin_man, dp(i) + eta2(i));
      cdp(i) = kGrav * rmanning(i) * rmanning(i) / std::pow(h, expo);
      sediment_override(i);
    }
  } else {
    for (int i = 1; i <= npa; ++i) {
      if (idry(i) == 1) continue;
      const double z0 = rough_p(i);
      if (z0 <= 0) {
        cdp(i) = std::abs(z0);  // the input is a drag coefficient
      } else if (kbp(i) >= 1) {  // a node without levels keeps 0
        const double dzb = znl(kbp(i) + 1, i) - znl(kbp(i), i);
        const double b = std::max(dzb, dzb_min);
        if (z0 >= b) talvex_msgp::abort_with("MAIN: dzb_min <= roughness at node", iplg(i), dzb_min, z0);
        const double l = 2.5 * std::log(b / z0);
        cdp(i) = 1 / (l * l);
        if (dzb_decay != 0 && b > dzb) cdp(i) *= std::exp(dzb_decay * (1 - dzb / b));
      }
      sediment_override(i);
    }
    if (it == iths_main + 1 && npa > 0) {
      const auto [mn, mx] = std::minmax_element(cdp.data(), cdp.data() + npa);
      fio::write_list(12, "Cd min/max at 1st step= ", *mn, *mx);
    }
  }
  for (int j = 1; j <= nsa; ++j)
    if (idry_s(j) != 1) cd(j) = (cdp(isidenode(1, j)) + cdp(isidenode(2, j))) / 2;
}

}  // namespace talvex
