//===-- Hydro/transport_TVD/fluxes.cpp - TVD face fluxes, ratios, limiter -*- C++ -*-===//
/// \file
/// \brief Horizontal face fluxes, upwind flags, ratios of successive
/// gradients and limited face fluxes of the TVD tracer transport.
///
/// The ratio of a face is the inflow-weighted sum of the concentration
/// differences into its upwind prism (or element) over the difference across
/// the face itself; its limiter value scales the second-order correction of
/// the face, and the limited flux of a face is scaled so that the corrections
/// of all outflow faces of the upwind prism stay bounded by what flows in.
/// Loops run level outside, tracer inside: the arrays hold the tracers of
/// one level contiguously.
#include "Hydro/transport_TVD/fluxes.h"

#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;

namespace {

double* scratch(int ntr) {
  std::vector<double>& num_buf = step_workspace().transport.num_buf;
  if (static_cast<int>(num_buf.size()) < ntr) num_buf.resize(ntr);
  for (int i = 0; i < ntr; ++i) num_buf[i] = 0;
  return num_buf.data();
}

/// The share phi(r)/(2r) that an outflow face with ratio r takes from the
/// upwind prism; 0 for |r| <= 1e-5 (so also for every marker).
inline double share(double r) { return std::fabs(r) > 1e-5 ? 0.5 * flux_lim(r) / r : 0.0; }

/// Local number in the two-tier domain of the neighbour `nb` of a ghost
/// element: a negative nb (beyond the first ghost tier) is looked up among
/// the second-tier elements of this process.
int two_tier_neighbour(int nb, bool warn) {
  if (nb >= 0) return nb;
  const int g = -nb;
  if (warn) fio::write_list(12, "inside 2-tier ghost zone:", g);
  if (iegl2(1, g) != talvex_msgp::myrank) abort_with("TVD: element outside:", g);
  const int l = iegl2(2, g);
  if (l <= nea || l > nea2) abort_with("TVD: element wrong:", l, nea, nea2);
  return l;
}

/// Adds to num(1..ntr) the side inflows of element u at level k:
/// |flux| x (C across the side - C of u), over the wet neighbours in the
/// two-tier domain.
void add_side_inflows(int ntr, int u, int k, const FArray2<double>& fh, bool warn, double* num) {
  for (int m = 1; m <= i34(u); ++m) {
    const int isd = elside(m, u);
    const int nb = two_tier_neighbour(ic3(m, u), warn);
    if (nb == 0 || idry_e_2t(nb) != 0 || kbs(isd) >= k) continue;
    const double f = fh(k, isd);
    if (f * ssign(m, u) >= 0) continue;
    const double a = std::fabs(f);
    for (int itr = 1; itr <= ntr; ++itr) num[itr - 1] += a * (tr_el(itr, k, nb) - tr_el(itr, k, u));
  }
}

/// 1 when element ie is treated upwind: TVD switched off there, or a node
/// shallower than h_tvd.
int upwind_rule(int ie) {
  if (itvd_e(ie) == 0) return 1;
  for (int m = 1; m <= i34(ie); ++m) {
    const int n = elnode(m, ie);
    if (eta2(n) + dp(n) < h_tvd) return 1;
  }
  return 0;
}

/// The sides of resident side j that carry a ratio: interior, between two
/// wet elements.
inline bool interior_wet(int j) {
  return isdel(2, j) != 0 && idry_e(isdel(1, j)) == 0 && idry_e(isdel(2, j)) == 0;
}

}  // namespace

void tvd_hface_fluxes(int step_it, FArray2<double>& fh) {
  fh = tvd_unset;
  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) != 0) continue;
    if (isdel(2, j) == 0 && isbs(j) < 1) {
      for (int k = kbs(j) + 1; k <= nvrt; ++k) fh(k, j) = 0;
      continue;
    }
    double dq = 0, h = 1;
    const bool corr = step_fluxes::side_correction(step_it, j, dq, h);
    const auto u = su2.column(j), v = sv2.column(j), z = zs.column(j);
    const double nx = snx(j), ny = sny(j), len = distj(j);
    for (int k = kbs(j) + 1; k <= nvrt; ++k) {
      const double un = (u(k) + u(k - 1)) / 2 * nx;
      const double vn = (v(k) + v(k - 1)) / 2 * ny;
      const double dz = z(k) - z(k - 1);
      fh(k, j) = len * dz * (un + vn) + (corr ? dq * dz / h : 0.0);
    }
  }
  talvex_msgp::exchange_s3dw(fh);
}

void tvd_upwind_flags(int nel, FArray1<int>& iupwind) {
  for (int ie = 1; ie <= nel; ++ie) iupwind(ie) = upwind_rule(ie);
}

