//===-- Hydro/transport_TVD/transport_tvd.cpp - explicit tracer transport -*- C++ -*-===//
/// \file
/// \brief do_transport_tvd: finite-volume transport of every tracer on the
/// prisms, upwind or TVD, in explicit sub-steps limited by the Courant
/// condition of the inflows (one length on all processes), each ending with
/// an implicit solve per element column for vertical diffusion (and, in
/// upwind columns, vertical advection), surface and bottom fluxes, sources
/// and optional horizontal diffusion.
///
/// Advection is written as inflows only, |q| (C_across - C) per inflow
/// face (with the implicit outflows on the diagonal), over prism volumes
/// that grow linearly from the previous levels to the new ones: the fluxes
/// through the moving level surfaces close every prism's volume change, so
/// this is the conservative upwind update.  The columns are solved for the
/// change over the sub-step.  The TVD scheme adds at every face of a TVD
/// element the limited second-order correction 0.5 phi(r) |q| (C - C_across)
/// and limits its sub-step by the limited fluxes.
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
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

/// Work arrays of one call (kept between calls only to spare the
/// allocation; every value is set again by the call that uses it).
struct Work {
  FArray3<double> trel_tmp;        // (ntr, nvrt, nea) concentrations of the sub-step
  FArray2<double> fh;              // (nvrt, nsa) flux_adv_hface
  FArray3<double> fmh, fmv;        // (ntr, nvrt, ns), (ntr, nvrt, ne) limited fluxes (upwind: 1, nvrt, ...)
  FArray3<double> rh, rv;          // (ntracers, nvrt, nsa), (ntracers, nvrt, nea) ratios
  FArray1<int> iupwind;            // (nea) 1 = upwind element
  std::vector<double> lo, di, up, rhs, sol, gam, p, b, dfm;
} w;

/// Copies the values first..last, one run in memory, to the run to..to_last.
/// Callers index all four ends, so that a checked build checks both runs
/// lie in their arrays; it checks here that the runs are of one length.
void copy_run(const double* first, const double* last, double* to,
              [[maybe_unused]] const double* to_last) {
#ifdef TALVEX_BOUNDS_CHECK
  if (to_last - to != last - first)
    abort_with("Transport: copied runs differ in length:", last - first + 1, to_last - to + 1);
#endif
  std::copy(first, last + 1, to);
}

}  // namespace

