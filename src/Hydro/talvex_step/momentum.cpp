//===-- Hydro/talvex_step/momentum.cpp - momentum equation at sides -*- C++ -*-===//
/// \file
/// \brief The new horizontal velocities su2, sv2 at every side and level,
/// once the new elevation is known.
///
/// The barotropic gradients (old and new elevation, air pressure, tidal
/// potential) are formed at the wet resident sides from their elements and
/// refreshed on ghost sides.  Then every side the phase computes (every
/// resident side, and the ghost sides that the filter reads or, without the
/// filter, every ghost side: momentum_sides) is solved from this process's
/// own copies of its inputs: a side with one layer in
/// closed form with the modified depth hhat, a side with several layers as
/// a Galerkin linear-element problem in the vertical with implicit vertical
/// viscosity and bottom friction (one tridiagonal system, u and v as its two
/// right-hand sides).  No side depends on another during the solve.
#include "Core/glbl/momentum.h"

#include <algorithm>
#include <vector>

#include "Core/constants.h"
#include "Core/glbl/momentum.h"
#include "Core/glbl/step.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/solver_subs.h"
#include "Hydro/talvex_step/momentum.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr int kNvec = MomentumWorkspace::nvec;

using Column = MomentumWorkspace;

double cap(double x, double m) { return std::max(-m, std::min(m, x)); }

// Closed form of a side with one layer (bs = nvrt - 1).
void solve_single_layer(int s, int bs, int a, int b, double dt, double th) {
  // The depth of mid-step, which the free surface gave the side's flux.
  const double H = (zs(nvrt, s) - zs(bs, s)) * hmid(s);
  if (hhat(s) <= 0 || H <= 0) abort_with("Impossible dry 55:", hhat(s), iplg(a), iplg(b));
  const double uold = su2(nvrt, s), vold = sv2(nvrt, s), f = cori(s);
  const double u =
      hhat(s) / H *
      (dt * (f * vold - grad_pr(1, s) / 1000 + kEarthTideGrav * grad_tide(1, s) + bcc(1, bs, s) +
             (tau(1, a) + tau(1, b)) / 2 / H) +
       sdbt(1, nvrt, s) - kGrav * (1 - th) * dt * grad_eta1(1, s) -
       kGrav * th * dt * grad_eta2(1, s) + dt * d2uv(1, nvrt, s));
  const double v =
      hhat(s) / H *
      (dt * (-f * uold - grad_pr(2, s) / 1000 + kEarthTideGrav * grad_tide(2, s) + bcc(2, bs, s) +
             (tau(2, a) + tau(2, b)) / 2 / H) +
       sdbt(2, nvrt, s) - kGrav * (1 - th) * dt * grad_eta1(2, s) -
       kGrav * th * dt * grad_eta2(2, s) + dt * d2uv(2, nvrt, s));
  const double uc = cap(u, rmaxvel1), vc = cap(v, rmaxvel2);
  for (int k = 1; k <= nvrt; ++k) su2(k, s) = uc, sv2(k, s) = vc;
}

