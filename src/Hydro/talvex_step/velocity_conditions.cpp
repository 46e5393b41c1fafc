//===-- Hydro/talvex_step/velocity_conditions.cpp - side velocity conditions -*- C++ -*-===//
/// \file
/// \brief After the momentum solve: the velocity conditions of every wet
/// side (open boundaries by their flow type, normal flow through one without
/// a flow type, free or no slip on land, the nudge of hydraulic-structure
/// sides toward their block's velocity), then
/// the optional Shapiro filter of the interior sides and its ghost refresh.
///
/// The conditions read only the side's own inputs, which every process holds
/// alike for its ghost sides too, so they need no exchange; they are set on
/// the sides the momentum solve computed (momentum_sides).  The filter is
/// computed on resident sides and refreshes the ghosts afterwards.
#include <algorithm>
#include <cmath>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/glbl/momentum.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/talvex_step/momentum.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;

namespace {


bool structures_on() { return ihydraulics != 0 && hydraulic_structures::nhtblocks >= 1; }

}  // namespace

void side_velocity_conditions(int s) {
  const int a = isidenode(1, s), b = isidenode(2, s), bs = kbs(s);
  const double nx = snx(s), ny = sny(s);

  if (isbs(s) >= 1 && ifltype(isbs(s)) != 0) {
    const int q = isbs(s);
    const int type = ifltype(q);
    if (type == -2) {
      // Stage-discharge: the flow per unit width is F * eta, F a polynomial
      // of the elevation before this step's solve.
      const double es = (eta1(a) + eta1(b)) / 2;
      const double c1 = disch_coef(1, q), c2 = disch_coef(2, q), c3 = disch_coef(3, q),
                   c4 = disch_coef(4, q);
      const double F = (c1 + c2 * es + c3 * es * es + c4 * es * es * es) / clen(q);
      const double eta = (eta2(a) + eta2(b)) / 2;
      const double H = eta + dps(s);
      if (H <= 0) abort_with("Discharge bc depth<=0:", isbs(s), H);
      const double un = F * eta / H;
      for (int k = bs; k <= nvrt; ++k) su2(k, s) = un * nx, sv2(k, s) = un * ny;
    } else {
      for (int k = bs; k <= nvrt; ++k) {
        if (uth(k, s) < -98 || vth(k, s) < -98)
          abort_with("Wrong vel. input:", uth(k, s), vth(k, s), a, b);
        if (type == -1) {
          if (eta_mean(a) < -98 || eta_mean(b) < -98)
            abort_with("Flather bnd elevation not assigned:", isbs(s));
          if (dps(s) <= 0) abort_with("Flather bnd has negative depth:", isbs(s), dps(s));
          const double un =
              std::sqrt(kGrav / dps(s)) * (eta2(a) + eta2(b) - eta_mean(a) - eta_mean(b)) / 2 +
              nx * uth(k, s) + ny * vth(k, s);
          su2(k, s) = un * nx;
          sv2(k, s) = un * ny;
        } else if (type == -4 || type == -5) {
          const double u = su2(k, s), v = sv2(k, s);
          const double r = nx * u + ny * v <= 0 ? vobc1(q) : vobc2(q);  // inflow : outflow
          su2(k, s) = (1 - r) * u + r * uth(k, s);
          sv2(k, s) = (1 - r) * v + r * vth(k, s);
        } else {
          su2(k, s) = uth(k, s);
          sv2(k, s) = vth(k, s);
        }
      }
    }
  }

  if (isbs(s) >= 1 && ifltype(isbs(s)) == 0) {
    // A boundary that prescribes the elevation only: the flow crosses it
    // along its normal, as where a normal speed is prescribed.  Its
    // tangential velocity has nothing to hold it: the prescribed elevation
    // has no slope along the boundary to balance the Coriolis force on the
    // normal flow, and the momentum advection carries it along the
    // boundary into the corners, where it grows into a jet that the finer
    // the grid the faster it runs.
    for (int k = bs; k <= nvrt; ++k) {
      const double un = nx * su2(k, s) + ny * sv2(k, s);
      su2(k, s) = un * nx;
      sv2(k, s) = un * ny;
    }
  }

  if (isbs(s) == -1) {
    for (int k = bs; k <= nvrt; ++k) {
      if (islip != 0) {
        su2(k, s) = sv2(k, s) = 0;
      } else {  // free slip: only the component along the side remains
        const double t = nx * sv2(k, s) - ny * su2(k, s);
        su2(k, s) = -ny * t;
        sv2(k, s) = nx * t;
      }
    }
  }

  if (structures_on() && isblock_sd(1, s) > 0) {
    const int m = static_cast<int>(isblock_sd(1, s));
    const double bn = block_nudge;
    if (isblock_sd(2, s) > 0) {  // a face of the block
      const int f = static_cast<int>(isblock_sd(2, s));
      double dot = 0;
      for (int i = 1; i <= 3; ++i) dot += dir_block(i, m) * sframe(i, 1, s);
      const double sigma = std::signbit(dot) ? -1.0 : 1.0;
      const double w = bn * sigma * vnth_block(f, m);
      for (int k = bs; k <= nvrt; ++k) {
        su2(k, s) = w * nx + (1 - bn) * swild98(1, k, s);
        sv2(k, s) = w * ny + (1 - bn) * swild98(2, k, s);
      }
    } else {  // a side crossing the block
      const double w = vnth_block(1, m);
      for (int k = bs; k <= nvrt; ++k) {
        su2(k, s) = (1 - bn) * swild98(1, k, s) + bn * w * dir_block(1, m);
        sv2(k, s) = (1 - bn) * swild98(2, k, s) + bn * w * dir_block(2, m);
      }
    }
  }
}

