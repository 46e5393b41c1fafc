//===-- Hydro/talvex_step/tracers.cpp - the tracer phase of the step -*- C++ -*-===//
/// \file
/// \brief Phase 18 of the step: fills the source terms of the tracer
/// equation (net surface heat flux and solar heating of temperature),
/// transports the tracers with the scheme of itr_met, mixes point sources
/// into the bottom prism, relaxes tracers toward their nudging targets and
/// turns the prism values into node values.
///
/// Elements are worked on over 1..nea (ghosts included) from inputs that
/// agree on every process; node values are made at the resident nodes and
/// refreshed at the ghosts by one exchange.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/glbl/vertical.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"
#include "Hydro/transport_TVD/transport.h"

namespace talvex {

namespace {

using namespace talvex_glbl;

/// Short-wave penetration of the seven water types: fraction of the first
/// band and the e-folding depths (m) of the two bands.
struct WaterType {
  double r, d1, d2;
};
constexpr WaterType kWaterTypes[7] = {
    {0.58f, 0.35f, 23.0f}, {0.62f, 0.6f, 20.0f}, {0.67f, 1.0f, 17.0f}, {0.77f, 1.5f, 14.0f},
    {0.78f, 1.4f, 7.9f},   {0.62f, 1.5f, 20.0f}, {0.8f, 0.9f, 2.1f}};

/// Net surface heat flux into the top prism and solar heating of every
/// prism of the wet elements (temperature only), in degrees per second.
void heat_budget_sources() {
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0) continue;
    const int n = i34(ie);
    double sf = 0, sr = 0;
    int wtype = 0;
    for (int j = 1; j <= n; ++j) {
      const int nd = elnode(j, ie);
      sf += sflux(nd) / n;
      sr += srad(nd) / n;
      wtype = std::max(wtype, iwater_type(nd));
    }
    flx_sf(1, ie) = sf / 1000 / 4184;
    if (wtype < 1 || wtype > 7) talvex_msgp::parallel_abort("Unknown water type (3)");
    const WaterType& w = kWaterTypes[wtype - 1];
    auto irradiance = [&](double d) {
      return sr * (w.r * std::exp(-d / w.d1) + (1 - w.r) * std::exp(-d / w.d2));
    };
    for (int k = kbe(ie) + 1; k <= nvrt; ++k) {
      const double d_bot = std::min(ze(nvrt, ie) - ze(k - 1, ie), 500.0);
      const double d_top = std::min(ze(nvrt, ie) - ze(k, ie), 500.0);
      if (d_top < 0 || d_top > d_bot) {
        std::string msg = fio::list_string("Depth<0 in upwind transport:", ie, k, d_bot, d_top,
                                           ze(nvrt, ie));
        for (int kk = kbe(ie); kk <= nvrt; ++kk) {
          msg += fio::list_string(kk);
          for (int j = 1; j <= n; ++j) msg += fio::list_string(znl(kk, elnode(j, ie)));
        }
        msg.resize(errmsg_len, ' ');
        errmsg = msg;
        talvex_msgp::parallel_abort(errmsg);
      }
      const double i_top = irradiance(d_top), i_bot = irradiance(d_bot);
      if (i_top < i_bot && ifort12(19) == 0) {
        ifort12(19) = 1;
        fio::write_list(12, "Reset negative solar hearting:", ielg(ie), k, i_top, i_bot,
                        i_top - i_bot);
      }
      const double h = std::max(0.0, i_top - i_bot) / 1000 / 4184 / (ze(k, ie) - ze(k - 1, ie));
      bdy_frc(1, k, ie) = std::isnan(h) ? 0.0 : h;
    }
  }
}

/// Point sources mix into the bottom prism of their element; a source
/// concentration not above -99 takes the ambient value.
void mix_point_sources() {
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0 || vsource(ie) <= 0) continue;
    const int kb = kbe(ie);
    const double vol = (ze(kb + 1, ie) - ze(kb, ie)) * area(ie);
    if (vol <= 0) talvex_msgp::parallel_abort("STEP: bigv==0 (3)");
    const double r = vsource(ie) * dt / vol;
    for (int m = 1; m <= ntracers; ++m)
      if (msource(m, ie) > -99)
        tr_el(m, kb + 1, ie) = (msource(m, ie) * r + tr_el(m, kb + 1, ie)) / (1 + r);
  }
}

