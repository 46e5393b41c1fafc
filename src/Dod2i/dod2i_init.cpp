//===-- Dod2i/dod2i_init.cpp - sediment set-up and self-test --------*- C++ -*-===//
/// \file
/// \brief dod2i_init: opens the sediment log, allocates and starts the
/// sediment state, reads "dod2i.in" and the optional node fields "d50.gr3"
/// and "slope_cr.gr3", and builds the control-volume areas, the mass matrix
/// of the node-centred bed update, the open-boundary flags and the lists of
/// the items around each resident node.  In
/// pre-processing mode it filters the depths, writes the filtered grid, runs
/// the self-test and ends the program.
#include "Dod2i/dod2i_init.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/held.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_filter.h"
#include "Dod2i/dod2i_friction.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_read.h"
#include "Dod2i/dod2i_transport.h"
#include "Hydro/io_subs.h"
#include "Hydro/misc_subs.h"

namespace talvex {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

namespace {

constexpr int kLog = 26;   // "dod2i.out", rank 0
constexpr int kRun = 16;   // run log, rank 0
constexpr int kField = 31; // node fields

template <class T, int R, class... E>
void alloc(FArray<T, R>& a, E... ext) {
  m::allocate_or_abort(a, "dod2i_init: allocation failure", ext...);
}

void run_log(const char* line) {
  if (m::myrank == 0) fio::write_list(kRun, line);
}

/// Reads a node field in the ".gr3" layout on unit 31, calling put(ip, v)
/// for every node held here; a node count other than np_global or a
/// negative value ends the run with the given messages (the element count
/// is not looked at), a value that is not a finite number with a message
/// naming the file and the line.
template <class F>
void read_node_field(const std::string& file, const char* bad_count, const char* negative,
                     F put) {
  const auto counts = [bad_count](int, int np_file) {
    if (np_file != g::np_global) m::parallel_abort(bad_count);
  };
  read_gr3(kField, file, counts, [&](int, double v, int ip) {
    if (v < 0) m::parallel_abort(negative);
    if (ip) put(ip, v);
  });
}

/// The filtered grid of the pre-processing mode: "hgrid_filt<k>.gr3".
void write_filtered_grid(const std::string& name) {
  fio::open(kField, name, fio::Status::Replace);
  fio::write_list(kField, name);
  fio::write_list(kField, g::ne_global, g::np_global);
  for (int i = 1; i <= g::np_global; ++i)
    fio::write(kField, "(i0,2x,f14.6,2x,f14.6,2x,f11.3)", i, g::xnd(i), g::ynd(i), g::dp(i));
  for (int i = 1; i <= g::ne_global; ++i)
    fio::write_list(kField, i, 3, g::elnode(1, i), g::elnode(2, i), g::elnode(3, i));
  fio::close(kField);
}

/// The sides and the ball of every resident node in ascending global
/// number.  A resident node holds its whole ball, hence every side that
/// meets it; each such side is a side of two ball elements (one on the
/// boundary).
void build_node_lists() {
  dod2i_mod::resident_node_lists& t = dod2i_mod::node_lists;
  t = dod2i_mod::resident_node_lists{};
  t.side_start.assign(1, 0);
  t.ball_start.assign(1, 0);
  std::vector<std::pair<int, int>> sides, ball;
  for (int ip = 1; ip <= g::np; ++ip) {
    sides.clear();
    ball.clear();
    for (int j = 1; j <= g::nne(ip); ++j) {
      const int ie = g::indel(j, ip);
      ball.emplace_back(g::ielg(ie), j);
      for (int k = 1; k <= g::i34(ie); ++k) {
        const int is = g::elside(k, ie);
        if (g::isidenode(1, is) == ip || g::isidenode(2, is) == ip)
          sides.emplace_back(g::islg(is), is);
      }
    }
    std::sort(sides.begin(), sides.end());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    for (const auto& s : sides) t.side.push_back(s.second);
    t.side_start.push_back(static_cast<int>(t.side.size()));
    std::sort(ball.begin(), ball.end());
    for (const auto& b : ball) {
      t.ball_elem.push_back(g::indel(b.second, ip));
      t.ball_pos.push_back(g::iself(b.second, ip));
    }
    t.ball_start.push_back(static_cast<int>(t.ball_elem.size()));
  }
  t.elem_side.assign(4 * static_cast<std::size_t>(g::nea), 0);
  for (int ie = 1; ie <= g::nea; ++ie) {
    int* es = &t.elem_side[4 * static_cast<std::size_t>(ie - 1)];
    for (int k = 1; k <= g::i34(ie); ++k) es[k - 1] = g::elside(k, ie);
    std::sort(es, es + g::i34(ie), [](int a, int b) { return g::islg(a) < g::islg(b); });
  }
}

void preprocess(FArray1<double>& work) {
  using namespace dod2i_mod;
  if (m::nproc > 1) m::parallel_abort("IPRE only works on 1 proc");
  fio::write_list(kLog, "----------------- FILTERING ---------------------");
  switch (ipre_filt) {
    case 1: dod2i_filter_extrema(g::dp, work); break;
    case 2: dod2i_filter_slope(g::dp, work); break;
    case 3: dod2i_filter_diffu(g::dp, work, dod2i_item::node); break;
    default:
      for (int ip = 1; ip <= g::npa; ++ip) work(ip) = g::dp(ip);
  }
  for (int ip = 1; ip <= g::npa; ++ip) g::dp(ip) = work(ip);
  const std::string name = "hgrid_filt" + std::to_string(ipre_filt) + ".gr3";
  write_filtered_grid(name);
  fio::write_list(kLog, "Filtered bathymetry written in: ", name);
  fio::write_list(kLog, "-------------------------------------------------");
  fio::write_list(kLog);
  run_log("done filtering bathymetry in dod2i");
  dod2i_check();
  run_log("done checking values in dod2i");
}

}  // namespace

void dod2i_init() {
  using namespace dod2i_mod;
  const int npa = g::npa, nea = g::nea, nsa = g::nsa, np = g::np;

  FArray1<double> work;
  alloc(work, npa);

  if (m::myrank == 0) {
    fio::open(kLog, "dod2i.out", fio::Status::Replace);
    fio::write_list(kLog, "***********************************************");
    fio::write_list(kLog, "*              Dod2i log file                 *");
    fio::write_list(kLog, "***********************************************");
  }
  s = 2.65;

  alloc(bc_flag, npa);
  alloc(bc_val, npa);
  alloc(bed_del_e, nea);
  alloc(bed_delta, npa);
  alloc(cflsed, npa);
  alloc(cdsed, npa);
  alloc(dpdxy, npa, 2);
  alloc(dpdxy_e, nea, 2);
  alloc(dpdxy_s, nsa, 2);
  alloc(mcoefd, Range{0, g::mnei_p}, np);
  alloc(qav, npa, 2);
  alloc(qb, npa, 2);
  alloc(qb_e, nea, 2);
  alloc(qb_s, nsa, 2);
  alloc(qdt_e, nea, 2);
  alloc(qs, npa, 2);
  alloc(qs_e, nea, 2);
  alloc(qs_s, nsa, 2);
  alloc(qsum_e, nea, 2);
  alloc(qtot, npa, 2);
  alloc(qtot_e, nea, 2);
  alloc(qtot_s, nsa, 2);
  alloc(slope_cr, npa);
  alloc(vc_area, npa);
  alloc(u2_tmp, npa);
  alloc(v2_tmp, npa);
  alloc(z0_e, nea);
  alloc(z0cr_e, nea);
  alloc(z0mr_e, nea);
  alloc(z0sw_e, nea);
  alloc(z0wr_e, nea);

  dod2i_read();
  run_log("done reading dod2i input parameters");
  // A negative IDRAG hands the sediment drag to the drag laws of the flow
  // ("bfric" -1 or 1); with the fixed drag of "drag.gr3" it would be
  // ignored without a word.
  if (idrag < -1 && g::nchi == 0) {
    std::string msg = "Wrong value in dod2i.in for parameter: ";
    msg.resize(45, ' ');
    m::parallel_abort(msg + "IDRAG (below -1 needs bfric -1 or 1 in param.in)");
  }

  alloc(d50moy, npa, nb_layer);
  alloc(d90moy, npa, nb_layer);
  alloc(h2, npa);

  cdsed = 0.0024999999441206455;
  for (auto* a : {&bed_del_e, &cflsed, &slope_cr, &z0cr_e, &z0mr_e, &z0sw_e, &z0wr_e, &u2_tmp,
                  &v2_tmp})
    *a = 0;
  for (auto* a : {&qav, &qb, &qb_e, &qb_s, &qdt_e, &qs, &qs_e, &qs_s, &qsum_e, &qtot, &qtot_e,
                  &qtot_s})
    *a = 0;
  // Start roughness: d50/12 from the mean grain size of the element's
  // nodes (one class) or of the first class.
  for (int ie = 1; ie <= nea; ++ie) {
    double dm = d50(1);
    if (nb_class == 1) {
      dm = 0;
      for (int j = 1; j <= g::i34(ie); ++j) dm += d50(g::elnode(j, ie)) / g::i34(ie);
    }
    z0_e(ie) = dm / 12;
  }

  if (nb_class > 1) {
    for (int l = 1; l <= nb_layer; ++l)
      for (int ip = 1; ip <= npa; ++ip) {
        d50moy(ip, l) = std::pow(d50(1), f_class(ip, 1, l));
        d90moy(ip, l) = std::pow(d90(1), f_class(ip, 1, l));
      }
    for (int k = 2; k <= nb_class; ++k)
      for (int l = 1; l <= nb_layer; ++l)
        for (int ip = 1; ip <= npa; ++ip) {
          d50moy(ip, l) *= std::pow(d50(k), f_class(ip, k, l));
          d90moy(ip, l) *= std::pow(d90(k), f_class(ip, k, l));
        }
  } else {
    // One class: the mean diameters of every layer are the node's own.
    for (int l = 1; l <= nb_layer; ++l)
      for (int ip = 1; ip <= npa; ++ip) d50moy(ip, l) = d50(ip), d90moy(ip, l) = d90(ip);
  }
  if (nb_layer > 1) h2 = h_inf;
  else h2 = 0;

  // Per-node diameters (one class only: with several classes d50 holds one
  // value per class and a negative first class is refused).
  if (d50(1) < 0) {
    if (nb_class > 1) m::parallel_abort("dod2i: d50 <0 !");
    if (!fio::file_exists("d50.gr3")) m::parallel_abort("dod2i: d50.gr3 not found");
    if (m::myrank == 0) fio::write_list(kLog, "d50 are read in d50.gr3");
    read_node_field("d50.gr3", "dod2i: check d50.gr3", "dod2i: d50 <0 !", [](int ip, double v) {
      d50(ip) = v;
      d90(ip) = 2.5 * v;
    });
    for (int ie = 1; ie <= nea; ++ie) {
      double dm = 0;
      for (int j = 1; j <= g::i34(ie); ++j) dm += d50(g::elnode(j, ie)) / g::i34(ie);
      z0_e(ie) = dm / 12;
    }
    for (int l = 1; l <= nb_layer; ++l)
      for (int ip = 1; ip <= npa; ++ip) d50moy(ip, l) = d50(ip), d90moy(ip, l) = d90(ip);
    run_log("done reading d50.gr3");
  }

  // Critical slopes of the slope filter.
  if (ifilt > 1 || ipre_filt == 2) {
    if (fio::file_exists("slope_cr.gr3")) {
      if (m::myrank == 0) fio::write_list(kLog, "Max. slopes are read in slope_cr.gr3");
      read_node_field("slope_cr.gr3", "dod2i: Check slope_cr.gr3", "dod2i: max. slope <0 !",
                      [](int ip, double v) { slope_cr(ip) = v; });
    } else if (m::myrank == 0) {
      fio::write_list(kLog, "Default slopes values are used");
    }
  }

  // The ball and side lists come first: the control volumes and the mass
  // matrix below sum over the ball in global element order.
  build_node_lists();
  const dod2i_mod::resident_node_lists& nl = dod2i_mod::node_lists;

  // Control volumes: a third of the ball's area.
  vc_area = 0;
  for (int ip = 1; ip <= np; ++ip)
    for (int j = nl.ball_start[ip - 1]; j < nl.ball_start[ip]; ++j)
      vc_area(ip) += g::area(nl.ball_elem[j]) / 3;
  m::exchange_p2d(vc_area);

  // Mass matrix of the node-centred bed update: each element of the ball
  // gives its node 11/54 of its area and 7/108 to each of the two
  // neighbours it shares with the node.  The diagonal adds up the ball in
  // global element order; an off-diagonal entry (a place j of the node's
  // counter-clockwise ball) receives the two elements on either side of its
  // edge, a sum of two terms, which does not depend on their order.
  mcoefd = 0;
  for (int ip = 1; ip <= np; ++ip) {
    for (int j = nl.ball_start[ip - 1]; j < nl.ball_start[ip]; ++j)
      mcoefd(0, ip) += g::area(nl.ball_elem[j]) * 11 / 54;
    const int nn = g::nne(ip);
    for (int j = 1; j <= nn; ++j) {
      const double t = g::area(g::indel(j, ip)) * 7 / 108;
      mcoefd(j, ip) += t;
      if (j == nn && g::isbnd(1, ip) == 0)
        mcoefd(1, ip) += t;
      else
        mcoefd(j + 1, ip) += t;
    }
  }

  // Open-boundary nodes hold their bed.
  bc_val = -9999;
  for (int k = 1; k <= g::nope_global; ++k)
    for (int j = 1; j <= g::nond_global(k); ++j) {
      if (const int ip = g::held_node(g::iond_global(k, j))) bc_val(ip) = 0;
    }
  bc_flag = 0;
  for (int ip = 1; ip <= np; ++ip) bc_flag(ip) = bc_val(ip) > -9998 ? 1 : 0;

  dod2i_filter_reset();

  run_log("done initializing dod2i");
  if (ipre_flag == 0) return;
  preprocess(work);
  m::parallel_finalize();
  std::exit(0);
}

void dod2i_check() {
  using dod2i_mod::s;
  if (m::myrank != 0) m::parallel_abort("dod2i_check only works on 1 proc");
  const int u = kLog;
  const double rho0 = 1027, rhos = 2650, nu = 1.3600000556834857e-06, poro = 0.4;
  const double d50 = 0.0005, depth = 1, uu = 2, vv = 0, dpdx = 0, dpdy = 0, urms = 1, hs = 1,
               tp = 10, wl = 50;
  double d90 = 0;
  fio::write_list(u, "----------------- CHECKS ------------------------");
  fio::write_list(u, "*** User-defined parameters ***");
  fio::write_list(u, "  rho0      = ", rho0);
  fio::write_list(u, "  rhos      = ", rhos);
  fio::write_list(u, "  nu        = ", nu);
  fio::write_list(u, "  poro      = ", poro);
  fio::write_list(u, "  d50       = ", d50);
  fio::write_list(u, "  d90       = ", d90);
  fio::write_list(u, "  depth     = ", depth);
  fio::write_list(u, "  u         = ", uu);
  fio::write_list(u, "  v         = ", vv);
  fio::write_list(u, "  dpdx      = ", dpdx);
  fio::write_list(u, "  dpdy      = ", dpdy);
  fio::write_list(u, "  urms      = ", urms);
  fio::write_list(u, "  hs        = ", hs);
  fio::write_list(u, "  tp        = ", tp);
  fio::write_list(u, "  wl        = ", wl);
  fio::write_list(u);
  if (d90 < 0.0005) d90 = 2.5 * d50;

  double dstar, ucr_c, ucr_w, theta_cr, tau_cr;
  fio::write_list(u, "*** Threshold parameters ***");
  compute_thresh(d50, d90, depth, tp, dstar, ucr_c, ucr_w, theta_cr, tau_cr);
  fio::write_list(u, "  D*          = ", dstar);
  fio::write_list(u, "  Ucr_c       = ", ucr_c);
  fio::write_list(u, "  Ucr_w       = ", ucr_w);
  fio::write_list(u, "  theta_cr    = ", theta_cr);
  fio::write_list(u, "  tau_cr      = ", tau_cr);
  fio::write_list(u);

  fio::write_list(u, "*** Bedforms associated roughness ***");
  double z0cr = 0, z0wr = 0, z0sw = 0, z0 = 0;
  bedform_predictor_s97(d50, depth, uu, vv, urms, tp, tau_cr, theta_cr, z0cr, z0wr, z0sw, z0);
  fio::write_list(u, "  z0 current-ripples = ", z0cr);
  fio::write_list(u, "  z0 wave-ripples    = ", z0wr);
  fio::write_list(u, "  z0 sandwave        = ", z0sw);
  fio::write_list(u, "  z0 total           = ", z0);
  fio::write_list(u);

  // The case has the total roughness length only: the skin, ripple and
  // sand-wave lines all report it and its log-law drag.
  fio::write_list(u, "*** Friction parameters ***");
  fio::write_list(u, "  z0 skin     = ", z0);
  fio::write_list(u, "  z0 ripple   = ", z0);
  fio::write_list(u, "  z0 sandwave = ", z0);
  double cd = 0;
  compute_drag(d50, depth, z0, uu, vv, 2, cd);
  fio::write_list(u, "  Cd (z0s)    = ", cd);
  const double tau0s = rho0 * cd * uu * uu;
  const double theta0s = tau0s / ((rhos - rho0) * kGrav * d50);
  fio::write_list(u, "  tau0s       = ", tau0s);
  fio::write_list(u, "  theta0s       = ", theta0s);
  compute_drag(d50, depth, z0, uu, vv, 2, cd);
  fio::write_list(u, "  Cd (z0r)    = ", cd);
  compute_drag(d50, depth, z0, uu, vv, 2, cd);
  fio::write_list(u, "  Cd (z0sw)   = ", cd);
  compute_drag(d50, depth, z0, uu, vv, 3, cd);
  fio::write_list(u, "  Cd alluvial = ", cd);
  fio::write_list(u);

  fio::write_list(u, "*** Transport formulae ***");
  compute_drag(d50, depth, z0, uu, vv, 2, cd);
  const double grad[2] = {0, 0};
  double q[2], qb[2], qs[2];
  auto mag = [](const double a[2]) { return std::sqrt(a[0] * a[0] + a[1] * a[1]); };
  auto sum_mag = [](const double a[2], const double b[2]) {
    return magnitude(a[0] + b[0], a[1] + b[1]);
  };
  fio::write_list(u, "- Engelund and Hansen (1967)");
  eh67(cd, d50, uu, vv, 0, q);
  fio::write_list(u, "  Q total     = ", mag(q));
  fio::write_list(u);
  fio::write_list(u, "- Ackers and White (1973)");
  aw73(cd, d50, uu, vv, depth, 0, dstar, q);
  fio::write_list(u, "  Q total     = ", mag(q));
  fio::write_list(u);
  fio::write_list(u, "- Soulsby and Van-Rijn (1997)");
  svr97_bedl(cd, d50, uu, vv, depth, grad, ucr_c, tau_cr, urms, qb);
  fio::write_list(u, "  Q bedload   = ", mag(qb));
  svr97_susp(cd, d50, uu, vv, dstar, ucr_c, urms, qs);
  fio::write_list(u, "  Q suspended = ", mag(qs));
  fio::write_list(u, "  Q total     = ", sum_mag(qb, qs));
  fio::write_list(u);
  fio::write_list(u, "- Van-Rijn (2007) ");
  vr07_bedl(cd, d50, uu, vv, depth, grad, urms, ucr_c, ucr_w, tau_cr, qb);
  fio::write_list(u, "  Q bedload   = ", mag(qb));
  vr07_susp(d50, uu, vv, urms, dstar, ucr_c, ucr_w, qs);
  fio::write_list(u, "  Q suspended = ", mag(qs));
  fio::write_list(u, "  Q total     = ", sum_mag(qb, qs));
  fio::write_list(u);
  fio::write_list(u, "-------------------------------------------------");
  fio::write_list(u);
  (void)s;
}

}  // namespace talvex