void shapiro_filter() {
  // bcc holds the filtered values of the filtered sides' levels only, each
  // written below before it is read back; the baroclinic phase of the next
  // step sets the whole array again before the momentum reads it.
  const bool blocks = structures_on();
  auto filtered = [&](int s) {
    return isdel(2, s) != 0 && side_has_levels(s) && !(blocks && isblock_sd(1, s) != 0);
  };
  for (int s = 1; s <= ns; ++s) {
    if (!filtered(s)) continue;
    const double w = shapiro(s) * 0.25;
    // The neighbours' columns and the lowest level each gives (a dry one
    // gives the same level).
    FSlice<const double, 1> ut[4], vt[4];
    int kt0[4];
    for (int m = 0; m < 4; ++m) {
      const int t = isidenei2(m + 1, s);
      ut[m] = su2.column(t), vt[m] = sv2.column(t);
      kt0[m] = idry_s(t) == 1 ? 1 : kbs(t) + 1;
    }
    const auto u = su2.column(s);
    const auto v = sv2.column(s);
    const auto out = bcc.column(s);
    for (int k = kbs(s) + 1; k <= nvrt; ++k) {
      double su = 0, sv = 0;
      for (int m = 0; m < 4; ++m) {
        const int kt = std::max(k, kt0[m]);
        su += ut[m](kt);
        sv += vt[m](kt);
      }
      out(1, k) = u(k) + w * (su - 4 * u(k));
      out(2, k) = v(k) + w * (sv - 4 * v(k));
    }
  }
  for (int s = 1; s <= ns; ++s) {
    if (!filtered(s)) continue;
    const int bs = kbs(s);
    for (int k = bs + 1; k <= nvrt; ++k) su2(k, s) = bcc(1, k, s), sv2(k, s) = bcc(2, k, s);
    if (bs == nvrt - 1) su2(bs, s) = su2(nvrt, s), sv2(bs, s) = sv2(nvrt, s);
    for (int k = 1; k < bs; ++k) su2(k, s) = sv2(k, s) = 0;
  }

  if (!swild98.allocated() || swild98.size(2) != nvrt || swild98.size(3) != nsa)
    talvex_msgp::allocate_or_abort(swild98, "MAIN: fail to allocate swild98", 2, nvrt, nsa);
  pack_velocities(swild98);
  talvex_msgp::exchange_s3d_2(swild98);
  unpack_velocities(swild98);
}

void step_velocity_conditions(int /*it*/) {
  const std::vector<unsigned char>& computed = momentum_sides();
  for (int s = 1; s <= nsa; ++s)
    if (computed[s] && side_has_levels(s)) side_velocity_conditions(s);
  if (ishapiro != 0) shapiro_filter();
  if (talvex_msgp::myrank == 0) fio::write(16, "(a)", "done solving momentum eq...");
}

}  // namespace talvex
