//===-- Hydro/transport_TVD_imp/transport_tvd_imp.cpp - implicit tracer transport -*- C++ -*-===//
/// \file
/// \brief do_transport_tvd_imp: tracer transport in three stages on the
/// prisms: explicit horizontal advection in Courant-limited sub-steps (van
/// Leer limiter at horizontal faces), implicit vertical advection over the
/// whole step per column with a Superbee space limiter and a time limiter,
/// iterated until the column settles, and a final implicit column solve for
/// vertical diffusion, settling, surface and bottom fluxes, sources and
/// optional horizontal diffusion.
///
/// Only horizontal inflows limit the sub-step, so thin layers cost nothing.
/// Each process computes the vertical stage of its ghost columns from its
/// own copies, so that stage needs no messages.  A column that the split
/// would run dry between the first two stages (a prism whose sides take
/// out more than it holds while the prism above feeds it: at a drying or
/// wetting front, or where the flow plunges under a front) is not split: it
/// takes its vertical faces, upwind, in the horizontal sub-steps instead,
/// and there their net inflow limits the sub-step too.
#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Hydro/solver_subs.h"
#include "Hydro/transport_TVD/fluxes.h"
#include "Hydro/transport_TVD/transport.h"
#include "Hydro/transport_TVD/transport_parts.h"
#include "Hydro/talvex_step/step_fluxes.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using namespace tvd_parts;

