//===-- Dod2i/dod2i_filter.cpp - filters of the sediment model ------*- C++ -*-===//
/// \file
/// \brief Diffusive smoothing, the critical-slope limiter and the
/// pit-and-bump filter of the sediment model.
///
/// The diffusive filter works on every process's own items and refreshes
/// the ghost copies from their owners.  The two bed filters are sweeps in
/// which each change is seen by the items after it; a process sweeping its
/// own part would see neither the changes its neighbours make to the nodes
/// they share nor their order, and the exchange would keep only the owner's
/// half of a volume-keeping change that spans an interface.  They therefore
/// sweep the whole grid in global-number order on rank 0: the owners' depths
/// are gathered there, filtered, and every process takes back the depths of
/// all the nodes it holds.
#include "Dod2i/dod2i_filter.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_mod.h"
#include "Hydro/solver_subs.h"

namespace talvex {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

namespace {

constexpr int kLog = 26;  // "dod2i.out", rank 0

void check(int rc, const char* what) { m::check_mpi(rc, what); }

/// Counts of every process on rank 0, and their offsets.
void gather_counts(int n, std::vector<int>& cnt, std::vector<int>& displ) {
  const bool root = m::myrank == 0;
  cnt.assign(root ? m::nproc : 0, 0);
  check(MPI_Gather(&n, 1, MPI_INT, root ? cnt.data() : nullptr, 1, MPI_INT, 0, m::comm),
        "dod2i_filter: gather");
  displ.assign(root ? m::nproc + 1 : 0, 0);
  for (int r = 0; root && r < m::nproc; ++r) displ[r + 1] = displ[r] + cnt[r];
}

/// Lists of every process one after the other on rank 0.
template <class T>
std::vector<T> gather_list(const std::vector<T>& mine) {
  std::vector<int> cnt, displ;
  gather_counts(static_cast<int>(mine.size()), cnt, displ);
  const MPI_Datatype type = std::is_same_v<T, int> ? MPI_INT : MPI_DOUBLE;
  std::vector<T> all(m::myrank == 0 ? displ.back() : 0);
  check(MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), type, all.data(), cnt.data(),
                    displ.data(), type, 0, m::comm),
        "dod2i_filter: gatherv");
  return all;
}

/// Global number of the neighbour entry of a local table (a negative entry
/// is minus the global number of a node not held here).
int neighbour_gid(int entry) { return entry > 0 ? g::iplg(entry) : -entry; }

/// The owners' values of a node field, by global number, on rank 0.
std::vector<double> gather_field(const FArray1<double>& v) {
  const dod2i_filter_grid& w = filter_grid;
  std::vector<double> mine(w.own_ip.size());
  for (std::size_t i = 0; i < mine.size(); ++i) mine[i] = v(w.own_ip[i]);
  const std::vector<double> all = gather_list(mine);
  std::vector<double> field(m::myrank == 0 ? g::np_global : 0);
  for (std::size_t i = 0; i < all.size(); ++i) field[w.own_gid[i] - 1] = all[i];
  return field;
}

/// Every process's nodes 1..npa take the values rank 0 holds by global number.
void scatter_field(const std::vector<double>& field, FArray1<double>& out) {
  const dod2i_filter_grid& w = filter_grid;
  std::vector<double> send(w.held_gid.size());
  for (std::size_t i = 0; i < send.size(); ++i) send[i] = field[w.held_gid[i] - 1];
  std::vector<double> recv(g::npa);
  check(MPI_Scatterv(send.data(), w.held_cnt.data(), w.held_displ.data(), MPI_DOUBLE,
                     recv.data(), g::npa, MPI_DOUBLE, 0, m::comm),
        "dod2i_filter: scatterv");
  for (int ip = 1; ip <= g::npa; ++ip) out(ip) = recv[ip - 1];
}

/// Ends the run on every process when rank 0 found a zero determinant.
void agree_on_failure(int failed, const char* msg) {
  check(MPI_Bcast(&failed, 1, MPI_INT, 0, m::comm), "dod2i_filter: bcast");
  if (failed) m::parallel_abort(msg);
}

double det3(const double a[3][3]) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

