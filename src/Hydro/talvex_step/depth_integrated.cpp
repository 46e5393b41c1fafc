//===-- Hydro/talvex_step/depth_integrated.cpp - first preparation -*- C++ -*-===//
/// \file
/// \brief The elevations imposed at open-boundary nodes (the fixed values of
/// the elevation solve) and, per side, the bottom-friction factor chi, the
/// modified depth hhat and the depth-integrated velocity huv of the
/// previous level, which the explicit terms, the free-surface equation and
/// the momentum equation of the step read.
///
/// A single-layer side carries its water with the total depth of mid-step,
/// H + dt/2 dH/dt, where dH/dt comes from the divergence of the
/// depth-integrated velocities at the start of the step.  With the depth of
/// the start, the flux H u of the continuity equation lags half a step; that
/// error does not shrink with the grid spacing, and in a basin it feeds the
/// basin's own oscillations step after step.  Where the flow is fast against
/// its wave speed the mid-step surface of that depth is taken from upstream
/// (side_surfaces), which keeps shallow, fast water near a front stable.
///
/// Every process computes its ghost nodes and sides itself (the boundary
/// records are read by every process alike); only the mid-step elevations
/// of the nodes are exchanged.
#include <algorithm>
#include <cmath>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/glbl/surface.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_step/forcing.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/surface.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

void elevation_boundary_values(double time, double r) {
  using namespace talvex_glbl;
  etabnd = -9999.0;
  for (int k = 1; k <= nope_global; ++k) {
    const int type = iettype(k);
    for (int j = 1; j <= nond_global(k); ++j) {
      const int ip = held_node(iond_global(k, j));
      if (ip == 0) continue;
      const double c = nramp_elev == 1 ? etaic(ip) : 0.0;
      double tide = 0;
      if (type == 3 || type == 5) {
        tide = (1 - r) * c;
        for (int n = 1; n <= nbfr; ++n) {
          // Whole turns are taken off before the cosine, so the phase does
          // not depend on how large amig * t has grown.
          const double arg = reduce_turns(amig(n) * time);
          tide += r * ff(n) * emo(k, j, n) * std::cos(arg + face(n) - efa(k, j, n));
        }
      }
      bool set = true;
      switch (type) {
        case 1:
        case 2: etabnd(ip) = r * eth(1, k) + (1 - r) * c; break;
        case 3: etabnd(ip) = tide; break;
        case 4: etabnd(ip) = r * eth(j, k) + (1 - r) * c; break;
        case 5: etabnd(ip) = r * eth(j, k) + tide; break;
        default: set = false;
      }
      if (set && inv_atm_bnd == 1) etabnd(ip) += (prmsl_ref - pr(ip)) * r / kGrav / 1000;
    }
  }
  for (int ip = 1; ip <= npa; ++ip) letabnd(ip) = etabnd(ip) > -9998;
}

DepthIntegratedWorkspace& depth_integrated_workspace() { return step_workspace().depth_integrated; }

namespace {

// Whether element e carries water: wet, with levels at all its sides.
bool carries_water(int e) {
  using namespace talvex_glbl;
  if (idry_e(e) != 0) return false;
  for (int j = 1; j <= 3; ++j)
    if (kbs(elside(j, e)) < 1) return false;
  return true;
}

// eta_mid: every resident node moves by half a step of the rate the
// depth-integrated velocities huv of the wet elements of its ball give it
// (Galerkin divergence over the lumped mass, in ball order).  A node on an
// open boundary keeps its elevation, as the flux through the boundary is
// not known yet.  Ghost nodes take their owners' values.
void mid_step_elevations() {
  using namespace talvex_glbl;
  FArray1<double>& eta_mid = depth_integrated_workspace().eta_mid;
  if (!eta_mid.allocated() || eta_mid.size(1) != npa)
    talvex_msgp::allocate_or_abort(eta_mid, "STEP: hhat allocation failure", npa);
  for (int i = 1; i <= npa; ++i) eta_mid(i) = eta2(i);
  for (int i = 1; i <= np; ++i) {
    if (isbnd(1, i) >= 1 || isbnd(2, i) >= 1) continue;
    double flow = 0, mass = 0;
    for (int l = 1; l <= nne(i); ++l) {
      const int e = indel(l, i), p = iself(l, i);
      mass += area(e) / 3;
      if (!carries_water(e)) continue;
      const int s1 = elside(1, e), s2 = elside(2, e), s3 = elside(3, e);
      const double ux = (huv(1, s1) + huv(1, s2) + huv(1, s3)) / 3;
      const double uy = (huv(2, s1) + huv(2, s2) + huv(2, s3)) / 3;
      flow += area(e) * (dldxy(p, 1, e) * ux + dldxy(p, 2, e) * uy);
    }
    if (mass > 0) eta_mid(i) += 0.5 * dt * flow / mass;
  }
  talvex_msgp::exchange_p2d(eta_mid);
}

// Froude numbers of the flow through a side between which the surface its
// flux carries goes over from the centred to the upstream one.
constexpr double kFroudeCentred = 0.1, kFroudeUpwind = 0.3;

// side_eta: the surface at mid-step that each wet single-layer side carries
// its water with.  In slow water it is the mean of the side's two nodes.
// That centred surface transports a rise of the surface along with the flow
// explicitly, and a time weighting of one half leaves the transport
// undamped: in shallow, fast water (near a wet/dry front) grid-scale
// ripples then grow step after step.  So, as the Froude number Fr of the
// flow normal to the side grows from kFroudeCentred to kFroudeUpwind, the
// surface goes over linearly to the mean surface of the upstream element
// (when that element is wet), which damps them.  The weight is exactly 0
// below kFroudeCentred, so deep, slow flow keeps the centred surface to the
// bit, and it is 0 where the flow turns, so the choice of the upstream
// element never flips a result.  Computed at resident sides (whose owner
// holds both elements) and passed to the ghost copies.
void side_surfaces() {
  using namespace talvex_glbl;
  DepthIntegratedWorkspace& w = depth_integrated_workspace();
  talvex_msgp::keep_or_allocate(w.side_eta, "STEP: hhat allocation failure", nsa);
  const FArray1<double>& eta_mid = w.eta_mid;
  FArray1<double>& se = w.side_eta;
  se = 0.0;
  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) == 1 || kbs(j) != nvrt - 1) continue;
    const int n1 = isidenode(1, j), n2 = isidenode(2, j);
    se(j) = (eta_mid(n1) + eta_mid(n2)) / 2;
    const double htot = (eta2(n1) + eta2(n2)) / 2 + dps(j);
    // The side normal points out of isdel(1).
    const double un = su2(nvrt, j) * snx(j) + sv2(nvrt, j) * sny(j);
    const double fr = std::abs(un) / std::sqrt(kGrav * htot);
    if (!(fr > kFroudeCentred)) continue;
    const int e = un > 0 ? isdel(1, j) : isdel(2, j);
    if (e <= 0 || idry_e(e) != 0) continue;
    const double up = (eta_mid(elnode(1, e)) + eta_mid(elnode(2, e)) + eta_mid(elnode(3, e))) / 3;
    const double a = std::min(1.0, (fr - kFroudeCentred) / (kFroudeUpwind - kFroudeCentred));
    se(j) += a * (up - se(j));
  }
  talvex_msgp::exchange_s2d(se);
}

}  // namespace

