//===-- Dod2i/dod2i_main.cpp - single-class sediment step ----------*- C++ -*-===//
/// \file
/// \brief One step of the single-class sediment model: transport rates from
/// the depth-averaged flow of the step, the bed change from their divergence and
/// the node fields of the results and of the next step's drag.
///
/// The node method works per element (element means of the flow, depth
/// gradient and grain size) and moves the bed with node-centred control
/// volumes; the element method works per resident side and moves the bed
/// element by element.  Among the hydrodynamic state only dp changes.
/// Waves are not modelled: every formula gets zero orbital velocity,
/// period, height, direction and length.
#include "Dod2i/dod2i_main.h"

#include <cmath>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_filter.h"
#include "Dod2i/dod2i_friction.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_morpho.h"
#include "Dod2i/dod2i_transport.h"

namespace talvex {

SedimentWorkspace the_sediment_workspace;

namespace g = talvex_glbl;
namespace m = talvex_msgp;
using m::keep_or_allocate;

namespace {

constexpr int kWarn = 12;      // the process's warnings file
constexpr double kRhos = 2650;  // sediment density, kg/m^3

/// Thresholds of motion of one point.
struct Thresh {
  double dstar = 0, ucr_c = 0, ucr_w = 0, theta_cr = 0, tau_cr = 0;
};

Thresh thresholds(double d50, double d90, double htot) {
  Thresh t;
  compute_thresh(d50, d90, htot, 0.0, t.dstar, t.ucr_c, t.ucr_w, t.theta_cr, t.tau_cr);
  return t;
}

/// Bed-slope factor argument: the rise of the bed along the flow, at most
/// 0.6 (also when the gradient is not a number); 0 unless islope = 1.
double flow_slope(double u, double v, const double gr[2]) {
  if (dod2i_mod::islope != 1) return 0;
  const double a = std::atan2(v, u);
  const double gs = std::cos(a) * gr[0] + std::sin(a) * gr[1];
  if (gs < -0.6 || std::isnan(gs)) return 0.6;
  return -gs;
}

/// The transport formula of itrans at one point (qb, qs enter with the
/// values the formulas may leave), the class share on the total load, the
/// bed-slope diffusion, the ramp and the transport factor.
void point_rates(const Thresh& t, double htot, double u, double v, double d50, double cd,
                 const double gr[2], double share, double r, double qb[2], double qs[2],
                 double qt[2]) {
  using namespace dod2i_mod;
  const double slope = flow_slope(u, v, gr);
  switch (itrans) {
    case 1: eh67(cd, d50, u, v, slope, qt); break;
    case 2: aw73(cd, d50, u, v, htot, slope, t.dstar, qt); break;
    case 3:
      svr97_bedl(cd, d50, u, v, htot, gr, t.ucr_c, t.tau_cr, 0.0, qb);
      svr97_susp(cd, d50, u, v, t.dstar, t.ucr_c, 0.0, qs);
      break;
    case 4:
      vr07_bedl(cd, d50, u, v, htot, gr, 0.0, t.ucr_c, t.ucr_w, t.tau_cr, qb);
      vr07_susp(d50, u, v, 0.0, t.dstar, t.ucr_c, t.ucr_w, qs);
      break;
    case 5:
      cl11_tot(d50, t.dstar, gr, 0.0, htot, t.theta_cr, 0.0, u, v, 0.0, 0.0, qb, qs);
      break;
    default: break;
  }
  if (itrans >= 3)
    for (int k = 0; k < 2; ++k) qt[k] = (qs[k] + qb[k]) * (1 - 1.6 * slope);
  for (int k = 0; k < 2; ++k) {
    qt[k] *= share;
    qt[k] = (qt[k] + std::fabs(qt[k]) * diffac * (1 - poro) * gr[k]) * r * transfac;
  }
}

void warn_nan(int it, int ip) {
  fio::write_list(kWarn, "Warning (2) for it:", it, " and node: ", g::iplg(ip));
  fio::write_list(kWarn, "dp = ", g::dp(ip));
}

}  // namespace

// ---- Shared pieces -----------------------------------------------------------

void dod2i_log(const char* line) {
  if (m::myrank == 0) fio::write_list(16, line);
}

double dod2i_ramp(int it, bool from_zero) {
  using namespace dod2i_mod;
  const int start = from_zero ? 0 : iskip;
  if (it < start) return 0;
  if (qramp < 1) return 1;
  return std::tanh(2.0 * (it - start) * g::dt / qramp);
}

void dod2i_side_velocities(FArray1<double>& us, FArray1<double>& vs) {
  const int nvrt = g::nvrt;
  for (int is = 1; is <= g::nsa; ++is) {
    us(is) = 0, vs(is) = 0;
    if (g::idry_s(is) == 1) continue;
    const int k0 = g::kbs(is);
    const double h = g::zs(nvrt, is) - g::zs(k0, is);
    if (h <= 0) m::parallel_abort("DOD2I: htot<=0");
    if (k0 == nvrt - 1) {
      // One layer: the column holds one velocity at every level.
      us(is) = g::su2(nvrt, is), vs(is) = g::sv2(nvrt, is);
      continue;
    }
    double uu = 0, vv = 0;
    for (int k = k0 + 1; k <= nvrt; ++k) {
      const double dz = g::zs(k, is) - g::zs(k - 1, is);
      uu += 0.5 * (g::su2(k - 1, is) + g::su2(k, is)) * dz;
      vv += 0.5 * (g::sv2(k - 1, is) + g::sv2(k, is)) * dz;
    }
    us(is) = uu / h, vs(is) = vv / h;
  }
}

void dod2i_exchange_col(FArray2<double>& a, int k, char kind) {
  SedimentWorkspace& ws = dod2i_workspace();
  FArray1<double>&col_e = ws.col_e, &col_s = ws.col_s, &col_p = ws.col_p;
  const int n = static_cast<int>(a.size(1));
  FArray1<double>& b = kind == 'e' ? col_e : kind == 's' ? col_s : col_p;
  keep_or_allocate(b, kDod2iWorkAlloc, n);
  for (int i = 1; i <= n; ++i) b(i) = a(i, k);
  if (kind == 'e') m::exchange_e2d(b);
  else if (kind == 's') m::exchange_s2d(b);
  else m::exchange_p2d(b);
  for (int i = 1; i <= n; ++i) a(i, k) = b(i);
}

namespace {

/// Columns of item-first arrays, for one batched exchange.
void add_cols(std::vector<m::xcolumn>& cols, FArray2<double>& a) {
  for (long k = 1; k <= a.size(2); ++k) cols.emplace_back(a, k);
}

}  // namespace

void dod2i_smooth_velocities(FArray1<double>& us, FArray1<double>& vs, double coef,
                             const FArray1<bool>* skip) {
  SedimentWorkspace& ws = dod2i_workspace();
  FArray1<double>&sm_wu = ws.sm_wu, &sm_wv = ws.sm_wv, &sm_nu = ws.sm_nu, &sm_nv = ws.sm_nv;
  FArray1<int>& filterable = ws.filterable;
  const int nsa = g::nsa, ns = g::ns;
  keep_or_allocate(sm_wu, kDod2iWorkAlloc, nsa);
  keep_or_allocate(sm_wv, kDod2iWorkAlloc, nsa);
  keep_or_allocate(sm_nu, kDod2iWorkAlloc, nsa);
  keep_or_allocate(sm_nv, kDod2iWorkAlloc, nsa);
  keep_or_allocate(filterable, kDod2iWorkAlloc, nsa);
  for (int is = 1; is <= nsa; ++is) {
    sm_wu(is) = us(is), sm_wv(is) = vs(is);
    const int e1 = g::isdel(1, is), e2 = g::isdel(2, is);
    // A side between a dry and a wet element carries no flow into the stencil.
    if (e1 > 0 && e2 > 0 && g::idry_e(e1) + g::idry_e(e2) == 1) sm_wu(is) = 0, sm_wv(is) = 0;
    filterable(is) = is <= ns && e2 != 0 && g::idry_s(is) != 1 && !(skip && (*skip)(is));
  }
  m::exchange_columns(m::nbr_set::sides, {sm_wu, sm_wv});
  for (int pass = 1; pass <= dod2i_mod::ufilter; ++pass) {
    for (int is = 1; is <= ns; ++is) {
      if (!filterable(is)) continue;
      double su = -4 * sm_wu(is), sv = -4 * sm_wv(is);
      for (int j = 1; j <= 4; ++j) {
        const int nb = g::isidenei2(j, is);
        su += sm_wu(nb), sv += sm_wv(nb);
      }
      sm_nu(is) = sm_wu(is) + coef * su;
      sm_nv(is) = sm_wv(is) + coef * sv;
    }
    for (int is = 1; is <= ns; ++is)
      if (filterable(is)) us(is) = sm_nu(is), vs(is) = sm_nv(is);
    m::exchange_columns(m::nbr_set::sides, {us, vs});
    for (int is = 1; is <= nsa; ++is) sm_wu(is) = us(is), sm_wv(is) = vs(is);
  }
}

void dod2i_element_transport(int ie, double htot, double u, double v, double d50, double d90,
                             double d50r, double share, double r, double& cd) {
  using namespace dod2i_mod;
  const Thresh t = thresholds(d50, d90, htot);
  if (irough == 1) {
    z0_e(ie) = d50r / 12;
  } else if (irough == 2) {
    bedform_predictor_s97(d50r, htot, u, v, 0.0, 0.0, t.tau_cr, t.theta_cr, z0cr_e(ie),
                          z0wr_e(ie), z0sw_e(ie), z0_e(ie));
  } else if (irough == 3) {
    bedform_predictor_vr07(d50r, htot, u, v, 0.0, z0cr_e(ie), z0wr_e(ie), z0sw_e(ie), z0_e(ie));
  }
  if (std::abs(idrag) > 1) compute_drag(d50r, htot, z0_e(ie), u, v, idrag, cd);
  const double gr[2] = {dpdxy_e(ie, 1), dpdxy_e(ie, 2)};
  double qb[2] = {qb_e(ie, 1), qb_e(ie, 2)}, qs[2] = {qs_e(ie, 1), qs_e(ie, 2)};
  double qt[2] = {qtot_e(ie, 1), qtot_e(ie, 2)};
  point_rates(t, htot, u, v, d50, cd, gr, share, r, qb, qs, qt);
  for (int k = 1; k <= 2; ++k) {
    qb_e(ie, k) = qb[k - 1], qs_e(ie, k) = qs[k - 1], qtot_e(ie, k) = qt[k - 1];
  }
}

void dod2i_node_means(const FArray1<double>& cd_e, const FArray2<double>& qb_src,
                      const FArray2<double>& qs_src, const FArray2<double>& qtot_src,
                      const FArray2<double>& qdt, const FArray1<double>& dp_before,
                      const char* neigh_msg) {
  FArray2<double>& nm_mean = dod2i_workspace().nm_mean;
  using namespace dod2i_mod;
  keep_or_allocate(nm_mean, kDod2iWorkAlloc, g::npa, 2);
  for (auto* a : {&dpdxy, &qav, &qb, &qs, &qtot, &nm_mean}) *a = 0;
  cdsed = 0, cflsed = 0;
  // The divisor of the step-averaged rate; a zero filter period leaves it 0.
  const double per = dtdod2i * g::dt;
  // Every resident node adds up its ball in global element order, so that
  // a node on an interface gets the same means on every partition.
  const resident_node_lists& nl = node_lists;
  for (int ip = 1; ip <= g::np; ++ip) {
    if (g::idry(ip) == 1) continue;
    const int first = nl.ball_start[ip - 1], n = nl.ball_start[ip] - first;
    const double h = g::eta2(ip) + dp_before(ip);
    if (n == 0 || h == 0) m::parallel_abort(neigh_msg);
    for (int j = first; j < first + n; ++j) {
      const int ie = nl.ball_elem[j];
      cdsed(ip) += cd_e(ie);
      for (int k = 1; k <= 2; ++k) {
        dpdxy(ip, k) += dpdxy_e(ie, k);
        qav(ip, k) += qdt(ie, k);
        nm_mean(ip, k) += qdt(ie, k);
        qb(ip, k) += qb_src(ie, k);
        qs(ip, k) += qs_src(ie, k);
        qtot(ip, k) += qtot_src(ie, k);
      }
    }
    cdsed(ip) /= n;
    for (int k = 1; k <= 2; ++k) {
      dpdxy(ip, k) /= n;
      nm_mean(ip, k) /= n;
      qav(ip, k) = per != 0 ? qav(ip, k) * kRhos / (per * n) : 0;
      qb(ip, k) = qb(ip, k) * kRhos / n;
      qs(ip, k) = qs(ip, k) * kRhos / n;
      qtot(ip, k) = qtot(ip, k) * kRhos / n;
    }
    cflsed(ip) = 3 * std::sqrt(nm_mean(ip, 1) * nm_mean(ip, 1) + nm_mean(ip, 2) * nm_mean(ip, 2)) /
                 (h * std::sqrt(vc_area(ip)));
  }
  // The ghost copies take their owners' means, all in one exchange.
  std::vector<m::xcolumn> cols{cdsed, cflsed};
  for (auto* a : {&dpdxy, &qav, &qb, &qs, &qtot}) add_cols(cols, *a);
  m::exchange_columns(m::nbr_set::nodes, cols);
}

void dod2i_node_velocities(const FArray1<double>& us, const FArray1<double>& vs) {
  FArray1<double>& nv_cnt = dod2i_workspace().nv_cnt;
  using namespace dod2i_mod;
  keep_or_allocate(nv_cnt, kDod2iWorkAlloc, g::npa);
  u2_tmp = 0, v2_tmp = 0, nv_cnt = 0;
  // Every resident node sums its sides in global-number order; the other
  // copies take the owner's sums.
  const resident_node_lists& ts = node_lists;
  for (int ip = 1; ip <= g::np; ++ip) {
    if (g::idry(ip) == 1) continue;
    for (int k = ts.side_start[ip - 1]; k < ts.side_start[ip]; ++k) {
      const int is = ts.side[k];
      u2_tmp(ip) += us(is), v2_tmp(ip) += vs(is), nv_cnt(ip) += 1;
    }
  }
  m::exchange_columns(m::nbr_set::nodes, {u2_tmp, v2_tmp, nv_cnt});
  for (int ip = 1; ip <= g::npa; ++ip) {
    if (g::idry(ip) == 1) continue;
    if (nv_cnt(ip) == 0) m::parallel_abort("dod2i_main_node: impossible (1)");
    u2_tmp(ip) /= nv_cnt(ip), v2_tmp(ip) /= nv_cnt(ip);
  }
}

void dod2i_filter_bathy() {
  FArray1<double>&filt_a = dod2i_workspace().filt_a, &filt_b = dod2i_workspace().filt_b;
  keep_or_allocate(filt_a, kDod2iWorkAlloc, g::npa);
  keep_or_allocate(filt_b, kDod2iWorkAlloc, g::npa);
  const FArray1<double>* out = &filt_a;
  switch (dod2i_mod::ifilt) {
    case 1: dod2i_filter_extrema(g::dp, filt_a); break;
    case 2: dod2i_filter_slope(g::dp, filt_a); break;
    case 3:
      dod2i_filter_slope(g::dp, filt_a);
      dod2i_filter_extrema(filt_a, filt_b);
      out = &filt_b;
      break;
    default: return;
  }
  for (int ip = 1; ip <= g::npa; ++ip) g::dp(ip) = (*out)(ip);
  m::exchange_p2d(g::dp);
}

// ---- The steps ---------------------------------------------------------------

void dod2i_main(int it) {
  if (dod2i_mod::imeth == 1) dod2i_main_node(it);
  else dod2i_main_el(it);
}

void dod2i_main_node(int it) {
  SedimentWorkspace& ws = dod2i_workspace();
  FArray1<double>&us_l = ws.us_l, &vs_l = ws.vs_l, &cd_l = ws.cd_l, &dp_l = ws.dp_l;
  FArray1<double>&diffu_buf = ws.diffu_buf, &qf_in = ws.qf_in;
  using namespace dod2i_mod;
  const int nea = g::nea, npa = g::npa, nsa = g::nsa;
  const double r = dod2i_ramp(it);

  // Transport velocities: the depth average of every side's column,
  // smoothed on request.
  keep_or_allocate(us_l, kDod2iWorkAlloc, nsa);
  keep_or_allocate(vs_l, kDod2iWorkAlloc, nsa);
  keep_or_allocate(cd_l, kDod2iWorkAlloc, nea);
  keep_or_allocate(dp_l, kDod2iWorkAlloc, npa);
  keep_or_allocate(diffu_buf, kDod2iWorkAlloc, nea);
  dod2i_side_velocities(us_l, vs_l);
  if (ufilter != 0) {
    dod2i_smooth_velocities(us_l, vs_l, 0.125, nullptr);
    dod2i_log("done filtering velocities (dod2i)");
  }
  for (int ip = 1; ip <= npa; ++ip) dp_l(ip) = g::dp(ip);

  cd_l = 0;
  for (auto* a : {&dpdxy_e, &qb_e, &qs_e, &qtot_e}) *a = 0;
  z0_e = 0;
  for (int ie = 1; ie <= nea; ++ie) {
    double htot = 0, u = 0, v = 0, dm = 0, d9 = 0;
    dod2i_element_means(ie, us_l, vs_l, htot, u, v, cd_l(ie), [&](int ip, double w) {
      dm += d50(ip) * w, d9 += d90(ip) * w;
    });
    if (g::idry_e(ie) == 1 || htot <= h0_sed) continue;
    dod2i_element_transport(ie, htot, u, v, dm, d9, dm, 1.0, r, cd_l(ie));
  }
  // The ghost copies take their owners' values, all in one exchange.
  {
    std::vector<m::xcolumn> cols{cd_l, z0_e};
    for (auto* a : {&qb_e, &qs_e, &qtot_e, &dpdxy_e}) add_cols(cols, *a);
    m::exchange_columns(m::nbr_set::elements, cols);
  }

  if (qfilter == 1) {
    for (int k = 1; k <= 2; ++k) {
      keep_or_allocate(qf_in, kDod2iWorkAlloc, nea);
      for (int ie = 1; ie <= nea; ++ie) qf_in(ie) = qtot_e(ie, k);
      dod2i_filter_diffu(qf_in, diffu_buf, dod2i_item::element);
      for (int ie = 1; ie <= nea; ++ie) qtot_e(ie, k) = diffu_buf(ie);
    }
    dod2i_log("done filtering transport rate (dod2i)");
    std::vector<m::xcolumn> cols;
    add_cols(cols, qtot_e);
    m::exchange_columns(m::nbr_set::elements, cols);
  }

  // qtot_e agrees on every copy here, so the products do too: no exchange.
  for (int k = 1; k <= 2; ++k)
    for (int ie = 1; ie <= nea; ++ie) qdt_e(ie, k) = qtot_e(ie, k) * g::dt;

  if (imorpho == 1 && it > iskip) {
    dod2i_morpho(it);
    dod2i_log("done computing new bathymetry (dod2i)");
    // A zero period factor means no filtering (its period would be 0); the
    // period is formed in 8 bytes, where the product of two 4-byte factors
    // cannot overflow.
    const long long period = static_cast<long long>(dtdod2i) * nskip;
    if (ifilt >= 1 && period > 0 && it % period == 0) {
      dod2i_filter_bathy();
      dod2i_log("done filtering new bathy. (dod2i)");
    }
  }

  for (int ip = 1; ip <= npa; ++ip)
    if (std::isnan(g::dp(ip))) {
      warn_nan(it, ip);
      m::parallel_abort("Dod2i: depth is NaN");
    }

  dod2i_node_means(cd_l, qb_e, qs_e, qtot_e, qdt_e, dp_l, "dod2i_main: neigh");
  dod2i_node_velocities(us_l, vs_l);
  dod2i_log("done computing total sediment load (dod2i)");
}

void dod2i_main_el(int it) {
  SedimentWorkspace& ws = dod2i_workspace();
  FArray1<double>&us_l = ws.us_l, &vs_l = ws.vs_l, &cd_l = ws.cd_l, &nv_cnt = ws.nv_cnt;
  FArray1<double>&diffu_buf = ws.diffu_buf, &qf_in = ws.qf_in;
  using namespace dod2i_mod;
  const int nsa = g::nsa, ns = g::ns, npa = g::npa, np = g::np;
  const double r = dod2i_ramp(it, true);

  keep_or_allocate(cd_l, kDod2iWorkAlloc, nsa);
  keep_or_allocate(nv_cnt, kDod2iWorkAlloc, npa);
  keep_or_allocate(diffu_buf, kDod2iWorkAlloc, nsa);
  keep_or_allocate(us_l, kDod2iWorkAlloc, nsa);
  keep_or_allocate(vs_l, kDod2iWorkAlloc, nsa);
  dod2i_side_velocities(us_l, vs_l);
  cd_l = 0;
  for (auto* a : {&dpdxy_s, &qb_s, &qs_s, &qtot_s}) *a = 0;

  for (int is = 1; is <= ns; ++is) {
    const double u = us_l(is), v = vs_l(is);
    double htot = 0, dm = 0, d9 = 0;
    for (int j = 1; j <= 2; ++j) {
      const int nd = g::isidenode(j, is);
      htot += (g::eta2(nd) + g::dp(nd)) * 0.5;
      dm += d50(nd) * 0.5, d9 += d90(nd) * 0.5;
      if (idrag == 1) cd_l(is) += g::cdp(nd) * 0.5;
    }
    // Mean of the gradients of the side's elements; a boundary side takes
    // its one element's.
    for (int j = 1; j <= 2; ++j) {
      const int e = g::isdel(j, is);
      if (j == 2 && e == 0) {
        dpdxy_s(is, 1) *= 2, dpdxy_s(is, 2) *= 2;
        continue;
      }
      for (int c = 1; c <= 2; ++c) {
        double s = 0;
        for (int mm = 1; mm <= g::i34(e); ++mm) s += g::dp(g::elnode(mm, e)) * g::dldxy(mm, c, e);
        dpdxy_s(is, c) += 0.5 * s;
      }
    }
    if (g::idry_s(is) == 1 || htot <= h0_sed) continue;
    const Thresh t = thresholds(dm, d9, htot);
    const double z0 = dm / 12;
    if (std::abs(idrag) > 1) compute_drag(dm, htot, z0, u, v, idrag, cd_l(is));
    const double gr[2] = {dpdxy_s(is, 1), dpdxy_s(is, 2)};
    double qb[2] = {0, 0}, qs[2] = {0, 0}, qt[2] = {0, 0};
    point_rates(t, htot, u, v, dm, cd_l(is), gr, 1.0, r, qb, qs, qt);
    for (int k = 1; k <= 2; ++k) {
      qb_s(is, k) = qb[k - 1], qs_s(is, k) = qs[k - 1], qtot_s(is, k) = qt[k - 1];
    }
  }
  if (qfilter == 1) {
    // The filter reads the ghost copies.
    std::vector<m::xcolumn> cols;
    add_cols(cols, qtot_s);
    m::exchange_columns(m::nbr_set::sides, cols);
    for (int k = 1; k <= 2; ++k) {
      keep_or_allocate(qf_in, kDod2iWorkAlloc, nsa);
      for (int is = 1; is <= nsa; ++is) qf_in(is) = qtot_s(is, k);
      dod2i_filter_diffu(qf_in, diffu_buf, dod2i_item::side);
      for (int is = 1; is <= nsa; ++is) qtot_s(is, k) = diffu_buf(is);
    }
    dod2i_log("done filtering transport rate (dod2i)");
  }
  {
    // The ghost copies take their owners' values, all in one exchange.
    std::vector<m::xcolumn> cols{cd_l};
    for (auto* a : {&qtot_s, &dpdxy_s, &qb_s, &qs_s}) add_cols(cols, *a);
    m::exchange_columns(m::nbr_set::sides, cols);
  }

  // Node means of the side values (volume rates), each resident node
  // summing its sides in global-number order so that a node on an
  // interface gets the same mean on every partition.
  cdsed = 0, nv_cnt = 0;
  for (auto* a : {&dpdxy, &qb, &qs, &qtot}) *a = 0;
  const resident_node_lists& ts = node_lists;
  for (int ip = 1; ip <= np; ++ip) {
    if (g::idry(ip) == 1) continue;
    for (int j = ts.side_start[ip - 1]; j < ts.side_start[ip]; ++j) {
      const int is = ts.side[j];
      cdsed(ip) += cd_l(is);
      for (int k = 1; k <= 2; ++k) {
        dpdxy(ip, k) += dpdxy_s(is, k);
        qb(ip, k) += qb_s(is, k), qs(ip, k) += qs_s(is, k), qtot(ip, k) += qtot_s(is, k);
      }
      nv_cnt(ip) += 1;
    }
    if (nv_cnt(ip) == 0) m::parallel_abort("dod2i_main: neigh2");
    cdsed(ip) /= nv_cnt(ip);
    for (int k = 1; k <= 2; ++k) {
      dpdxy(ip, k) /= nv_cnt(ip);
      qb(ip, k) /= nv_cnt(ip), qs(ip, k) /= nv_cnt(ip), qtot(ip, k) /= nv_cnt(ip);
    }
  }
  // The ghost copies take their owners' means (the next step's drag reads
  // cdsed at every node).
  {
    std::vector<m::xcolumn> cols{cdsed};
    for (auto* a : {&dpdxy, &qb, &qs, &qtot}) add_cols(cols, *a);
    m::exchange_columns(m::nbr_set::nodes, cols);
  }
  dod2i_log("done computing total sediment load (dod2i)");

  if (imorpho == 1) {
    dod2i_morpho(it);
    dod2i_log("done computing bottom evolution (dod2i)");
  }
  if (ifilt >= 1 && it % nskip == 0) {
    dod2i_filter_bathy();
    dod2i_log("done filtering new bathymetry (dod2i)");
  }
  for (int ip = 1; ip <= npa; ++ip)
    if (std::isnan(g::dp(ip))) {
      warn_nan(it, ip);
      m::parallel_abort("Dod2i: depth is NaN");
    }
}

}  // namespace talvex