/// The slope limiter over the whole grid (rank 0).  Returns false on a
/// zero determinant.
bool slope_sweeps(std::vector<double>& h, const std::vector<double>& dry, bool have_file) {
  const dod2i_filter_grid& w = filter_grid;
  constexpr int maxiter = 10;
  const int ne = static_cast<int>(w.i34.size());
  int pass = 0;
  while (true) {
    ++pass;
    bool changed = false;
    for (int e = 0; e < ne; ++e) {
      if (w.i34[e] != 3) continue;  // the limiter works on triangles
      const int n[3] = {w.enode[3 * e], w.enode[3 * e + 1], w.enode[3 * e + 2]};
      const double* dl = &w.dldxy[6 * e];
      double gx = 0, gy = 0;
      for (int j = 0; j < 3; ++j) gx += h[n[j]] * dl[2 * j], gy += h[n[j]] * dl[2 * j + 1];
      const double slope = std::sqrt(gx * gx + gy * gy);
      double crit;
      if (have_file)
        crit = (w.slope_cr[n[0]] + w.slope_cr[n[1]] + w.slope_cr[n[2]]) / 3;
      else
        crit = (dry[n[0]] == 1 && dry[n[1]] == 1 && dry[n[2]] == 1) ? 1.0 : 0.2;
      if (!(slope - crit > 0.01)) continue;

      // Volume kept, gradient scaled by r = crit / slope: three equations
      // solved by Cramer's rule.
      const double r = crit / slope;
      const double x1 = w.x[n[0]], x2 = w.x[n[1]], x3 = w.x[n[2]];
      const double y1 = w.y[n[0]], y2 = w.y[n[1]], y3 = w.y[n[2]];
      const double h1 = h[n[0]], h2 = h[n[1]], h3 = h[n[2]];
      const double a[3][3] = {{w.vc[n[0]], w.vc[n[1]], w.vc[n[2]]},
                              {y2 - y3, y3 - y1, y1 - y2},
                              {x3 - x2, x1 - x3, x2 - x1}};
      const double b[3] = {a[0][0] * h1 + a[0][1] * h2 + a[0][2] * h3,
                           r * (a[1][0] * h1 + a[1][1] * h2 + a[1][2] * h3),
                           r * (a[2][0] * h1 + a[2][1] * h2 + a[2][2] * h3)};
      const double det = det3(a);
      if (det == 0) return false;
      double hnew[3];
      for (int c = 0; c < 3; ++c) {
        double mc[3][3];
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) mc[i][j] = j == c ? b[i] : a[i][j];
        hnew[c] = det3(mc) / det;
      }
      for (int j = 0; j < 3; ++j) h[n[j]] = hnew[j];
      changed = true;
    }
    if (pass >= maxiter) {
      fio::write_list(kLog, "Warning: maximum iterations number reached in slope filter. "
                            "Increase maxiter in dod2i_filter_slope");
      break;
    }
    if (!changed) break;
  }
  if (pass > 1) fio::write_list(kLog, "# of iter. in slope filter:", pass);
  return true;
}

/// The pit-and-bump filter over the whole grid (rank 0).
void extrema_sweeps(std::vector<double>& h) {
  const dod2i_filter_grid& w = filter_grid;
  // Every merge strictly lowers the area-weighted spread of the depths, so
  // the passes end; the bound is a guard only.
  constexpr int maxpass = 1000;
  const int np = static_cast<int>(w.vc.size());
  for (int pass = 1;; ++pass) {
    int merges = 0;
    for (int ip = 0; ip < np; ++ip) {
      const int first = w.nbr_start[ip], last = w.nbr_start[ip + 1];
      if (last <= first) continue;
      int imin = w.nbr[first], imax = imin;
      double vmin = h[imin], vmax = vmin;
      for (int j = first + 1; j < last; ++j) {
        const int nd = w.nbr[j];
        const double v = h[nd];
        if (v < vmin) {
          vmin = v, imin = nd;
        } else if (v > vmax) {
          vmax = v, imax = nd;
        }
      }
      const bool open = w.bc[ip] != 0 || w.bc[imin] != 0 || w.bc[imax] != 0;
      auto merge = [&](int k, double vk) {
        const double mean = (vk * w.vc[k] + h[ip] * w.vc[ip]) / (w.vc[k] + w.vc[ip]);
        h[ip] = mean;
        h[k] = mean;
        ++merges;
      };
      if (h[ip] - vmin < -0.1) {  // bump
        if (open) merge(imin, vmin);
        else merge(imax, vmax);
      }
      if (h[ip] - vmax > 0.1) {  // pit
        if (open) merge(imax, vmax);
        else merge(imin, vmin);
      }
    }
    if (merges > 0) fio::write_list(kLog, "Iter #:", pass, "Nb of extrema:", merges);
    if (merges == 0) break;
    if (pass >= maxpass) {
      fio::write_list(kLog, "Warning: maximum iterations number reached in extrema filter");
      break;
    }
  }
}

}  // namespace