namespace {

/// Picard passes per column and tracer; the last one is first-order upwind.
constexpr int max_passes = 50;
/// An unset time-limiter correction.
constexpr double mod_v2_unset = -1e20;

struct Work {
  FArray3<double> trel_tmp;  // (ntr, nvrt, nea)
  FArray2<double> fh;        // (nvrt, nsa) flux_adv_hface
  FArray3<double> fmh;       // (ntr, nvrt, ns) limited horizontal fluxes
  FArray3<double> rh;        // (ntracers, nvrt, nsa) horizontal ratios (exchanged)
  FArray1<int> iupwind;      // (nea)
  std::vector<char> joined;  // (0..nea) 1 = column advected vertically in the horizontal sub-steps
  std::vector<double> hinc;  // (ntr, 0..nvrt) side increments of one joined column's sub-step
  // Per column, indexed by level 0..nvrt.
  std::vector<double> vol, q, cur, old, r, phi, f, s, psi, mod_v2;
  // Column system, by row from 0; tridag work; per-tracer sums.
  std::vector<double> lo, di, up, rhs, sol, gam, p, b, dfm;
} w;

/// Upwind prism of vertical face k of a column with bottom kb, 0 when the
/// face has none (the bed under an upward flux, the surface under a
/// downward one).
inline int face_upwind(const std::vector<double>& q, int k, int kb) {
  if (q[k] >= 0) return k != kb ? k : 0;
  return k != nvrt ? k + 1 : 0;
}

/// Vertical stage of tracer itr in wet element ie: Picard passes of the
/// limited implicit upwind column until the change is within tolerance.
/// The vertical stage only moves a tracer within its column, so the column
/// keeps its content; the limited passes stop at a tolerance and their
/// incremental form is exact only when converged, so what they gain or lose
/// is given back to the prisms in proportion to the change of their content
/// over the stage.  Needs the new levels, and a tracer without settling
/// (whose fluxes are the water's).
void keep_column_content(int ie, int itr, const FArray2<double>* zn) {
  if (!zn || wsett(itr) != 0) return;
  const int kb = kbe(ie);
  double lost = 0, wsum = 0;
  for (int k = kb + 1; k <= nvrt; ++k) {
    const double v1 = prism_volume_after(ie, k, zn, 1.0), x = tr_el(itr, k, ie);
    lost += w.vol[k] * w.old[k] - v1 * x;
    wsum += v1 * std::fabs(x - w.old[k]);
  }
  if (!(wsum > 0)) return;
  for (int k = kb + 1; k <= nvrt; ++k) {
    const double x = tr_el(itr, k, ie);
    tr_el(itr, k, ie) = x + lost * std::fabs(x - w.old[k]) / wsum;
  }
}

void vertical_column(int it, int ie, int itr, const FArray2<double>* zn) {
  const int kb = kbe(ie), n = nvrt - kb;
  const bool upwind = w.iupwind(ie) == 1;
  auto& q = w.q;
  auto& c = w.cur;
  auto& c0 = w.old;
  for (int k = kb; k <= nvrt; ++k) {
    q[k] = flux_adv_vface(k, itr, ie);
    if (q[k] < tvd_unset_below) abort_with("Transport: Left out vertical flux (3):", ie, k);
    c0[k] = w.trel_tmp(itr, k, ie);
  }

  for (int pass = 1; pass <= max_passes; ++pass) {
    const bool first_order = upwind || pass == max_passes;
    for (int k = kb + 1; k <= nvrt; ++k) c[k] = tr_el(itr, k, ie);

    // Space limiter (Superbee) at the interior faces.
    for (int k = kb; k <= nvrt; ++k) w.r[k] = w.phi[k] = 0;
    for (int k = kb + 1; k <= nvrt - 1; ++k) {
      const int u = q[k] >= 0 ? k : k + 1, d = q[k] >= 0 ? k + 1 : k;
      double num = 0;
      if (u != nvrt && q[u] < 0) num += std::fabs(q[u]) * (c[u + 1] - c[u]);
      if (u != kb + 1 && q[u - 1] > 0) num += std::fabs(q[u - 1]) * (c[u - 1] - c[u]);
      const double den = std::fabs(q[k]) * (c[u] - c[d]);
      const double rk = std::fabs(den) > 1e-20 ? num / den : 0;
      w.r[k] = rk;
      w.phi[k] = std::max({0.0, std::min(2 * rk, 1.0), std::min(rk, 2.0)});
    }
    if (first_order)
      for (int k = kb; k <= nvrt; ++k) w.phi[k] = 0;

    // Flux factors from the other outflow faces of the downwind prism.
    for (int k = kb; k <= nvrt; ++k) w.f[k] = 1;
    for (int k = kb + 1; k <= nvrt - 1; ++k) {
      const int d = q[k] > 0 ? k + 1 : k;
      double sum = 0;
      if (d != k && q[d] > 0 && std::fabs(w.r[d]) > 1e-6) sum += w.phi[d] / w.r[d];
      if (d - 1 != k && q[d - 1] < 0 && std::fabs(w.r[d - 1]) > 1e-6)
        sum += w.phi[d - 1] / w.r[d - 1];
      w.f[k] = 1 + 0.5 * (sum - w.phi[k]);
      if (w.f[k] < 0) abort_with("TRANS_IMP: mod. flux<0:", ielg(ie), k, w.f[k]);
    }

    // Time limiter at the interior faces.
    for (int k = kb; k <= nvrt; ++k) w.s[k] = w.psi[k] = 0;
    for (int k = kb + 1; k <= nvrt - 1; ++k) {
      const int u = q[k] >= 0 ? k : k + 1, d = q[k] >= 0 ? k + 1 : k;
      double out = 0;
      if (q[d] > 0) out += std::fabs(q[d]);
      if (q[d - 1] < 0 && d != kb + 1) out += std::fabs(q[d - 1]);
      const double den = std::fabs(q[k]) * (c[u] - c0[u]);
      w.s[k] = std::fabs(den) > 1e-20 ? (c[d] - c0[d]) * out / den : 0;
      w.psi[k] = std::max(0.0, std::min(1.0, w.s[k]));
    }
    // Courant cap where the flow passes straight through the upwind prism.
    for (int k = kb; k <= nvrt; ++k) {
      const int u = face_upwind(q, k, kb);
      if (u == 0 || !(q[u] * q[u - 1] > 0)) continue;
      if (!(w.s[k] > 0 || k == kb || k == nvrt)) continue;
      const double cap = 1.9998 * w.vol[u] / (dt * std::fabs(q[k]));
      if (cap <= 0) talvex_msgp::parallel_abort("TRANS_IMP: tmp<=0(1)");
      w.psi[k] = std::min(1.0, cap);
    }
    // Time-limiter correction of the outflow faces.
    for (int k = kb; k <= nvrt; ++k) {
      w.mod_v2[k] = mod_v2_unset;
      const int u = face_upwind(q, k, kb);
      if (u == 0 || !(q[u] * q[u - 1] > 0)) continue;
      const int g = u == k ? k - 1 : k + 1;
      const double t = std::fabs(w.s[g]) > 1e-10 ? w.psi[g] / w.s[g] : 0;
      w.mod_v2[k] = 0.5 * std::fabs(q[k]) * (t - w.psi[k]);
    }

    // Column system over the whole step.
    for (int k = kb + 1; k <= nvrt; ++k) {
      const int i = k - kb - 1;
      const double vk = w.vol[k];
      double a = 1;
      if (!first_order && q[k] * q[k - 1] > 0) {
        if (q[k] > 0) {
          if (w.mod_v2[k] < -1e10) abort_with("TRANS_IMP, flux_mod_v2(1):", it, pass, itr, ielg(ie));
          a = 1 + w.mod_v2[k] * dt / vk;
        } else {
          if (w.mod_v2[k - 1] < -1e10)
            abort_with("TRANS_IMP, flux_mod_v2(2):", it, pass, itr, ielg(ie));
          a = 1 + w.mod_v2[k - 1] * dt / vk;
        }
        if (a <= 0) abort_with("TRANS_IMP, mod.  flux<=0:", it, pass, itr, ielg(ie), k, a);
      }
      // Solved for the change from the start of the stage, so that every
      // term is a difference and a uniform tracer stays uniform.
      double lo = 0, di = a, up = 0;
      w.rhs[i] = 0;
      if (k != nvrt && q[k] < 0) {
        const double wv = std::fabs(q[k] * w.f[k]) * dt / vk;
        up -= wv, di += wv;
        w.rhs[i] += wv * (c0[k + 1] - c0[k]);
      }
      if (k - 1 != kb && q[k - 1] > 0) {
        const double wv = std::fabs(q[k - 1] * w.f[k - 1]) * dt / vk;
        lo -= wv, di += wv;
        w.rhs[i] += wv * (c0[k - 1] - c0[k]);
      }
      w.lo[i] = lo, w.di[i] = di, w.up[i] = up;
    }
    tridag(nvrt, 1, n, 1, w.lo.data(), w.di.data(), w.up.data(), w.rhs.data(), w.sol.data(),
           w.gam.data());
    double change = 0, norm = 0;
    for (int k = kb + 1; k <= nvrt; ++k) {
      const double x = c0[k] + w.sol[k - kb - 1];
      change += (x - c[k]) * (x - c[k]);
      norm += c[k] * c[k];
      tr_el(itr, k, ie) = x;
    }
    if (std::sqrt(change) <= eps1_tvd_imp * std::sqrt(norm) + eps2_tvd_imp) break;
  }
  keep_column_content(ie, itr, zn);
}

/// Final solve of tracer itr in wet resident element ie over dt: vertical
/// diffusion, settling loss of the surface prism, surface and bottom
/// fluxes, sources, explicit horizontal diffusion.  Returns the largest
/// horizontal diffusion number.
double final_column(int ie, int itr) {
  const int kb = kbe(ie), n = nvrt - kb;
  const FArray3<double>& c = w.trel_tmp;
  const double ar = area(ie);
  double dmax = 0;
  for (int k = kb + 1; k <= nvrt; ++k) {
    const int i = k - kb - 1;
    const double vk = w.vol[k];
    // Solved for the change over the step, every term a difference, so
    // that a uniform tracer stays uniform.
    const double ck = c(itr, k, ie);
    double lo = 0, di = 1, up = 0, rr = 0;
    if (k < nvrt) {
      const double d = ar * dt / vk * w.dfm[k] / ((ze(k + 1, ie) - ze(k - 1, ie)) / 2);
      up -= d, di += d;
      rr += d * (c(itr, k + 1, ie) - ck);
    }
    if (k > kb + 1) {
      const double d = ar * dt / vk * w.dfm[k - 1] / ((ze(k, ie) - ze(k - 2, ie)) / 2);
      lo -= d, di += d;
      rr += d * (c(itr, k - 1, ie) - ck);
    }
    if (k == nvrt) {
      rr += flx_sf(itr, ie) * ar * dt / vk;
      const double settle = ar * dt / vk * wsett(itr);
      di += settle;
      rr -= settle * ck;
    }
    if (k == kb + 1) rr -= flx_bt(itr, ie) * ar * dt / vk;
    rr += dt * bdy_frc(itr, k, ie);
    if (ihdif != 0)
      dmax = std::max(dmax, hdif_terms(ie, k, itr, itr, dt, vk, c, &rr, "TRAN_IMP: av_h<=0"));
    w.lo[i] = lo, w.di[i] = di, w.up[i] = up, w.rhs[i] = rr;
  }
  tridag(nvrt, 1, n, 1, w.lo.data(), w.di.data(), w.up.data(), w.rhs.data(), w.sol.data(),
         w.gam.data());
  for (int k = kb + 1; k <= nvrt; ++k) tr_el(itr, k, ie) = c(itr, k, ie) + w.sol[k - kb - 1];
  return dmax;
}

/// Net inflow through the vertical faces of prism k of wet element ie
/// (tracer itr's fluxes), the bed and the free surface left out.
inline double vertical_net_inflow(int ie, int k, int itr) {
  const int kb = kbe(ie);
  double net = 0;
  if (k - 1 != kb) net += flux_adv_vface(k - 1, itr, ie);
  if (k != nvrt) net -= flux_adv_vface(k, itr, ie);
  return net;
}

/// Volume of prism k of ie after the horizontal stage when the stages are
/// split: the new volume less what the vertical faces bring in over the
/// step (the previous volume when the step has no new levels).
double split_volume(int ie, int k, const FArray2<double>* zn) {
  if (!zn) return prism_volume(ie, k);
  return prism_volume_after(ie, k, zn, 1.0) - dt * vertical_net_inflow(ie, k, 1);
}

/// Marks the wet columns 1..nea that cannot be split: a prism whose sides
/// would take out over the step more than half of the smaller of its
/// volumes (the water a prism passes from above out through its sides, as
/// a thin prism does at a drying or wetting front, or any prism where the
/// flow plunges).  Such a column takes its vertical faces, first-order
/// upwind and implicit, in every horizontal sub-step, on volumes that grow
/// from the previous to the new ones, and skips the vertical stage (its
/// vertical advection is then first order): no stage sees a vanishing
/// prism, the column keeps its content (of a tracer without settling,
/// whose fluxes are the water's), and each sub-step mixes values it holds
/// or takes in.  The flag follows from the fluxes and levels of the column
/// alone, so every process that holds a column marks it alike.
void mark_joined_columns(const FArray2<double>* zn) {
  for (int ie = 0; ie <= nea; ++ie) w.joined[ie] = 0;
  if (!zn) return;
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0) continue;
    for (int k = kbe(ie) + 1; k <= nvrt; ++k) {
      const double v0 = prism_volume(ie, k), v1 = prism_volume_after(ie, k, zn, 1.0);
      if (!(split_volume(ie, k, zn) >= 0.5 * std::min(v0, v1))) {
        w.joined[ie] = 1;
        break;
      }
    }
  }
}