void tvd_full_ratios(int ntr, const FArray2<double>& fh, const FArray1<int>& iupwind,
                     FArray3<double>& rh, FArray3<double>& rv) {
  rh = tvd_unset;
  rv = tvd_unset;

  // Vertical faces of the wet resident elements.
  for (int ie = 1; ie <= ne; ++ie) {
    if (idry_e(ie) != 0) continue;
    for (int k = 1; k <= nvrt; ++k)
      for (int itr = 1; itr <= ntr; ++itr) rv(itr, k, ie) = -1;
    const int kb = kbe(ie);
    for (int k = kb + 1; k <= nvrt - 1; ++k) {
      const double q = flux_adv_vface(k, 1, ie);
      if (q < tvd_unset_below) abort_with("Transport: Left out vertical flux (3):", ie, k);
      const int up = q > 0 ? k : k + 1;
      const int dn = q > 0 ? k + 1 : k;
      double* num = scratch(ntr);
      if (up < nvrt && flux_adv_vface(up, 1, ie) < 0) {
        const double a = std::fabs(flux_adv_vface(up, 1, ie));
        for (int itr = 1; itr <= ntr; ++itr)
          num[itr - 1] += a * (tr_el(itr, up + 1, ie) - tr_el(itr, up, ie));
      }
      if (up > kb + 1 && flux_adv_vface(up - 1, 1, ie) > 0) {
        const double a = std::fabs(flux_adv_vface(up - 1, 1, ie));
        for (int itr = 1; itr <= ntr; ++itr)
          num[itr - 1] += a * (tr_el(itr, up - 1, ie) - tr_el(itr, up, ie));
      }
      // Resident elements have every neighbour among the first-tier ghosts.
      for (int m = 1; m <= i34(ie); ++m) {
        const int nb = ic3(m, ie), isd = elside(m, ie);
        if (nb <= 0 || idry_e(nb) != 0 || kbs(isd) >= up) continue;
        const double f = fh(up, isd);
        if (f * ssign(m, ie) >= 0) continue;
        const double a = std::fabs(f);
        for (int itr = 1; itr <= ntr; ++itr)
          num[itr - 1] += a * (tr_el(itr, up, nb) - tr_el(itr, up, ie));
      }
      const double aq = std::fabs(q);
      for (int itr = 1; itr <= ntr; ++itr) {
        const double den = aq * (tr_el(itr, up, ie) - tr_el(itr, dn, ie));
        if (std::fabs(den) > 1e-20) rv(itr, k, ie) = num[itr - 1] / den;
      }
    }
  }

  // Horizontal faces of the wet resident sides.
  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) != 0) continue;
    for (int k = 1; k <= nvrt; ++k)
      for (int itr = 1; itr <= ntr; ++itr) rh(itr, k, j) = -1;
    if (!interior_wet(j)) continue;
    for (int k = kbs(j) + 1; k <= nvrt; ++k) {
      const double q = fh(k, j);
      if (q < tvd_unset_below) abort_with("Left out horizontal flux (3):", j, k);
      const int up = q > 0 ? isdel(1, j) : isdel(2, j);
      const int dn = q > 0 ? isdel(2, j) : isdel(1, j);
      const double qt = flux_adv_vface(k, 1, up), qb = flux_adv_vface(k - 1, 1, up);
      if (qt < tvd_unset_below || qb < tvd_unset_below)
        abort_with("Left out vertical flux (6):", up, k, qt, qb);
      double* num = scratch(ntr);
      if (qt < 0 && k != nvrt) {
        const double a = std::fabs(qt);
        for (int itr = 1; itr <= ntr; ++itr)
          num[itr - 1] += a * (tr_el(itr, k + 1, up) - tr_el(itr, k, up));
      }
      if (qb > 0 && k > kbe(up) + 1) {
        const double a = std::fabs(qb);
        for (int itr = 1; itr <= ntr; ++itr)
          num[itr - 1] += a * (tr_el(itr, k - 1, up) - tr_el(itr, k, up));
      }
      add_side_inflows(ntr, up, k, fh, /*warn=*/true, num);
      const double aq = std::fabs(q);
      for (int itr = 1; itr <= ntr; ++itr) {
        const double den = aq * (tr_el(itr, k, up) - tr_el(itr, k, dn));
        if (std::fabs(den) > 1e-20) rh(itr, k, j) = num[itr - 1] / den;
      }
    }
  }

  // Upwind elements: every face of theirs is first order.  Ghost elements
  // count too (flags beyond those given follow the same rule): a side
  // between a resident TVD element and a ghost upwind element is resident
  // on both processes, and the exchange below keeps the copy of the lower
  // rank, which must be 0 as it is on the process holding the upwind element.
  const int nflag = static_cast<int>(iupwind.size());
  for (int ie = 1; ie <= nea; ++ie) {
    if ((ie <= nflag ? iupwind(ie) : upwind_rule(ie)) == 0) continue;
    for (int k = 1; k <= nvrt; ++k)
      for (int itr = 1; itr <= ntr; ++itr) rv(itr, k, ie) = 0;
    for (int m = 1; m <= i34(ie); ++m) {
      const int isd = elside(m, ie);
      for (int k = 1; k <= nvrt; ++k)
        for (int itr = 1; itr <= ntr; ++itr) rh(itr, k, isd) = 0;
    }
  }

  talvex_msgp::exchange_s3d_tr2(rh);
  talvex_msgp::exchange_e3d_tr2(rv);
}

