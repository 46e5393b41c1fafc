//===-- Hydro/bktrk_subs/btrack.cpp - backtracking of one characteristic -*- C++ -*-===//
/// \file
/// \brief Traces a characteristic backward in time by Euler or midpoint
/// sub-steps, each walked through the grid by quicksearch, and evaluates
/// the foot: velocity (optionally by Kriging) and the bounds of the nodal
/// values around it.  A trajectory that leaves this process's elements is
/// left in the arguments so that the owner of its element can go on.
#include <algorithm>
#include <cmath>

#include "Core/talvex_msgp.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr double kEndTol = static_cast<double>(1e-6f);    // of dt

// Replaces the foot velocity (u, v) at (xt, yt), at relative height zrat in
// prism jlev of the resident Kriging element nnel, by the Kriging of the
// nodal velocities (and, in the tracking test mode, foot_bounds[0] by that of
// tracer 1).
void krige_foot(int nnel, int jlev, double zrat, double xt, double yt, double& u, double& v,
                double* foot_bounds) {
  auto at_z = [&](double lo, double hi) { return lo * zrat + hi * (1 - zrat); };
  const int kk = ie_kr(nnel);
  if (kk == 0) abort_with("Out of Kriging zone:", ielg(nnel));
  const int npp = itier_nd(0, kk);
  double res[3] = {0, 0, 0};
  for (int c = 0; c < (ibtrack_test == 1 ? 3 : 2); ++c) {
    // Coefficients of the drift (npp+1..npp+3) and of the covariances.
    double cdrift[3] = {0, 0, 0};
    double val = 0;
    for (int m = 1; m <= npp + 3; ++m) {
      double cm = 0;
      for (int i = 1; i <= npp; ++i) {
        const int nd = itier_nd(i, kk);
        double vi = 0;
        if (idry(nd) != 1) {
          const FArray2<double>& f = c == 0 ? uu2 : vv2;
          vi = c < 2 ? at_z(f(jlev - 1, nd), f(jlev, nd))
                     : at_z(tr_nd(1, jlev - 1, nd), tr_nd(1, jlev, nd));
        }
        cm += akrmat_nd(m, i, kk) * vi;
      }
      if (m > npp) {
        cdrift[m - npp - 1] = cm;
      } else {
        const int nd = itier_nd(m, kk);
        val += cm * covar(kr_co, magnitude(xnd(nd) - xt, ynd(nd) - yt));
      }
    }
    res[c] = val + cdrift[0] + cdrift[1] * xt + cdrift[2] * yt;
  }
  u = res[0];
  v = res[1];
  if (ibtrack_test == 1) foot_bounds[0] = res[2];
}

}  // namespace

void btrack(int start_kind, int start_gid, int bnd_flag, int /*start_level*/, int track_method,
            const double* origin, const double* frame, double dt_sub, double& spare,
            double& time_left, double& time_left_sub, double& u, double& v, double& w,
            int& nnel, int& jlev, double& xt, double& yt, double& zt, double* foot_bounds,
            int& exit_flag, bt_walk& walk) {
  bt_path p;
  p.spare = spare, p.time_left = time_left, p.time_left_sub = time_left_sub;
  p.u = u, p.v = v, p.w = w, p.xt = xt, p.yt = yt, p.zt = zt;
  std::copy(foot_bounds, foot_bounds + 4, p.foot_bounds);
  p.nnel = nnel, p.jlev = jlev, p.exit_flag = exit_flag;
  btrack(start_kind, start_gid, bnd_flag, track_method, origin, frame, dt_sub, p, walk);
  spare = p.spare, time_left = p.time_left, time_left_sub = p.time_left_sub;
  u = p.u, v = p.v, w = p.w, xt = p.xt, yt = p.yt, zt = p.zt;
  std::copy(p.foot_bounds, p.foot_bounds + 4, foot_bounds);
  nnel = p.nnel, jlev = p.jlev, exit_flag = p.exit_flag;
}