/// Volume of prism k of ie after the horizontal stage: the split volume, or
/// the new volume in a joined column.
double volume_after_horizontal(int ie, int k, const FArray2<double>* zn) {
  if (zn && w.joined[ie]) return prism_volume_after(ie, k, zn, 1.0);
  return split_volume(ie, k, zn);
}

/// What the vertical faces of a joined column add to a prism's inflow sum
/// in the sub-step length: their net inflow.
double joined_net_inflow(int ie, int k, int itr) {
  return w.joined[ie] ? vertical_net_inflow(ie, k, itr) : 0.0;
}

/// One horizontal sub-step dtb of joined column ie, ending a fraction frac
/// of the step on: the side terms explicit, as in a split column, and the
/// vertical faces implicit upwind (inflows off the diagonal, outflows on
/// it), solved per tracer for the change over the sub-step.  The prism's
/// value is then a weighted mean of its own, its neighbours' and its inflow
/// prism's while 1 - (side inflow + vertical net inflow) dtb / V >= 0, which
/// the sub-step length keeps; the Courant check asks that of each prism.
void joined_substep(int ie, int ntr, double dtb, double frac, const FArray2<double>* zn,
                    bool limited, double* rr, double* p, double* b) {
  const int kb = kbe(ie), n = nvrt - kb;
  const FArray3<double>& c = w.trel_tmp;
  ElementFaces faces;
  element_faces(ie, faces);
  for (int k = kb + 1; k <= nvrt; ++k) {
    w.vol[k] = prism_volume_after(ie, k, zn, frac);
    for (int itr = 1; itr <= ntr; ++itr) rr[itr - 1] = c(itr, k, ie), p[itr - 1] = 0;
    hface_terms(faces, ie, k, ntr, dtb, w.vol[k], limited, c, w.fh, w.fmh, w.rh, rr, p, b);
    for (int itr = 1; itr <= ntr; ++itr) {
      w.hinc[static_cast<std::size_t>(k) * ntr + itr - 1] = rr[itr - 1] - c(itr, k, ie);
      p[itr - 1] += vertical_net_inflow(ie, k, itr);
    }
    courant_check(ie, k, ntr, dtb, w.vol[k], p);
  }
  for (int itr = 1; itr <= ntr; ++itr) {
    for (int k = kb + 1; k <= nvrt; ++k) {
      const int i = k - kb - 1;
      const double vk = w.vol[k];
      double lo = 0, di = 1, up = 0, r = w.hinc[static_cast<std::size_t>(k) * ntr + itr - 1];
      if (k != nvrt) {
        const double q = flux_adv_vface(k, itr, ie), wv = std::fabs(q) * dtb / vk;
        if (q < 0) {
          up -= wv;
          r += wv * (c(itr, k + 1, ie) - c(itr, k, ie));
        } else {
          di += wv;
        }
      }
      if (k - 1 != kb) {
        const double q = flux_adv_vface(k - 1, itr, ie), wv = std::fabs(q) * dtb / vk;
        if (q > 0) {
          lo -= wv;
          r += wv * (c(itr, k - 1, ie) - c(itr, k, ie));
        } else {
          di += wv;
        }
      }
      w.lo[i] = lo, w.di[i] = di, w.up[i] = up, w.rhs[i] = r;
    }
    tridag(nvrt, 1, n, 1, w.lo.data(), w.di.data(), w.up.data(), w.rhs.data(), w.sol.data(),
           w.gam.data());
    for (int k = kb + 1; k <= nvrt; ++k) tr_el(itr, k, ie) = c(itr, k, ie) + w.sol[k - kb - 1];
    for (int k = 1; k <= kb; ++k) tr_el(itr, k, ie) = tr_el(itr, kb + 1, ie);
  }
}