// Galerkin linear elements in the vertical, levels bs+1..nvrt as rows.
void solve_column(int s, int bs, int a, int b, double dt, double th) {
  Column& col = step_workspace().momentum;
  col.size_for(nvrt);
  const double f = cori(s);
  double gb[3];
  for (int c = 1; c <= 2; ++c)
    gb[c] = th * kGrav * grad_eta2(c, s) + (1 - th) * kGrav * grad_eta1(c, s) +
            grad_pr(c, s) / 1000 - kEarthTideGrav * grad_tide(c, s);

  // The side's columns, read through views in the level loops.
  const auto zside = zs.column(s), su = su2.column(s), sv = sv2.column(s);
  const auto fva = dfv.column(a), fvb = dfv.column(b);
  const auto adv = sdbt.column(s), visc = d2uv.column(s);
  for (int k = bs + 1; k <= nvrt; ++k) {
    col.dzz[k] = zside(k) - zside(k - 1);
    if (col.dzz[k] <= 0) parallel_abort("MAIN: dzz=0 in momentum");
    col.dfz[k] = (fva(k) + fvb(k) + fva(k - 1) + fvb(k - 1)) / 4;
  }

  const int n = nvrt - bs;
  for (int k = bs + 1; k <= nvrt; ++k) {
    const int r = k - bs;
    double& lo = col.a[r];
    double& di = col.b[r];
    double& up = col.c[r];
    lo = di = up = 0;
    if (k < nvrt) {
      const double d = col.dzz[k + 1], q = dt * col.dfz[k + 1] / d;
      up = d / 6 - q;
      di += d / 3 + q;
    }
    if (k > bs + 1) {
      const double d = col.dzz[k], q = dt * col.dfz[k] / d;
      lo = d / 6 - q;
      di += d / 3 + q;
    }
    if (k == bs + 1) di += dt * chi(s);

    double R1 = 0, R2 = 0;
    const bool above = k < nvrt, below = k > bs + 1;
    // Pressure gradient of the element above, then below.
    if (above) {
      const double d = col.dzz[k + 1];
      R1 -= gb[1] * dt * d / 2;
      R2 -= gb[2] * dt * d / 2;
    }
    if (below) {
      const double d = col.dzz[k];
      R1 -= gb[1] * dt * d / 2;
      R2 -= gb[2] * dt * d / 2;
    }
    if (k == nvrt) {  // wind stress at the surface
      R1 += dt * (tau(1, a) + tau(1, b)) / 2;
      R2 += dt * (tau(2, a) + tau(2, b)) / 2;
    }
    // Advected velocity, Coriolis and horizontal viscosity.
    auto advection = [&](int kp, double d) {
      R1 += d / 6 *
            (dt * f * (2 * sv(k) + sv(kp)) + (2 * adv(1, k) + adv(1, kp)) +
             dt * (2 * visc(1, k) + visc(1, kp)));
      R2 += d / 6 *
            ((2 * adv(2, k) + adv(2, kp)) - dt * f * (2 * su(k) + su(kp)) +
             dt * (2 * visc(2, k) + visc(2, kp)));
    };
    if (above) advection(k + 1, col.dzz[k + 1]);
    if (below) advection(k - 1, col.dzz[k]);
    if (ibc == 0) {
      auto baroclinic = [&](int kp, double d) {
        R1 += dt * d / 6 * (2 * bcc(1, k, s) + bcc(1, kp, s));
        R2 += dt * d / 6 * (2 * bcc(2, k, s) + bcc(2, kp, s));
      };
      if (above) baroclinic(k + 1, col.dzz[k + 1]);
      if (below) baroclinic(k - 1, col.dzz[k]);
    }
    if (nonhydro == 1) {
      auto nonhydrostatic = [&](int kp, double d) {
        R1 -= dt * d / 6 * (2 * dqnon_dxy(1, k, s) + dqnon_dxy(1, kp, s));
        R2 -= dt * d / 6 * (2 * dqnon_dxy(2, k, s) + dqnon_dxy(2, kp, s));
      };
      if (above) nonhydrostatic(k + 1, col.dzz[k + 1]);
      if (below) nonhydrostatic(k - 1, col.dzz[k]);
    }
    col.R(1, r) = R1;
    col.R(2, r) = R2;
  }

  tridag(nvrt, kNvec, n, 2, &col.a[1], &col.b[1], &col.c[1], col.rhs.data(), col.sol.data(),
         &col.gam[1]);
  for (int k = bs + 1; k <= nvrt; ++k) {
    su(k) = cap(col.S(1, k - bs), rmaxvel1);
    sv(k) = cap(col.S(2, k - bs), rmaxvel2);
  }
}

}  // namespace

const std::vector<unsigned char>& momentum_sides() {
  // Rebuilt at every call from the grid of the moment: a pass over the
  // resident sides, small beside the solve of their columns.
  std::vector<unsigned char>& computed = step_workspace().momentum.computed;
  talvex_msgp::keep_or_allocate(computed, "STEP: momentum work allocation failure", nsa + 1);
  const bool filter = ishapiro != 0;
  std::fill(computed.begin(), computed.end(), static_cast<unsigned char>(!filter));
  if (filter) {
    for (int s = 1; s <= ns; ++s) {
      computed[s] = 1;
      if (isdel(2, s) == 0) continue;
      for (int q = 1; q <= 4; ++q) computed[isidenei2(q, s)] = 1;
    }
  }
  computed[0] = 0;
  return computed;
}

void pack_velocities(FArray3<double>& buf) {
  for (int s = 1; s <= nsa; ++s) {
    const auto u = su2.column(s);
    const auto v = sv2.column(s);
    const auto b = buf.column(s);
    for (int k = 1; k <= nvrt; ++k) b(1, k) = u(k), b(2, k) = v(k);
  }
}

void unpack_velocities(const FArray3<double>& buf) {
  for (int s = 1; s <= nsa; ++s) {
    const auto u = su2.column(s);
    const auto v = sv2.column(s);
    const auto b = buf.column(s);
    for (int k = 1; k <= nvrt; ++k) u(k) = b(1, k), v(k) = b(2, k);
  }
}

