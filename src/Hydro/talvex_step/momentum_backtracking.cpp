//===-- Hydro/talvex_step/momentum_backtracking.cpp - momentum backtracking -*- C++ -*-===//
/// \file
/// \brief Eulerian-Lagrangian advection of the momentum: every side and
/// level is traced back over one step from the side centre, and the
/// velocity at the foot becomes the advected velocity sdbt.  Paths that
/// leave this process's elements are handed to their neighbours as
/// trajectory records and come back finished.  The optional ELAD filter
/// then removes, in 15 passes, the over- and undershoots of the foot
/// velocities against the bounds of the nodal velocities around each foot.
///
/// The backtracking test mode (a rotating cone carried by a solid-body
/// rotation) replaces the flow and carries tracer 1 instead of the bounds.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_step/momentum.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr int kEladPasses = 15;
constexpr double kOmega = 0.0020943951023931952;  // 2 pi / 3000 s: test rotation
constexpr const char* kSwild98 = "MAIN: fail to allocate swild98 (3.2)";

// Stores the bounds (or, in test mode, the tracer values) of one foot.
// Only the ELAD filter reads the bounds: they are kept only when it is on.
void store_foot(int k, int j, const double* fb) {
  FArray3<double>& bounds = step_workspace().backtrack.bounds;
  if (ibtrack_test == 1) tsd(k, j) = fb[0];
  if (inter_mom == 0) return;
  if (ibtrack_test == 1) {
    bounds(1, k, j) = fb[1];
    bounds(2, k, j) = fb[2];
  } else {
    for (int m = 1; m <= 4; ++m) bounds(m, k, j) = fb[m - 1];
  }
}

// Test mode: the cone from "temp.ic" (first step) and the rotating flow.
void btrack_test_setup(int it) {
  if (it == iths_main + 1) {
    fio::open(31, "temp.ic", fio::Status::Old);
    std::string line;
    fio::read_line(31, line);
    fio::read_line(31, line);
    for (int i = 1; i <= np_global; ++i) {
      int node = 0;
      double x = 0, y = 0, val = 0;
      fio::read_list(31, node, x, y, val);
      const llist_type& h = ipgl(i);
      if (h.rank == talvex_msgp::myrank && h.id > 0)
        for (int k = 1; k <= nvrt; ++k) tr_nd0(1, k, h.id) = val;
    }
    fio::close(31);
    for (int i = 1; i <= npa; ++i)
      for (int k = 1; k <= nvrt; ++k) tr_nd(1, k, i) = tr_nd0(1, k, i);
    for (int j = 1; j <= nsa; ++j)
      for (int k = 1; k <= nvrt; ++k)
        tsd(k, j) = (tr_nd(1, k, isidenode(1, j)) + tr_nd(1, k, isidenode(2, j))) / 2;
  }
  eta1 = 0.0;
  eta2 = 0.0;
  we = 0.0;
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) su2(k, j) = -kOmega * ycj(j), sv2(k, j) = kOmega * xcj(j);
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k)
      uu2(k, i) = -kOmega * ynd(i), vv2(k, i) = kOmega * xnd(i), ww2(k, i) = 0;
}

// Norm of the velocity gradient of element e at level k, from the nodal
// velocities.
double gradient_norm(int k, int e) {
  double ux = 0, uy = 0, vx = 0, vy = 0;
  for (int l = 1; l <= i34(e); ++l) {
    const int nd = elnode(l, e);
    ux += uu2(k, nd) * dldxy(l, 1, e);
    uy += uu2(k, nd) * dldxy(l, 2, e);
    vx += vv2(k, nd) * dldxy(l, 1, e);
    vy += vv2(k, nd) * dldxy(l, 2, e);
  }
  return std::sqrt(ux * ux + uy * uy + vx * vx + vy * vy);
}

// Bounds of the backtracking sub-step count from the sub-step lengths.
int most_substeps() { return static_cast<int>(std::max(1.0, dt / dtb_min)); }
int fewest_substeps() { return static_cast<int>(std::max(1.0, dt / dtb_max)); }