void depth_integrated_sides() {
  using namespace talvex_glbl;
  for (int j = 1; j <= nsa; ++j) {
    // A side without levels (bottom index 0) carries no water column.
    if (idry_s(j) == 1 || kbs(j) < 1) {
      chi(j) = 0;
      hhat(j) = 0;
      huv(1, j) = huv(2, j) = 0;
      continue;
    }
    const int b = kbs(j);
    const int n1 = isidenode(1, j), n2 = isidenode(2, j);
    chi(j) = idrag == 1 ? cd(j) : cd(j) * magnitude(sdbt(1, b + 1, j), sdbt(2, b + 1, j));
    const double htot = (eta2(n1) + eta2(n2)) / 2 + dps(j);
    if (b + 1 == nvrt) {
      const double h = htot + chi(j) * dt;
      if (h <= 0 || htot <= 0)
        talvex_msgp::abort_with("Impossible dry 53:", h, htot, iplg(n1), iplg(n2));
      hhat(j) = htot * htot / h;
    } else {
      hhat(j) = htot - chi(j) * dt;
      if (ihhat == 1) hhat(j) = std::max(0.0, hhat(j));
    }
    const auto z = zs.column(j);
    const auto u = su2.column(j);
    const auto v = sv2.column(j);
    double hu = 0, hv = 0;
    for (int k = b; k < nvrt; ++k) {
      const double dz = z(k + 1) - z(k);
      hu += dz * (u(k) + u(k + 1)) / 2;
      hv += dz * (v(k) + v(k + 1)) / 2;
    }
    huv(1, j) = hu;
    huv(2, j) = hv;
  }

  // Single-layer sides: the depth of mid-step, kept between half and one
  // and a half times the depth of the start so that a side that empties or
  // fills fast keeps a sound depth.
  if (!hmid.allocated() || hmid.size(1) != nsa)
    talvex_msgp::allocate_or_abort(hmid, "STEP: hhat allocation failure", nsa);
  hmid = 1.0;
  if (nvrt < 2) return;
  mid_step_elevations();
  side_surfaces();
  const FArray1<double>& side_eta = depth_integrated_workspace().side_eta;
  for (int j = 1; j <= nsa; ++j) {
    if (idry_s(j) == 1 || kbs(j) != nvrt - 1) continue;
    const int n1 = isidenode(1, j), n2 = isidenode(2, j);
    const double htot = (eta2(n1) + eta2(n2)) / 2 + dps(j);
    const double hm = std::clamp(side_eta(j) + dps(j), 0.5 * htot, 1.5 * htot);
    if (hm == htot) continue;
    hhat(j) = hm * hm / (hm + chi(j) * dt);
    hmid(j) = hm / htot;
    huv(1, j) *= hmid(j);
    huv(2, j) *= hmid(j);
  }
}

void step_depth_integrated(int) {
  using namespace talvex_glbl;
  if (!etabnd.allocated() || etabnd.size(1) != npa)
    talvex_msgp::allocate_or_abort(etabnd, "STEP: etabnd allocation failure", npa);
  if (!letabnd.allocated() || letabnd.size(1) != npa)
    talvex_msgp::allocate_or_abort(letabnd, "STEP: etabnd allocation failure", npa);
  if (!hhat.allocated() || hhat.size(1) != nsa)
    talvex_msgp::allocate_or_abort(hhat, "STEP: hhat allocation failure", nsa);
  if (!huv.allocated() || huv.size(2) != nsa)
    talvex_msgp::allocate_or_abort(huv, "STEP: hhat allocation failure", 2, nsa);
  elevation_boundary_values(time_stamp, ramp);
  depth_integrated_sides();
  if (talvex_msgp::myrank == 0) fio::write_list(16, "done 1st preparation");
}

}  // namespace talvex