void tvd_full_limited_fluxes(int ntr, const FArray2<double>& fh, const FArray3<double>& rh,
                             const FArray3<double>& rv, FArray3<double>& fmh,
                             FArray3<double>& fmv) {
  // Sum over the outflow faces of prism `lev` of element u; the ratios of
  // the vertical faces at levels lev and lev-1 and the sides at level lev.
  double* s = nullptr;
  auto outflow_sum = [&](int u, int lev) {
    s = scratch(ntr);
    if (flux_adv_vface(lev, 1, u) > 0)
      for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += share(rv(itr, lev, u));
    if (flux_adv_vface(lev - 1, 1, u) < 0)
      for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += share(rv(itr, lev - 1, u));
    for (int m = 1; m <= i34(u); ++m) {
      const int isd = elside(m, u);
      if (kbs(isd) >= lev || fh(lev, isd) * ssign(m, u) <= 0) continue;
      for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += share(rh(itr, lev, isd));
    }
  };

  for (int ie = 1; ie <= ne; ++ie) {
    if (idry_e(ie) != 0) continue;
    for (int k = kbe(ie) + 1; k <= nvrt - 1; ++k) {
      const double q = flux_adv_vface(k, 1, ie);
      outflow_sum(ie, q > 0 ? k : k + 1);
      for (int itr = 1; itr <= ntr; ++itr)
        fmv(itr, k, ie) = q * (1 - 0.5 * flux_lim(rv(itr, k, ie)) + s[itr - 1]);
    }
  }

  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) != 0 || !interior_wet(j)) continue;
    for (int k = kbs(j) + 1; k <= nvrt; ++k) {
      const double q = fh(k, j);
      outflow_sum(q > 0 ? isdel(1, j) : isdel(2, j), k);
      for (int itr = 1; itr <= ntr; ++itr)
        fmh(itr, k, j) = q * (1 - 0.5 * flux_lim(rh(itr, k, j)) + s[itr - 1]);
    }
  }
}

void tvd_hface_ratios(int ntr, const FArray2<double>& fh, const FArray1<int>& iupwind,
                      FArray3<double>& rh) {
  rh = tvd_unset;
  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) != 0) continue;
    for (int k = 1; k <= nvrt; ++k)
      for (int itr = 1; itr <= ntr; ++itr) rh(itr, k, j) = 0;
    if (!interior_wet(j) || iupwind(isdel(1, j)) != 0 || iupwind(isdel(2, j)) != 0) continue;
    for (int k = kbs(j) + 1; k <= nvrt; ++k) {
      const double q = fh(k, j);
      if (q < tvd_unset_below) abort_with("Left out horizontal flux (3):", j, k);
      const int up = q > 0 ? isdel(1, j) : isdel(2, j);
      const int dn = q > 0 ? isdel(2, j) : isdel(1, j);
      double* num = scratch(ntr);
      add_side_inflows(ntr, up, k, fh, /*warn=*/false, num);
      const double aq = std::fabs(q);
      for (int itr = 1; itr <= ntr; ++itr) {
        const double den = aq * (tr_el(itr, k, up) - tr_el(itr, k, dn));
        if (std::fabs(den) > 1e-20) rh(itr, k, j) = num[itr - 1] / den;
      }
    }
  }
  talvex_msgp::exchange_s3d_tr2(rh);
}

void tvd_hface_limited_fluxes(int ntr, const FArray2<double>& fh, const FArray1<int>& iupwind,
                              const FArray3<double>& rh, FArray3<double>& fmh) {
  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) != 0 || !interior_wet(j)) continue;
    if (iupwind(isdel(1, j)) != 0 && iupwind(isdel(2, j)) != 0) continue;
    for (int k = kbs(j) + 1; k <= nvrt; ++k) {
      const double q = fh(k, j);
      const int up = q > 0 ? isdel(1, j) : isdel(2, j);
      double* s = scratch(ntr);
      for (int m = 1; m <= i34(up); ++m) {
        const int isd = elside(m, up);
        if (kbs(isd) >= k || fh(k, isd) * ssign(m, up) <= 0) continue;
        for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += share(rh(itr, k, isd));
      }
      for (int itr = 1; itr <= ntr; ++itr)
        fmh(itr, k, j) = q * (1 - 0.5 * flux_lim(rh(itr, k, j)) + s[itr - 1]);
    }
  }
}

}  // namespace talvex