// Traces side j from all its levels; returns the count of handed-over paths.
void track_side(int j, int& nbtrk) {
  FArray3<double>& bounds = step_workspace().backtrack.bounds;
  std::vector<bt_type>& btlist = step_workspace().backtrack.btlist;
  int ie0 = 0;
  for (int m = 1; m <= 2 && ie0 == 0; ++m) {
    const int e = isdel(m, j);
    if (e != 0 && idry_e(e) == 0) ie0 = e;
  }
  const int na = isidenode(1, j), nb = isidenode(2, j);
  if (ie0 == 0) abort_with("MAIN: btrack finds no init. element (2):", iplg(na), iplg(nb));
  const int method = std::min(iadv(na), iadv(nb));
  const int bnd_flag = isbs(j) != 0 ? 1 : 0;
  const double origin[3] = {xcj(j), ycj(j), zcj(j)};
  const double* frame = &pframe(1, 1, na);

  // Start point: the side centre nudged into the starting element.
  double xp, yp;
  if (ihydlg == 0) {
    xp = xctr(ie0), yp = yctr(ie0);
  } else {
    const double w1 = static_cast<double>(0.33473334f), w2 = static_cast<double>(0.33363333f);
    const double w3 = 1 - w1 - w2;
    const int n1 = elnode(1, ie0), n2 = elnode(2, ie0), n3 = elnode(3, ie0);
    xp = w1 * xnd(n1) + w2 * xnd(n2) + w3 * xnd(n3);
    yp = w1 * ynd(n1) + w2 * ynd(n2) + w3 * ynd(n3);
  }
  const double x0 = (1 - btrack_nudge) * xcj(j) + btrack_nudge * xp;
  const double y0 = (1 - btrack_nudge) * ycj(j) + btrack_nudge * yp;

  const int nmax = most_substeps(), nmin = fewest_substeps();
  // Only the start of the bounds and the tracer of the test mode are
  // stored at a foot; the ELAD bounds only when the filter is on.
  const bool store = ibtrack_test == 1 || inter_mom != 0;
  // The walk state is empty at every start: a path that ends here leaves it
  // so, one handed over takes it with its record and it is cleared again.
  bt_walk walk{};

  for (int k = kbs(j); k <= nvrt; ++k) {
    const double u0 = su2(k, j), v0 = sv2(k, j);
    if (std::sqrt(u0 * u0 + v0 * v0) <= velmin_btrack) {
      sdbt(1, k, j) = u0;
      sdbt(2, k, j) = v0;
      if (inter_mom == 0) {
      } else if (ibtrack_test == 1) {
        bounds(1, k, j) = bounds(2, k, j) = tsd(k, j);
      } else {
        bounds(1, k, j) = u0, bounds(2, k, j) = u0, bounds(3, k, j) = v0, bounds(4, k, j) = v0;
      }
      continue;
    }
    // Sub-steps from the velocity gradient of the side's elements; when the
    // sub-step bounds leave one count, the gradient is not needed.
    const bool choice = nmin < nmax;
    double gsum = 0;
    int nel = 0;
    for (int m = 1; m <= 2 && choice; ++m) {
      const int e = isdel(m, j);
      if (e == 0) continue;
      double& g = step_workspace().backtrack.grad_norm(k, e);
      if (g < 0) g = gradient_norm(k, e);
      gsum += dt * g;
      ++nel;
    }
    if (choice && nel == 0) parallel_abort("Impossible 77");
    const int nsub = choice ? backtracking_substeps(gsum / nel, nmin, nmax) : nmin;
    const double dtb = dt / nsub;

    bt_path path;
    path.u = u0, path.v = v0, path.w = (ww2(k, na) + ww2(k, nb)) / 2;
    path.xt = x0, path.yt = y0, path.zt = zs(k, j);
    path.time_left = dt;
    path.nnel = ie0, path.jlev = k;
    btrack(2, islg(j), bnd_flag, method, origin, frame, dtb, path, walk);
    const double &u = path.u, &v = path.v, &w = path.w;
    const double &xt = path.xt, &yt = path.yt, &zt = path.zt;
    const double *const fb = path.foot_bounds;
    const int nnel = path.nnel, jlev = path.jlev, exit_flag = path.exit_flag;
    const double spare = path.spare, time_left = path.time_left,
                 time_left_sub = path.time_left_sub;
    if (exit_flag != 0) {
      ++nbtrk;
      if (nbtrk > mxnbt) parallel_abort("MAIN: nbtrk > mxnbt");
      // The list grows with the paths handed over (doubling, up to mxnbt):
      // they are those near the subdomain edges, far fewer than mxnbt.
      if (static_cast<int>(btlist.size()) < nbtrk)
        talvex_msgp::keep_or_allocate(
            btlist, "MAIN: btlist allocation failure",
            std::min(static_cast<long>(mxnbt),
                     std::max({static_cast<long>(nbtrk), 64L, 2 * static_cast<long>(btlist.size())})));
      bt_type& r = btlist[static_cast<std::size_t>(nbtrk - 1)];
      r = bt_type{};
      r.rank = talvex_msgp::myrank;
      r.start_kind = 2;
      r.start_gid = islg(j);
      r.bnd_flag = bnd_flag;
      r.start_level = k;
      r.track_method = method;
      r.elem_gid = ielg(nnel);
      r.level = jlev;
      r.dt_sub = dtb;
      r.spare = spare;
      r.time_left = time_left;
      r.time_left_sub = time_left_sub;
      r.vel[0] = u, r.vel[1] = v, r.vel[2] = w;
      r.pos[0] = xt, r.pos[1] = yt, r.pos[2] = zt;
      std::copy(fb, fb + 4, r.foot_bounds);
      std::copy(origin, origin + 3, r.origin);
      std::copy(frame, frame + 9, r.frame);
      r.walk = walk;
      walk = bt_walk{};
      continue;
    }
    if (method != 0) {
      sdbt(1, k, j) = u;
      sdbt(2, k, j) = v;
    } else {
      sdbt(1, k, j) = u0;
      sdbt(2, k, j) = v0;
    }
    if (store) store_foot(k, j, fb);
  }
}