void dod2i_filter_reset() { filter_grid = dod2i_filter_grid{}; }

void dod2i_filter_setup() {
  using dod2i_mod::bc_flag;
  using dod2i_mod::slope_cr;
  using dod2i_mod::vc_area;
  dod2i_filter_grid& w = filter_grid;
  w = dod2i_filter_grid{};
  w.built = true;
  const bool root = m::myrank == 0;

  // Nodes: each is described once, by its owner.
  std::vector<int> runs;
  owned_node_runs(g::np, runs);
  for (std::size_t r = 0; r < runs.size(); r += 2)
    for (int i = runs[r]; i < runs[r + 1]; ++i) w.own_ip.push_back(i + 1);
  std::vector<int> gid, nnb, nbrs, bc;
  std::vector<double> reals;
  for (int ip : w.own_ip) {
    gid.push_back(g::iplg(ip));
    bc.push_back(bc_flag(ip));
    nnb.push_back(g::nnp(ip));
    for (int j = 1; j <= g::nnp(ip); ++j) nbrs.push_back(neighbour_gid(g::indnd(j, ip)));
    reals.insert(reals.end(), {g::xnd(ip), g::ynd(ip), vc_area(ip), slope_cr(ip)});
  }
  gather_counts(static_cast<int>(gid.size()), w.own_cnt, w.own_displ);
  w.own_gid = gather_list(gid);
  const std::vector<int> all_bc = gather_list(bc), all_nnb = gather_list(nnb);
  const std::vector<int> all_nbrs = gather_list(nbrs);
  const std::vector<double> all_reals = gather_list(reals);

  std::vector<int> held;
  for (int ip = 1; ip <= g::npa; ++ip) held.push_back(g::iplg(ip));
  gather_counts(g::npa, w.held_cnt, w.held_displ);
  w.held_gid = gather_list(held);

  // Resident elements: each is held as resident by its owner only.
  std::vector<int> egid, eint;
  std::vector<double> ereal;
  for (int ie = 1; ie <= g::ne; ++ie) {
    egid.push_back(g::ielg(ie));
    eint.push_back(g::i34(ie));
    for (int j = 1; j <= 3; ++j) eint.push_back(g::iplg(g::elnode(j, ie)));
    for (int j = 1; j <= 3; ++j)
      for (int c = 1; c <= 2; ++c) ereal.push_back(g::dldxy(j, c, ie));
  }
  const std::vector<int> all_egid = gather_list(egid), all_eint = gather_list(eint);
  const std::vector<double> all_ereal = gather_list(ereal);
  if (!root) return;

  const int npg = g::np_global, neg = g::ne_global;
  w.x.assign(npg, 0), w.y.assign(npg, 0), w.vc.assign(npg, 0), w.slope_cr.assign(npg, 0);
  w.bc.assign(npg, 0);
  std::vector<int> start(npg, 0), count(npg, 0);
  for (std::size_t i = 0, off = 0; i < w.own_gid.size(); ++i) {
    const int n = w.own_gid[i] - 1;
    w.x[n] = all_reals[4 * i], w.y[n] = all_reals[4 * i + 1];
    w.vc[n] = all_reals[4 * i + 2], w.slope_cr[n] = all_reals[4 * i + 3];
    w.bc[n] = all_bc[i];
    start[n] = static_cast<int>(off), count[n] = all_nnb[i];
    off += all_nnb[i];
  }
  w.nbr_start.assign(npg + 1, 0);
  for (int n = 0; n < npg; ++n) w.nbr_start[n + 1] = w.nbr_start[n] + count[n];
  w.nbr.resize(w.nbr_start[npg]);
  for (int n = 0; n < npg; ++n)
    for (int j = 0; j < count[n]; ++j) w.nbr[w.nbr_start[n] + j] = all_nbrs[start[n] + j] - 1;

  w.i34.assign(neg, 0), w.enode.assign(3 * neg, 0), w.dldxy.assign(6 * neg, 0);
  for (std::size_t i = 0; i < all_egid.size(); ++i) {
    const int e = all_egid[i] - 1;
    w.i34[e] = all_eint[4 * i];
    for (int j = 0; j < 3; ++j) w.enode[3 * e + j] = all_eint[4 * i + 1 + j] - 1;
    for (int k = 0; k < 6; ++k) w.dldxy[6 * e + k] = all_ereal[6 * i + k];
  }
}