void btrack(int start_kind, int start_gid, int bnd_flag, int track_method,
            const double* origin, const double* frame, double dt_sub, bt_path& p,
            bt_walk& walk) {
  double &spare = p.spare, &time_left = p.time_left, &time_left_sub = p.time_left_sub;
  double &u = p.u, &v = p.v, &w = p.w, &xt = p.xt, &yt = p.yt, &zt = p.zt;
  double* const foot_bounds = p.foot_bounds;
  int &nnel = p.nnel, &jlev = p.jlev, &exit_flag = p.exit_flag;
  FArray1<double>& zfoot = step_workspace().backtrack.zfoot;
  if (time_left <= 0) {
    // A foot that the process holding a ghost copy of our Kriging element
    // found there: the path is complete, and its point, prism, relative
    // height (in spare), velocity and bounds are final.  Only the Kriging,
    // whose tables this process holds, is left.
    exit_flag = 0;
    krige_foot(nnel, jlev, spare, xt, yt, u, v, foot_bounds);
    return;
  }
  for (int m = 0; m < 4; ++m) foot_bounds[m] = 0;
  exit_flag = 0;
  if (zfoot.size(1) != nvrt) zfoot.allocate(nvrt);

  // The walks' results, one record passed by reference: the prism and
  // weights of the last point found are kept there for the foot.
  qs_walk q;
  const double* const arco = q.arco;
  const double& zrat = q.zrat;
  const int& nfl = q.nfl;
  const double& trm = q.trm;
  int idt = 0;
  const double tol = kEndTol * dt;

  // One segment from (xs, ys, zs) in element el at level lev with velocity
  // (us, vs, ws) over dtb; the result point in (tx, ty, tz), the velocity
  // there in (uo, vo, wo).  A segment cut on the process before (walk.side
  // > 0) goes on from its point on the side instead of starting anew.
  auto segment = [&](int iloc, double dtb, double xs, double ys, double zs, double us,
                     double vs, double ws, int& el, int& lev, double& tx, double& ty, double& tz,
                     double& uo, double& vo, double& wo) {
    q.nnel = el, q.jlev = lev;
    q.xt = xs - us * dtb;
    q.yt = ys - vs * dtb;
    q.zt = zs - ws * dtb;
    quicksearch(iloc, idt, start_kind, start_gid, origin, frame, dtb, xs, ys, zs, q,
                zfoot.data(), us, vs, ws, &walk);
    el = q.nnel, lev = q.jlev;
    tx = q.xt, ty = q.yt, tz = q.zt;
    if (q.nfl != 2) uo = q.uout, vo = q.vout, wo = q.wout;
  };

  // A segment of dtb that left this process's elements ends the track here
  // (true): with nfl 2 nothing has moved; with nfl 3 the walk is kept in
  // `walk`, the point (tx, ty, tz) where it met the side of element el
  // leading off the elements, and the time trm still to go (time_left
  // still counts from the start of the sub-step, which the owner of el
  // ends), with the velocity (uo, vo, wo) of the piece that was cut (the
  // segment's, or that of a wall it slid along).  `trm_msg` names the
  // segment when trm is not positive.
  auto handed_over = [&](double tx, double ty, double tz, int el, double uo, double vo,
                         double wo, const char* trm_msg) {
    if (nfl == 2) {
      time_left_sub = -99;
      exit_flag = 1;
      return true;
    }
    if (nfl == 3) {
      if (trm <= 0) parallel_abort(trm_msg);
      time_left_sub = trm;
      xt = tx, yt = ty, zt = tz;
      u = uo, v = vo, w = wo;
      nnel = el;
      exit_flag = 1;
      return true;
    }
    return false;
  };

  // A midpoint sub-step that another process began: its half step is
  // walked on here (walk.half 1), or its full step waits here, at its
  // keeper (walk.half 2).
  const int stage = track_method == 2 ? walk.half : 0;
  const bool resume = track_method == 2 && stage == 0 && time_left_sub > 0;
  bool at_foot = false;

  if (track_method != 2 || resume) {
    for (;;) {
      ++idt;
      double dtb;
      if (time_left_sub > 0) {
        // The rest of a sub-step cut on the process before: the cut walk
        // of the whole segment, or (nothing walked yet) a segment of the
        // time left.
        dtb = walk.side > 0 ? walk.dtb : time_left_sub;
        time_left_sub = -99;
      } else {
        dtb = std::min(dt_sub, time_left);
      }
      if (dtb <= 0) parallel_abort("BTRACK: dtb<=0");
      double tx, ty, tz, uo, vo, wo;
      int el = nnel, lev = jlev;
      segment(1, dtb, xt, yt, zt, u, v, w, el, lev, tx, ty, tz, uo, vo, wo);
      if (handed_over(tx, ty, tz, el, uo, vo, wo, "BTRACK: trm<=0")) return;
      xt = tx, yt = ty, zt = tz;
      nnel = el, jlev = lev;
      u = uo, v = vo, w = wo;
      if (magnitude(u, v) <= velmin_btrack || nfl == 1) {
        at_foot = true;
        break;
      }
      time_left -= dtb;
      if (time_left <= tol) {
        at_foot = true;
        break;
      }
      if (resume) break;
    }
  }

  if (!at_foot && track_method == 2 && time_left >= tol) {
    double dtb = stage != 0 ? walk.sub_dtb : std::min(dt_sub, time_left);
    if (dtb <= 0) parallel_abort("BTRACK: dtb<=0 (2a)");
    // What is left of the sub-step here: 0 all of it, 1 the rest of its cut
    // half step and then its full step, 2 its full step (at the keeper).
    int part = stage;
    for (;;) {
      ++idt;
      // Start of the sub-step: point and level (the trajectory's level
      // stays that of the start until the sub-step ends), and element where
      // this process holds it.
      double x0 = xt, y0 = yt, z0 = zt;
      int el0 = nnel;
      const int lev0 = jlev;
      if (part != 0) x0 = walk.start[0], y0 = walk.start[1], z0 = walk.start[2];
      double um = u, vm = v, wm = w;
      int el = nnel, lev = lev0;
      if (part != 2) {
        // Half step: from the start, or on from the side where the walk
        // was cut.
        double hx, hy, hz;
        if (part == 0) {
          segment(2, dtb / 2, x0, y0, z0, u, v, w, el, lev, hx, hy, hz, um, vm, wm);
        } else {
          if (walk.side <= 0) parallel_abort("BTRACK: cut half step without its walk");
          segment(2, walk.dtb, xt, yt, zt, u, v, w, el, lev, hx, hy, hz, um, vm, wm);
        }
        if (nfl == 2) {
          // Nothing walked (only a new sub-step meets this at once): the
          // owner of the start element makes the whole sub-step.
          time_left_sub = -99;
          exit_flag = 1;
          return;
        }
        if (nfl == 3) {
          // The half step goes on with the owner of the element it was cut
          // in; the sub-step's start stays with this process (the keeper)
          // unless it was kept by another already.
          if (trm <= 0) parallel_abort("BTRACK: trm<=0 (2a)");
          if (part == 0) {
            walk.half = 1;
            walk.keeper_rank = talvex_msgp::myrank;
            walk.keeper_elem = el0;
            walk.sub_dtb = dtb;
            walk.start[0] = x0, walk.start[1] = y0, walk.start[2] = z0;
          }
          xt = hx, yt = hy, zt = hz;
          u = um, v = vm, w = wm;
          nnel = el;
          time_left_sub = -99;
          exit_flag = 1;
          return;
        }
        u = um, v = vm, w = wm;
        if (magnitude(um, vm) <= velmin_btrack || nfl == 1) {
          xt = hx, yt = hy, zt = hz;
          nnel = el, jlev = lev;
          walk.half = 0;
          at_foot = true;
          break;
        }
        if (part == 1) {
          if (walk.keeper_rank != talvex_msgp::myrank) {
            // The full step starts in the keeper's element: the trajectory
            // goes back there with the velocity found (nnel is only an
            // element held here; the keeper starts from its own).
            walk.half = 2;
            xt = x0, yt = y0, zt = z0;
            nnel = el;
            time_left_sub = -99;
            exit_flag = 1;
            return;
          }
          el0 = walk.keeper_elem;
        }
      }
      walk.half = 0;
      // Full step with the mid velocity.
      double fx, fy, fz, uf, vf, wf;
      el = el0, lev = lev0;
      segment(3, dtb, x0, y0, z0, um, vm, wm, el, lev, fx, fy, fz, uf, vf, wf);
      if (nfl == 2) {
        // Nothing walked: the owner of the start element makes this full
        // step, with the mid velocity (in u, v, w) over dtb.
        xt = x0, yt = y0, zt = z0;
        nnel = el0, jlev = lev0;
        time_left_sub = dtb;
        exit_flag = 1;
        return;
      }
      if (handed_over(fx, fy, fz, el, uf, vf, wf, "BTRACK: trm<=0 (2b)")) return;
      u = uf, v = vf, w = wf;
      xt = fx, yt = fy, zt = fz;
      nnel = el, jlev = lev;
      if (magnitude(u, v) <= velmin_btrack || nfl == 1) break;
      time_left -= dtb;
      if (time_left <= tol) break;
      dtb = std::min(dt_sub, time_left);
      part = 0;
    }
  }

  if (start_kind == 3) return;

  // Foot: bounds of the nodal values at the two levels of the prism.
  const int nn = i34(nnel);
  auto at_z = [&](double lo, double hi) { return lo * zrat + hi * (1 - zrat); };
  if (ibtrack_test == 1) {
    double tr = 0, tmax = -1e30, tmin = 1e30;
    for (int m = 1; m <= nn; ++m) {
      const int nd = elnode(m, nnel);
      const double lo = tr_nd(1, jlev - 1, nd), hi = tr_nd(1, jlev, nd);
      tr += arco[m - 1] * at_z(lo, hi);
      tmax = std::max({tmax, lo, hi});
      tmin = std::min({tmin, lo, hi});
    }
    foot_bounds[0] = tr, foot_bounds[1] = tmax, foot_bounds[2] = tmin;
  } else if (btrack_velocity_bounds) {
    foot_bounds[0] = foot_bounds[2] = -1e30;
    foot_bounds[1] = foot_bounds[3] = 1e30;
    for (int m = 1; m <= nn; ++m) {
      const int nd = elnode(m, nnel);
      for (int k = jlev - 1; k <= jlev; ++k) {
        foot_bounds[0] = std::max(foot_bounds[0], uu2(k, nd));
        foot_bounds[1] = std::min(foot_bounds[1], uu2(k, nd));
        foot_bounds[2] = std::max(foot_bounds[2], vv2(k, nd));
        foot_bounds[3] = std::min(foot_bounds[3], vv2(k, nd));
      }
    }
  }

  if (zrat < 0 || zrat > 1) abort_with("BTRACK: zrat wrong:", jlev, zrat);

  // Kriging of the foot velocity where the element asks for it.  The foot
  // in a ghost element goes to the element's owner as it is (time_left 0,
  // the relative height in spare), whatever its speed, so that it is kriged
  // at the same point as on a process that holds the element.
  if (bnd_flag != 1 && krvel(nnel) == 1) {
    if (nnel > ne) {
      time_left = 0;
      time_left_sub = -99;
      spare = zrat;
      exit_flag = 1;
      return;
    }
    krige_foot(nnel, jlev, zrat, xt, yt, u, v, foot_bounds);
  }
}

}  // namespace talvex