// Completes the handed-over paths and stores their feet.
void finish_handovers(int it, int nbtrk) {
  std::vector<bt_type>& btlist = step_workspace().backtrack.btlist;
  int mine = nbtrk != 0, any = 0;
  const int rc = MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_LOR, talvex_msgp::comm);
  if (rc != MPI_SUCCESS) parallel_abort("MAIN: allreduce lbtgb", rc);
  if (!any) return;
  if (talvex_msgp::myrank == 0) fio::write(16, "(a)", "starting inter-subdomain btrack");
  talvex_msgp::keep_or_allocate(btlist, "MAIN: btlist allocation failure", std::max(nbtrk, 1));
  inter_btrack(it, nbtrk, btlist.data());
  if (talvex_msgp::myrank == 0) fio::write(16, "(a)", "done inter-subdomain btrack");
  for (int i = 0; i < nbtrk; ++i) {
    const bt_type& r = btlist[static_cast<std::size_t>(i)];
    if (r.rank != talvex_msgp::myrank) parallel_abort("MAIN: not right rank");
    if (r.start_kind != 2) parallel_abort("MAIN: interbtrack node/side/element index wrong");
    const bool gid_ok = r.start_gid >= 1 && r.start_gid <= ns_global;
    const llist_type* h = gid_ok ? &isgl(r.start_gid) : nullptr;
    if (h == nullptr || h->rank != talvex_msgp::myrank || h->id <= 0)
      abort_with("MAIN: not my side:", h ? h->rank : -1, r.start_kind, r.start_gid,
                 r.start_level, r.track_method, r.elem_gid, r.level, r.spare, r.time_left,
                 r.vel[0], r.vel[1], r.vel[2], r.foot_bounds[0], r.foot_bounds[1],
                 r.foot_bounds[2], r.foot_bounds[3]);
    const int s = h->id, k = r.start_level;
    if (r.track_method != 0) {
      sdbt(1, k, s) = r.vel[0];
      sdbt(2, k, s) = r.vel[1];
    } else {
      sdbt(1, k, s) = su2(k, s);
      sdbt(2, k, s) = sv2(k, s);
    }
    store_foot(k, s, r.foot_bounds);
  }
}