/// Relaxation toward the initial state or the input targets, then the
/// levels below the bottom take the bottom prism's value.
void nudge_and_fill() {
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0) continue;
    const int n = i34(ie), kb = kbe(ie);
    for (int j = 1; j <= ntr_modules; ++j) {
      if (ntrs(j) < 1 || inu_tr(j) == 0) continue;
      double f = 0;
      for (int l = 1; l <= n; ++l) f += tr_nudge(j, elnode(l, ie));
      f = f / n * dt;
      if (f < 0 || f > 1) talvex_msgp::abort_with("Nudging factor out of bound (2):", f);
      for (int k = kb + 1; k <= nvrt; ++k)
        for (int m = irange_tr(1, j); m <= irange_tr(2, j); ++m) {
          double target = 0;
          for (int l = 1; l <= n; ++l) {
            const int nd = elnode(l, ie);
            target += inu_tr(j) == 1
                          ? 0.5 * (tr_nd0(m, k, nd) + tr_nd0(m, k - 1, nd))
                          : 0.5 * (double(trnd_nu(m, k, nd)) + double(trnd_nu(m, k - 1, nd)));
          }
          tr_el(m, k, ie) = (1 - f) * tr_el(m, k, ie) + f * target / n;
        }
    }
    for (int k = 1; k <= kb; ++k)
      for (int m = 1; m <= ntracers; ++m) tr_el(m, k, ie) = tr_el(m, kb + 1, ie);
  }
}

/// Prism values to node values: linear in z between the prism centres at
/// each interior level of a wet element, then the area-weighted mean over
/// the wet elements around each wet resident node.  The tracer count is NTR
/// when it is given at compile time (NTR > 0), so that the loops over the
/// tracers of one level unroll; else ntracers.
template <int NTR>
void prisms_to_nodes_of() {
  const int ntracers = NTR > 0 ? NTR : talvex_glbl::ntracers;
  FArray3<double>& swild98 = step_workspace().tracer.swild98;
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0) continue;
    const int kb = kbe(ie);
    for (int k = kb + 1; k <= nvrt - 1; ++k) {
      const double ratio = (ze(k + 1, ie) - ze(k, ie)) / (ze(k + 1, ie) - ze(k - 1, ie));
      if (ratio <= 0 || ratio >= 1)
        talvex_msgp::abort_with("Ratio out of bound (2):", ie, k, ratio);
      for (int m = 1; m <= ntracers; ++m)
        swild98(m, k, ie) = (1 - ratio) * tr_el(m, k + 1, ie) + ratio * tr_el(m, k, ie);
    }
    for (int m = 1; m <= ntracers; ++m) {
      swild98(m, nvrt, ie) = tr_el(m, nvrt, ie);
      swild98(m, kb, ie) = tr_el(m, kb + 1, ie);
    }
  }
  // Area-weighted means over the wet elements of the ball, element by
  // element into the sums of the node's whole column, so that every level
  // still sums its elements in ball order.
  std::vector<double>& sum = step_workspace().tracer.sum;  // (ntracers, nvrt) sums of one node
  const std::size_t ntr = static_cast<std::size_t>(std::max(ntracers, 0));
  sum.assign(ntr * static_cast<std::size_t>(nvrt), 0.0);
  for (int i = 1; i <= np; ++i) {
    if (idry(i) != 0) continue;
    std::fill(sum.begin(), sum.end(), 0.0);
    double asum = 0;
    for (int l = 1; l <= nne(i); ++l) {
      const int ie = indel(l, i);
      if (idry_e(ie) != 0) continue;
      const double a = area(ie);
      const int kb = kbe(ie);
      asum += a;
      const auto col = std::as_const(swild98).column(ie);  // col(m, k)
      for (int k = 1; k <= nvrt; ++k) {
        double* s = &sum[static_cast<std::size_t>(k - 1) * ntr];
        const int kk = std::max(k, kb);
        for (int m = 1; m <= ntracers; ++m) s[m - 1] += a * col(m, kk);
      }
    }
    if (asum == 0) talvex_msgp::abort_with("Isolated wet node (9):", i);
    for (int k = 1; k <= nvrt; ++k) {
      const double* s = &sum[static_cast<std::size_t>(k - 1) * ntr];
      for (int m = 1; m <= ntracers; ++m) tr_nd(m, k, i) = s[m - 1] / asum;
    }
  }
}

void prisms_to_nodes() {
  talvex_msgp::keep_or_allocate(step_workspace().tracer.swild98, "STEP: fail to alloc (1.1)",
                                ntracers, nvrt, nea);
  switch (ntracers) {
    case 1: prisms_to_nodes_of<1>(); break;
    case 2: prisms_to_nodes_of<2>(); break;
    default: prisms_to_nodes_of<0>(); break;
  }
  talvex_msgp::exchange_p3d_tr(tr_nd);
}

}  // namespace

void step_tracers(int it) {
  const bool root = talvex_msgp::myrank == 0;
  bdy_frc = 0.0;
  flx_sf = 0.0;
  flx_bt = 0.0;

  if (ihconsv != 0) heat_budget_sources();

  double difnum_max_l = 0;
  if (itr_met == 1 || itr_met == 2)
    do_transport_tvd(it, itr_met >= 2, ntracers, difnum_max_l);
  else if (itr_met == 3 || itr_met == 4)
    do_transport_tvd_imp(it, itr_met >= 2, ntracers, difnum_max_l);
  if (root) fio::write_list(16, "done tracer transport...");
  difnum_max_l2 = std::max(difnum_max_l2, difnum_max_l);

  if (if_source == 1) mix_point_sources();
  nudge_and_fill();
  prisms_to_nodes();

  if (root) fio::write_list(16, "done solving transport equation");
}

}  // namespace talvex