void momentum_side_gradients() {
  for (auto* g : {&grad_eta1, &grad_eta2, &grad_pr, &grad_tide})
    if (!g->allocated() || g->size(2) != nsa)
      talvex_msgp::allocate_or_abort(*g, "MAIN: fail to allocate swild99", 2, nsa);
  grad_eta1 = 0.0;
  grad_eta2 = 0.0;
  grad_pr = 0.0;
  grad_tide = 0.0;

  for (int s = 1; s <= ns; ++s) {
    if (idry_s(s) == 1) continue;
    int n1 = 0, n2 = 0, nt = 0;
    for (int m = 1; m <= 2; ++m) {
      const int e = isdel(m, s);
      if (e == 0) continue;
      const int nn = i34(e);
      bool deep = true;
      for (int j = 1; j <= nn; ++j) {
        const int nd = elnode(j, e);
        if (eta2(nd) + dp(nd) <= h0) deep = false;
      }
      if (deep) {
        ++n2;
        for (int j = 1; j <= nn; ++j)
          for (int c = 1; c <= 2; ++c) grad_eta2(c, s) += eta2(elnode(j, e)) * dldxy(j, c, e);
      }
      if (idry_e(e) == 0) {
        ++n1;
        for (int j = 1; j <= nn; ++j) {
          const int nd = elnode(j, e);
          for (int c = 1; c <= 2; ++c) {
            grad_eta1(c, s) += eta1(nd) * dldxy(j, c, e);
            grad_pr(c, s) += dldxy(j, c, e) * pr(nd);
          }
        }
        if (dpe(e) >= tip_dp) {
          ++nt;
          for (int j = 1; j <= nn; ++j)
            for (int c = 1; c <= 2; ++c)
              grad_tide(c, s) += dldxy(j, c, e) * tide_pot(elnode(j, e));
        }
      }
    }
    for (int c = 1; c <= 2; ++c) {
      if (n1 != 0) grad_eta1(c, s) /= n1, grad_pr(c, s) /= n1;
      if (nt != 0) grad_tide(c, s) /= nt;
      if (n2 != 0) grad_eta2(c, s) /= n2;
    }
  }

  // One exchange of all eight components (row 9 unused).
  FArray2<double> swild99;
  talvex_msgp::allocate_or_abort(swild99, "MAIN: fail to allocate swild99", 9, nsa);
  for (int s = 1; s <= nsa; ++s) {
    swild99(1, s) = grad_eta1(1, s), swild99(2, s) = grad_eta1(2, s);
    swild99(3, s) = grad_eta2(1, s), swild99(4, s) = grad_eta2(2, s);
    swild99(5, s) = grad_pr(1, s), swild99(6, s) = grad_pr(2, s);
    swild99(7, s) = grad_tide(1, s), swild99(8, s) = grad_tide(2, s);
    swild99(9, s) = 0;
  }
  talvex_msgp::exchange_s2d_9(swild99);
  for (int s = 1; s <= nsa; ++s) {
    grad_eta1(1, s) = swild99(1, s), grad_eta1(2, s) = swild99(2, s);
    grad_eta2(1, s) = swild99(3, s), grad_eta2(2, s) = swild99(4, s);
    grad_pr(1, s) = swild99(5, s), grad_pr(2, s) = swild99(6, s);
    grad_tide(1, s) = swild99(7, s), grad_tide(2, s) = swild99(8, s);
  }
}

void step_momentum(int /*it*/) {
  momentum_side_gradients();

  if (!swild98.allocated() || swild98.size(2) != nvrt || swild98.size(3) != nsa)
    talvex_msgp::allocate_or_abort(swild98, "MAIN: fail to allocate swild98", 2, nvrt, nsa);
  pack_velocities(swild98);

  const double dt_ = dt, th = thetai;
  const std::vector<unsigned char>& computed = momentum_sides();
  for (int s = 1; s <= nsa; ++s) {
    if (!computed[s]) continue;
    if (!side_has_levels(s)) {
      for (int k = 1; k <= nvrt; ++k) su2(k, s) = sv2(k, s) = 0;
      continue;
    }
    const int a = isidenode(1, s), b = isidenode(2, s), bs = kbs(s);
    const bool single = bs + 1 >= nvrt;
    if (single)
      solve_single_layer(s, bs, a, b, dt_, th);
    else
      solve_column(s, bs, a, b, dt_, th);

    // The bed level: moving bed, free slip or no slip.
    if (imm == 2) {
      double dep = 0, bdvel[3] = {0, 0, 0};
      update_bdef(time_stamp, xcj(s), ycj(s), dep, bdvel);
      su2(bs, s) = bdvel[0];
      sv2(bs, s) = bdvel[1];
    } else if (cd(s) == 0) {
      su2(bs, s) = su2(bs + 1, s);
      sv2(bs, s) = sv2(bs + 1, s);
    } else if (!single) {
      su2(bs, s) = sv2(bs, s) = 0;
    }
    for (int k = 1; k < bs; ++k) su2(k, s) = sv2(k, s) = 0;
  }
}

}  // namespace talvex