void elad_filter() {
  BacktrackWorkspace& w = step_workspace().backtrack;
  FArray3<double>&over = w.over, &smooth = w.smooth, &bounds = w.bounds;
  for (int p = 1; p <= kEladPasses; ++p) {
    over = 0.0;
    double local = 0;
    for (int j = 1; j <= nsa; ++j) {
      if (!side_has_levels(j)) continue;
      for (int k = kbs(j); k <= nvrt; ++k) {
        over(1, k, j) = std::max(0.0, sdbt(1, k, j) - bounds(1, k, j)) +
                        std::min(0.0, sdbt(1, k, j) - bounds(2, k, j));
        over(2, k, j) = std::max(0.0, sdbt(2, k, j) - bounds(3, k, j)) +
                        std::min(0.0, sdbt(2, k, j) - bounds(4, k, j));
        local = std::max({local, std::abs(over(1, k, j)), std::abs(over(2, k, j))});
      }
    }
    double global = 0;
    const int rc = MPI_Allreduce(&local, &global, 1, MPI_DOUBLE, MPI_MAX, talvex_msgp::comm);
    talvex_msgp::check_mpi(rc, "ELAD: allreduce");
    if (talvex_msgp::myrank == 0)
      fio::write_list(16, "ELAD, max over/undershoot=", static_cast<float>(global), p);

    for (int j = 1; j <= nsa; ++j)
      for (int k = 1; k <= nvrt; ++k) smooth(1, k, j) = sdbt(1, k, j), smooth(2, k, j) = sdbt(2, k, j);
    auto e = [&](int m, int s, int k) { return over(m, std::max(kbs(s), k), s); };
    for (int j = 1; j <= ns; ++j) {
      if (!side_has_levels(j)) continue;
      if (isdel(2, j) == 0) {
        const int ie = isdel(1, j), n = i34(ie), l = lindex_s(j, ie);
        if (l == 0) parallel_abort("ELAD: side not in its element");
        const int sa = elside(nxq(1, l, n), ie), sb = elside(nxq(2, l, n), ie);
        for (int m = 1; m <= 2; ++m)
          for (int k = kbs(j); k <= nvrt; ++k)
            smooth(m, k, j) = sdbt(m, k, j) + (e(m, sa, k) + e(m, sb, k) - 2 * e(m, j, k)) / 8;
      } else if (idry_e(isdel(2, j)) == 0) {
        for (int m = 1; m <= 2; ++m)
          for (int k = kbs(j); k <= nvrt; ++k) {
            double sum = 0;
            for (int q = 1; q <= 4; ++q) sum += e(m, isidenei2(q, j), k);
            smooth(m, k, j) = sdbt(m, k, j) + (sum - 4 * e(m, j, k)) / 8;
          }
      }
    }
    talvex_msgp::exchange_s3d_2(smooth);
    for (int j = 1; j <= nsa; ++j)
      for (int k = 1; k <= nvrt; ++k) sdbt(1, k, j) = smooth(1, k, j), sdbt(2, k, j) = smooth(2, k, j);
  }
}

}  // namespace

int backtracking_substeps(double gmean, int nmin, int nmax) {
  // Four sub-steps per whole unit of the gradient, counted in floating
  // point: a steep gradient (or a huge velocity) asks for far more than an
  // int holds, and is capped at nmax like any other.
  const double wanted = 4 * std::trunc(gmean);
  return std::max(nmin, wanted < nmax ? static_cast<int>(wanted) : nmax);
}

void step_momentum_backtracking(int it) {
  BacktrackWorkspace& w = step_workspace().backtrack;
  FArray3<double>&over = w.over, &smooth = w.smooth, &bounds = w.bounds;
  // The work arrays of the ELAD filter exist only when it is on.
  if (inter_mom != 0) {
    talvex_msgp::keep_or_allocate(over, kSwild98, 2, nvrt, nsa);
    talvex_msgp::keep_or_allocate(smooth, kSwild98, 2, nvrt, nsa);
    talvex_msgp::keep_or_allocate(bounds, kSwild98, 4, nvrt, nsa);
    bounds = 0.0;
  }

  if (ibtrack_test == 1) btrack_test_setup(it);

  for (int j = 1; j <= ns; ++j) {
    const auto u = su2.column(j);
    const auto v = sv2.column(j);
    const auto sd = sdbt.column(j);
    for (int k = 1; k <= nvrt; ++k) sd(1, k) = u(k), sd(2, k) = v(k);
  }

  // The velocity bounds at the feet serve the ELAD filter only; they are
  // asked for again however the tracking ends.
  struct BoundsWanted {
    explicit BoundsWanted(bool on) { btrack_velocity_bounds = on; }
    ~BoundsWanted() { btrack_velocity_bounds = true; }
  } bounds_wanted(inter_mom != 0);
  // The sub-step counts need the gradients only where the bounds leave a
  // choice; each element's is worked out once per step, when a side first
  // asks for it (-1 marks it not yet known).
  if (fewest_substeps() < most_substeps()) {
    FArray2<double>& grad_norm = step_workspace().backtrack.grad_norm;
    if (!grad_norm.allocated() || grad_norm.size(1) != nvrt || grad_norm.size(2) != nea)
      talvex_msgp::allocate_or_abort(grad_norm, "MAIN: fail to allocate grad_norm", nvrt, nea);
    grad_norm = -1.0;
  }
  int nbtrk = 0;
  for (int j = 1; j <= ns; ++j)
    if (side_has_levels(j)) track_side(j, nbtrk);

  if (talvex_msgp::nproc > 1) finish_handovers(it, nbtrk);

  talvex_msgp::exchange_s3d_2(sdbt);
  if (inter_mom != 0) talvex_msgp::exchange_s3d_4(bounds);
  if (ibtrack_test == 1) talvex_msgp::exchange_s3dw(tsd);

  if (inter_mom != 0) elad_filter();

  if (talvex_msgp::myrank == 0) fio::write(16, "(a)", "done backtracking");
}

}  // namespace talvex