/// Prism volumes of column ie for the vertical stage (after the horizontal
/// one) or the final stage (the new volumes).
void column_volumes(int ie, const FArray2<double>* zn, bool final_stage) {
  for (int k = kbe(ie) + 1; k <= nvrt; ++k)
    w.vol[k] = final_stage ? prism_volume_after(ie, k, zn, 1.0) : volume_after_horizontal(ie, k, zn);
}

void copy_to_tmp(int ntr) {
  for (int ie = 1; ie <= nea; ++ie)
    for (int k = 1; k <= nvrt; ++k)
      for (int itr = 1; itr <= ntr; ++itr) w.trel_tmp(itr, k, ie) = tr_el(itr, k, ie);
}

}  // namespace

void do_transport_tvd_imp(int it, bool ltvd, int ntr, double& difnum_max_l) {
  (void)ltvd;
  difnum_max_l = 0;
  if (itr_met == 4)
    abort_with("TRANS_IMP: itr_met=4 (incomplete horizontal stage) is not available; use 3:",
               itr_met);
  if (ntr <= 0) return;
  if (ntr > ntracers) abort_with("Transport: too many tracers:", ntr, ntracers);

  // A. Preparation.
  using talvex_msgp::allocate_or_abort;
  size_shared_work(ntr, ntr, true, w.trel_tmp, w.fh, w.fmh, w.rh, w.iupwind);
  for (auto* v : {&w.vol, &w.q, &w.cur, &w.old, &w.r, &w.phi, &w.f, &w.s, &w.psi, &w.mod_v2, &w.lo,
                  &w.di, &w.up, &w.rhs, &w.sol, &w.gam, &w.dfm})
    allocate_or_abort(*v, kTransportAlloc, nvrt + 1);
  for (auto* v : {&w.p, &w.b}) allocate_or_abort(*v, kTransportAlloc, ntr);
  allocate_or_abort(w.joined, kTransportAlloc, nea + 1);
  allocate_or_abort(w.hinc, kTransportAlloc, static_cast<long>(ntr) * (nvrt + 1));
  for (int ie = 1; ie <= ne; ++ie) idry_e_2t(ie) = idry_e(ie);
  talvex_msgp::exchange_e2di_2t(idry_e_2t);
  talvex_msgp::exchange_e3d_2t_tr(tr_el);
  tvd_hface_fluxes(it, w.fh);
  tvd_upwind_flags(nea, w.iupwind);

  const FArray2<double>* zn = step_fluxes::new_levels(it);
  mark_joined_columns(zn);

  // B. Horizontal advection in sub-steps.
  const bool limited = h_tvd < 1e5;
  for (int j = 1; j <= ns; ++j)
    for (int k = 1; k <= nvrt; ++k)
      for (int itr = 1; itr <= ntr; ++itr) w.fmh(itr, k, j) = w.fh(k, j);
  double left = dt, dtb = 0;
  int nsub = 0;
  SubstepLog log;
  double *p = w.p.data(), *b = w.b.data();
  std::vector<double> rr(ntr);
  while (left >= 1e-8) {
    ++nsub;
    if (limited) {
      tvd_hface_ratios(ntr, w.fh, w.iupwind, w.rh);
      tvd_hface_limited_fluxes(ntr, w.fh, w.iupwind, w.rh, w.fmh);
    }
    // The horizontal stage ends on the volumes after it, not the new ones.
    if (limited || nsub == 1)
      dtb = substep_length(ntr, left, false, w.iupwind, w.fmh, nullptr, log, zn,
                           volume_after_horizontal, joined_net_inflow);
    dtb = std::min(dtb, left);
    if (!(dtb > 0)) abort_with("Transport: sub-step vanished:", it, nsub, dtb);
    check_substep_count(it, nsub, dtb);
    left -= dtb;
    const double frac = left < 1e-8 ? 1.0 : (dt - left) / dt;
    copy_to_tmp(ntr);
    for (int ie = 1; ie <= ne; ++ie) {
      if (idry_e(ie) != 0) continue;
      if (w.joined[ie]) {
        joined_substep(ie, ntr, dtb, frac, zn, limited, rr.data(), p, b);
        continue;
      }
      for (int k = kbe(ie) + 1; k <= nvrt; ++k) {
        // The volume grows linearly over the stage toward its end value.
        const double v0 = prism_volume(ie, k);
        const double vk = zn ? v0 + frac * (volume_after_horizontal(ie, k, zn) - v0) : v0;
        for (int itr = 1; itr <= ntr; ++itr) rr[itr - 1] = w.trel_tmp(itr, k, ie), p[itr - 1] = 0;
        hface_terms(ie, k, ntr, dtb, vk, limited, w.trel_tmp, w.fh, w.fmh, w.rh, rr.data(), p, b);
        courant_check(ie, k, ntr, dtb, vk, p);
        for (int itr = 1; itr <= ntr; ++itr) tr_el(itr, k, ie) = rr[itr - 1];
      }
      for (int k = 1; k <= kbe(ie); ++k)
        for (int itr = 1; itr <= ntr; ++itr) tr_el(itr, k, ie) = tr_el(itr, kbe(ie) + 1, ie);
    }
    talvex_msgp::exchange_e3d_2t_tr(tr_el);
  }
  write_substep_log(it, nsub, log);

  // C. Vertical advection, implicit over dt, resident and ghost columns.
  copy_to_tmp(ntr);
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0 || w.joined[ie]) continue;
    column_volumes(ie, zn, false);
    for (int itr = 1; itr <= ntr; ++itr) vertical_column(it, ie, itr, zn);
    const int kb = kbe(ie);
    for (int k = 1; k <= kb; ++k)
      for (int itr = 1; itr <= ntr; ++itr) tr_el(itr, k, ie) = tr_el(itr, kb + 1, ie);
  }

  // D. Final column solve of the resident columns.
  copy_to_tmp(ntr);
  for (int ie = 1; ie <= ne; ++ie) {
    if (idry_e(ie) != 0) continue;
    column_volumes(ie, zn, true);
    for (int k = kbe(ie); k <= nvrt; ++k) w.dfm[k] = dfh_mean(ie, k);
    for (int itr = 1; itr <= ntr; ++itr) difnum_max_l = std::max(difnum_max_l, final_column(ie, itr));
    clip_and_fill(ie, ntr);
  }

  // E. Ghost columns from their owners.
  talvex_msgp::exchange_e3d_2t_tr(tr_el);
  if (difnum_max_l > 0.5)
    fio::write_list(12, "TRAN_IMP, diffusion # exceeds 0.5:", it, difnum_max_l);
}

}  // namespace talvex