void do_transport_tvd(int it, bool ltvd, int ntr, double& difnum_max_l) {
  difnum_max_l = 0;
  if (ntr <= 0) return;
  if (ntr > ntracers) abort_with("Transport: too many tracers:", ntr, ntracers);

  // A. Preparation.
  using talvex_msgp::allocate_or_abort, talvex_msgp::keep_or_allocate;
  // Upwind fluxes are the same for every tracer: they are held once.
  const int nfm = ltvd ? ntr : 1;
  size_shared_work(ntr, nfm, ltvd, w.trel_tmp, w.fh, w.fmh, w.rh, w.iupwind);
  keep_or_allocate(w.fmv, kTransportAlloc, nfm, nvrt, ne);
  // The ratios are exchanged, so they carry the whole tracer dimension; the
  // upwind scheme reads none.
  if (ltvd) keep_or_allocate(w.rv, kTransportAlloc, ntracers, nvrt, nea);
  for (auto* v : {&w.lo, &w.di, &w.up, &w.gam, &w.dfm})
    allocate_or_abort(*v, kTransportAlloc, nvrt + 1);
  // The inflow sums p are held per row like the right-hand sides, so that a
  // column's are cleared at once.
  for (auto* v : {&w.rhs, &w.sol, &w.p})
    allocate_or_abort(*v, kTransportAlloc, static_cast<long>(ntr) * nvrt);
  allocate_or_abort(w.b, kTransportAlloc, ntr);

  if (ltvd) {
    // The ratios look into the second ghost tier.
    for (int ie = 1; ie <= ne; ++ie) idry_e_2t(ie) = idry_e(ie);
    talvex_msgp::exchange_e2di_2t(idry_e_2t);
    talvex_msgp::exchange_e3d_2t_tr(tr_el);
  }
  tvd_hface_fluxes(it, w.fh);
  if (ltvd) {
    tvd_upwind_flags(nea, w.iupwind);
  } else {
    w.iupwind = 0;
  }

  if (nfm == 1 && ns > 0) {
    // Fluxes held once: the side fluxes of sides 1..ns are the first values
    // of fh in one run, and the whole of fmh.
    copy_run(&w.fh(1, 1), &w.fh(nvrt, ns), &w.fmh(1, 1, 1), &w.fmh(1, nvrt, ns));
  } else {
    for (int j = 1; j <= ns; ++j)
      for (int k = 1; k <= nvrt; ++k)
        for (int itr = 1; itr <= nfm; ++itr) w.fmh(itr, k, j) = w.fh(k, j);
  }
  for (int ie = 1; ie <= ne; ++ie) {
    const auto fv = std::as_const(flux_adv_vface).column(ie);  // fv(k, 1)
    if (idry_e(ie) == 0)
      for (int k = kbe(ie) + 1; k <= nvrt - 1; ++k)
        if (fv(k, 1) < tvd_unset_below) abort_with("Transport: Left out vertical flux (3):", ie, k);
    const auto fm = w.fmv.column(ie);
    for (int k = 1; k <= nvrt; ++k)
      for (int itr = 1; itr <= nfm; ++itr) fm(itr, k) = fv(k, 1);
  }

  // B. Sub-steps.
  double left = dt, dtb = 0;
  int nsub = 0;
  SubstepLog log;
  double* const b = w.b.data();
  while (left >= 1e-8) {
    ++nsub;
    if (ltvd) {
      tvd_full_ratios(ntr, w.fh, w.iupwind, w.rh, w.rv);
      tvd_full_limited_fluxes(ntr, w.fh, w.rh, w.rv, w.fmh, w.fmv);
    }
    // Upwind fluxes do not change within the call: one length serves.
    // With fluxes held once, every tracer has the length of the first.
    if (ltvd || nsub == 1)
      dtb = substep_length(nfm, left, ltvd, w.iupwind, w.fmh, &w.fmv, log, step_fluxes::new_levels(it));
    dtb = std::min(dtb, left);
    if (!(dtb > 0)) abort_with("Transport: sub-step vanished:", it, nsub, dtb);
    check_substep_count(it, nsub, dtb);
    left -= dtb;
    // Prism volumes grow linearly over the step from the previous levels to
    // the new ones, as the vertical fluxes assume.
    const double frac = left < 1e-8 ? 1.0 : (dt - left) / dt;

    if (ntr == tr_el.size(1)) {
      // The same layout: items 1..nea of tr_el are the first values in one
      // run, and the whole of trel_tmp.
      copy_run(&tr_el(1, 1, 1), &tr_el(ntr, nvrt, nea), &w.trel_tmp(1, 1, 1),
               &w.trel_tmp(ntr, nvrt, nea));
    } else {
      for (int ie = 1; ie <= nea; ++ie)
        for (int k = 1; k <= nvrt; ++k)
          for (int itr = 1; itr <= ntr; ++itr) w.trel_tmp(itr, k, ie) = tr_el(itr, k, ie);
    }
    const FArray3<double>& c = w.trel_tmp;

    // The columns, with the tracer count fixed at compile time for one and
    // two tracers (so that the loops over the tracers of a row unroll).
    auto solve_columns = [&](auto ntr_c) {
      const int ntr = ntr_c;
      for (int ie = 1; ie <= ne; ++ie) {
        if (idry_e(ie) != 0) continue;
        const int kb = kbe(ie), n = nvrt - kb;
        const bool tvd_el = ltvd && w.iupwind(ie) == 0;
        const FArray2<double>* zn = step_fluxes::new_levels(it);
        for (int k = kb; k <= nvrt; ++k) w.dfm[k] = dfh_mean(ie, k);
        ElementFaces faces;
        element_faces(ie, faces);
        const std::size_t rows = static_cast<std::size_t>(n) * ntr;
        std::fill_n(w.rhs.begin(), rows, 0.0);
        std::fill_n(w.p.begin(), rows, 0.0);
        for (int k = kb + 1; k <= nvrt; ++k) {
          const int i = k - kb - 1;  // row, from 0
          const double vol = prism_volume_after(ie, k, zn, frac);
          // The system is solved for the change over the sub-step, so that
          // every term is a difference and a uniform tracer stays uniform.
          double* const r = &w.rhs[static_cast<std::size_t>(i) * ntr];
          double* const p = &w.p[static_cast<std::size_t>(i) * ntr];
          double lo = 0, di = 1, up = 0;

          // Vertical diffusion, implicit.
          if (k < nvrt) {
            const double d = dtb * area(ie) * w.dfm[k] / vol / ((ze(k + 1, ie) - ze(k - 1, ie)) / 2);
            up -= d, di += d;
            for (int itr = 1; itr <= ntr; ++itr) r[itr - 1] += d * (c(itr, k + 1, ie) - c(itr, k, ie));
          }
          if (k > kb + 1) {
            const double d = dtb * area(ie) * w.dfm[k - 1] / vol / ((ze(k, ie) - ze(k - 2, ie)) / 2);
            lo -= d, di += d;
            for (int itr = 1; itr <= ntr; ++itr) r[itr - 1] += d * (c(itr, k - 1, ie) - c(itr, k, ie));
          }

          // Vertical advection, inflows through the top (level k) and bottom
          // (level k-1) faces: implicit upwind, or explicit in TVD elements.
          for (int side = 0; side < 2; ++side) {
            const int face = side == 0 ? k : k - 1, across = side == 0 ? k + 1 : k - 1;
            const bool exists = side == 0 ? k != nvrt : k - 1 != kb;
            if (!exists) continue;
            const double q1 = w.fmv(1, face, ie);
            if (side == 0 ? !(q1 < 0) : !(q1 > 0)) {
              // Implicit outflow: the prism loses its new value.
              if (!tvd_el && q1 != 0) di += std::fabs(q1) * dtb / vol;
              continue;
            }
            if (!tvd_el) {
              const double wv = std::fabs(q1) * dtb / vol;
              (side == 0 ? up : lo) -= wv;
              for (int itr = 1; itr <= ntr; ++itr) r[itr - 1] += wv * (c(itr, across, ie) - c(itr, k, ie));
            } else {
              const double wv = std::fabs(flux_adv_vface(face, 1, ie)) * dtb / vol;
              for (int itr = 1; itr <= ntr; ++itr) {
                p[itr - 1] += std::fabs(w.fmv(itr, face, ie));
                r[itr - 1] += wv * (c(itr, across, ie) - c(itr, k, ie));
              }
            }
          }
          // Limited corrections at both vertical faces, either direction.
          if (tvd_el) {
            if (k != nvrt) {
              const double wv = std::fabs(flux_adv_vface(k, 1, ie)) * dtb / vol;
              for (int itr = 1; itr <= ntr; ++itr)
                r[itr - 1] += 0.5 * flux_lim(w.rv(itr, k, ie)) * wv * (c(itr, k, ie) - c(itr, k + 1, ie));
            }
            if (k - 1 != kb) {
              const double wv = std::fabs(flux_adv_vface(k - 1, 1, ie)) * dtb / vol;
              for (int itr = 1; itr <= ntr; ++itr)
                r[itr - 1] +=
                    0.5 * flux_lim(w.rv(itr, k - 1, ie)) * wv * (c(itr, k, ie) - c(itr, k - 1, ie));
            }
          }

          hface_terms(faces, ie, k, ntr, dtb, vol, ltvd, c, w.fh, w.fmh, w.rh, r, p, b);
          courant_check(ie, k, ntr, dtb, vol, p);
          for (int itr = 1; itr <= ntr; ++itr) r[itr - 1] += bdy_frc(itr, k, ie) * dtb;
          if (ihdif != 0)
            difnum_max_l = std::max(difnum_max_l,
                                    hdif_terms(ie, k, 1, ntr, dtb, vol, c, r, "TRANSPORT: Height<=0"));
          if (k == nvrt)
            for (int itr = 1; itr <= ntr; ++itr) r[itr - 1] += flx_sf(itr, ie) * dtb * area(ie) / vol;
          if (k == kb + 1)
            for (int itr = 1; itr <= ntr; ++itr) r[itr - 1] -= flx_bt(itr, ie) * dtb * area(ie) / vol;
          w.lo[i] = lo, w.di[i] = di, w.up[i] = up;
        }

        tridag(nvrt, ntr, n, ntr, w.lo.data(), w.di.data(), w.up.data(), w.rhs.data(),
               w.sol.data(), w.gam.data());
        for (int k = kb + 1; k <= nvrt; ++k)
          for (int itr = 1; itr <= ntr; ++itr)
            tr_el(itr, k, ie) = c(itr, k, ie) + w.sol[static_cast<std::size_t>(k - kb - 1) * ntr + itr - 1];
        clip_and_fill(ie, ntr);
      }
    };
    if (ntr == 2)
      solve_columns(std::integral_constant<int, 2>{});
    else if (ntr == 1)
      solve_columns(std::integral_constant<int, 1>{});
    else
      solve_columns(ntr);

    if (ltvd) {
      talvex_msgp::exchange_e3d_2t_tr(tr_el);
    } else {
      talvex_msgp::exchange_e3d_tr2(tr_el);
    }
  }

  // C. End of the call.
  write_substep_log(it, nsub, log);
  if (difnum_max_l > 0.5) fio::write_list(12, "Transport: diffusion # exceeds 0.5:", it, difnum_max_l);
}

}  // namespace talvex