void dod2i_filter_diffu(const FArray1<double>& val_in, FArray1<double>& val_out,
                        dod2i_item kind) {
  const int n = kind == dod2i_item::node ? g::npa : kind == dod2i_item::element ? g::nea : g::nsa;
  if (val_in.size(1) != n || val_out.size(1) != n)
    m::parallel_abort("Wrong dimension in dod2i_filter_diffu");
  // Each resident node sums its ball or its sides in global-number order,
  // so a node on an interface gets the same value on every process.
  const dod2i_mod::resident_node_lists& ts = dod2i_mod::node_lists;
  if (kind == dod2i_item::node) {
    FArray1<double> ve(g::nea);
    ve = 0;
    for (int ie = 1; ie <= g::nea; ++ie) {
      const int nn = g::i34(ie);
      for (int j = 1; j <= nn; ++j) ve(ie) += val_in(g::elnode(j, ie)) / nn;
    }
    m::exchange_e2d(ve);
    val_out = 0;
    for (int ip = 1; ip <= g::np; ++ip) {
      const int first = ts.ball_start[ip - 1], last = ts.ball_start[ip], nn = last - first;
      for (int j = first; j < last; ++j) val_out(ip) += ve(ts.ball_elem[j]) / nn;
    }
    m::exchange_p2d(val_out);
  } else if (kind == dod2i_item::element) {
    FArray1<double> vn(g::npa);
    vn = 0;
    for (int ip = 1; ip <= g::np; ++ip) {
      const int first = ts.ball_start[ip - 1], last = ts.ball_start[ip], nn = last - first;
      for (int j = first; j < last; ++j) vn(ip) += val_in(ts.ball_elem[j]) / nn;
    }
    m::exchange_p2d(vn);
    val_out = 0;
    for (int ie = 1; ie <= g::nea; ++ie) {
      const int nn = g::i34(ie);
      for (int j = 1; j <= nn; ++j) val_out(ie) += vn(g::elnode(j, ie)) / nn;
    }
    m::exchange_e2d(val_out);
  } else {
    FArray1<double> vn(g::npa);
    vn = 0;
    for (int ip = 1; ip <= g::np; ++ip) {
      const int first = ts.side_start[ip - 1], last = ts.side_start[ip];
      for (int k = first; k < last; ++k) vn(ip) += val_in(ts.side[k]);
      if (last > first) vn(ip) /= static_cast<double>(last - first);
    }
    m::exchange_p2d(vn);
    val_out = 0;
    for (int is = 1; is <= g::nsa; ++is)
      val_out(is) = vn(g::isidenode(1, is)) / 2 + vn(g::isidenode(2, is)) / 2;
    m::exchange_s2d(val_out);
  }
}

void dod2i_filter_slope(const FArray1<double>& val_in, FArray1<double>& val_out) {
  if (!filter_grid.built) dod2i_filter_setup();
  const bool root = m::myrank == 0;
  const bool have_file = fio::file_exists("slope_cr.gr3");
  std::vector<double> h = gather_field(val_in);
  std::vector<double> dry;
  if (!have_file) {
    FArray1<double> d(g::npa);
    for (int ip = 1; ip <= g::npa; ++ip) d(ip) = g::idry(ip);
    dry = gather_field(d);
  }
  int failed = 0;
  if (root && !slope_sweeps(h, dry, have_file)) failed = 1;
  agree_on_failure(failed, "dod2i_filter: det=0.0");
  scatter_field(h, val_out);
}

void dod2i_filter_extrema(const FArray1<double>& val_in, FArray1<double>& val_out) {
  if (!filter_grid.built) dod2i_filter_setup();
  std::vector<double> h = gather_field(val_in);
  if (m::myrank == 0) extrema_sweeps(h);
  scatter_field(h, val_out);
}

}  // namespace talvex
