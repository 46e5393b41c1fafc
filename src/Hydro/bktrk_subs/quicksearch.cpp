//===-- Hydro/bktrk_subs/quicksearch.cpp - walk of one segment through the grid -*- C++ -*-===//
/// \file
/// \brief Follows one straight backtracking segment from element to element
/// across the sides it crosses, slides along walls, stops where the segment
/// leaves this process's elements, and at the end point finds the prism and
/// interpolates the velocity.
///
/// Exit sides are decided by signed areas alone; one intersection is
/// computed per crossing.  With ics = 2 the points are in the trajectory's
/// frame and nodes and centres are projected into it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_msgp.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/grid_subs/local_grid.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr double kInside = -1e-10;
constexpr int kMaxCrossings = 1000;
constexpr double kWallOffset0 = static_cast<double>(0.01f);
constexpr double kWallOffset1 = static_cast<double>(0.0403f);
constexpr double kNudge = static_cast<double>(0.01019f);
constexpr double kNudgeKeep = 0.98981000017374754;
constexpr double kNudgeTri[3] = {static_cast<double>(0.32213333f),
                                 static_cast<double>(0.32243335f),
                                 static_cast<double>(0.35543332f)};
constexpr double kNudgeQuad[4] = {static_cast<double>(0.2388f), static_cast<double>(0.2391f),
                                  static_cast<double>(0.25937f), static_cast<double>(0.26273f)};

struct Walk {
  const double* origin;
  const double* frame;
  // Horizontal position of a node or element centre in walk coordinates.
  void node(int nd, double& x, double& y) const {
    if (ics == 1) {
      x = xnd(nd), y = ynd(nd);
    } else {
      double z;
      project_pt("g2l", xnd(nd), ynd(nd), znd(nd), origin, frame, x, y, z);
    }
  }
  void centre(int ie, double& x, double& y) const {
    if (ics == 1) {
      x = xctr(ie), y = yctr(ie);
    } else {
      double z;
      project_pt("g2l", xctr(ie), yctr(ie), zctr(ie), origin, frame, x, y, z);
    }
  }
  // Smallest area (or shape) coordinate of (x, y) in ie; arco filled.
  double min_coord(int ie, double x, double y, double* arco) const {
    if (i34(ie) == 3) {
      area_coord(0, ie, origin, frame, x, y, arco);
      return std::min({arco[0], arco[1], arco[2]});
    }
    int inside = 0;
    quad_shape(0, 3, ie, x, y, inside, arco);
    return inside ? 1.0 : -1.0;
  }
  // Moves (x, y) inside ie (area-coordinate fix-up) and returns its weights.
  void fixup(int ie, double& x, double& y, double* arco) const {
    if (i34(ie) == 3) {
      area_coord(1, ie, origin, frame, x, y, arco);
    } else {
      int inside = 0;
      quad_shape(1, 3, ie, x, y, inside, arco);
    }
  }
};

}  // namespace

void intersect2(double x1, double x2, double x3, double x4, double y1, double y2, double y3,
                double y4, int& iflag, double& xin, double& yin, double& tt1, double& tt2) {
  tt1 = -1000;
  tt2 = -1000;
  iflag = 0;
  xin = yin = static_cast<double>(-1e25f);
  const double delta = (x2 - x1) * (y3 - y4) - (y2 - y1) * (x3 - x4);
  if (delta == 0) return;
  tt1 = ((y3 - y4) * (x3 - x1) - (x3 - x4) * (y3 - y1)) / delta;
  tt2 = ((y3 - y1) * (x2 - x1) - (x3 - x1) * (y2 - y1)) / delta;
  if (tt2 >= 0 && tt2 <= 1) {
    iflag = 1;
    xin = x3 + tt2 * (x4 - x3);
    yin = y3 + tt2 * (y4 - y3);
  }
}

void quicksearch(int iloc, int idt, int start_kind, int start_gid, const double* origin,
                 const double* frame, double dtb, double x0, double y0, double z0, int& nnel,
                 int& jlev, double& xt, double& yt, double& zt, double& trm, int& nfl,
                 int& kbpl, double* arco, double& zrat, double* ztmp, double /*spare*/,
                 double uin, double vin, double win, double& uout, double& vout,
                 double& wout, bt_walk* walk) {
  qs_walk q;
  q.nnel = nnel, q.jlev = jlev, q.xt = xt, q.yt = yt, q.zt = zt;
  quicksearch(iloc, idt, start_kind, start_gid, origin, frame, dtb, x0, y0, z0, q, ztmp, uin,
              vin, win, walk);
  nnel = q.nnel, jlev = q.jlev, xt = q.xt, yt = q.yt, zt = q.zt, trm = q.trm, nfl = q.nfl;
  // The prism and the coordinates (3 in a triangle, 4 in a quad) are set
  // by a walk that ends (nfl 0 or 1), the velocity also by one cut at a
  // side (nfl 3).
  if (q.nfl == 0 || q.nfl == 1) {
    kbpl = q.kbpl, zrat = q.zrat;
    std::copy(q.arco, q.arco + i34(q.nnel), arco);
  }
  if (q.nfl != 2) uout = q.uout, vout = q.vout, wout = q.wout;
}

void quicksearch(int iloc, int idt, int start_kind, int start_gid, const double* origin,
                 const double* frame, double dtb, double x0, double y0, double z0, qs_walk& q,
                 double* ztmp, double uin, double vin, double win, bt_walk* walk) {
  int &nnel = q.nnel, &jlev = q.jlev, &nfl = q.nfl, &kbpl = q.kbpl;
  double &xt = q.xt, &yt = q.yt, &zt = q.zt, &trm = q.trm, &zrat = q.zrat;
  double &uout = q.uout, &vout = q.vout, &wout = q.wout;
  double* const arco = q.arco;
  FArray2<double>& zwork = step_workspace().backtrack.zwork;
  const Walk w{origin, frame};
  const int jlev0 = jlev;
  // A walk cut on the process before, at a side of nnel, goes on from there.
  const bool cut = walk != nullptr && walk->side > 0;

  if (idry_e(nnel) == 1) abort_with("QUICKSEARCH: Starting element is dry:", idry_e(nnel));
  nfl = 0;
  trm = dtb;
  double px = x0, py = y0;  // start point of the current straight piece
  double tx = xt, ty = yt;  // target
  if (cut) {
    px = walk->from[0], py = walk->from[1];
    tx = walk->target[0], ty = walk->target[1], zt = walk->target[2];
  }
  const double len = magnitude(tx - px, ty - py);
  if (!cut && (dtb == 0 || len == 0))
    abort_with("QUICKSEARCH: Zero path", iloc, idt, start_kind, start_gid, ielg(nnel), jlev, x0,
               y0, z0, xt, yt, zt, dtb, uin, vin, win);

  // The smallest coordinate of the start point only goes into the messages
  // of a failed walk; a triangle's is worked out only then.
  double a0[4], at[4];
  const int ie_start = nnel;
  const double amin0_quad = i34(nnel) == 3 ? 0.0 : w.min_coord(nnel, px, py, a0);
  auto amin0 = [&] {
    return i34(ie_start) == 3 ? w.min_coord(ie_start, x0, y0, a0) : amin0_quad;
  };
  // The target's coordinates `at` are kept with the element and point they
  // belong to: where the walk ends there, the end point's fix-up starts
  // from them instead of working them out again.
  int at_ie = 0;
  double at_x = 0, at_y = 0;
  auto target_coord = [&](int e) {
    at_ie = e, at_x = tx, at_y = ty;
    return w.min_coord(e, tx, ty, at);
  };
  double amint = cut ? 0.0 : target_coord(nnel);
  int ie = nnel;

  // Exit side of element e for the piece P -> T, skipping the side joining
  // skip1 and skip2; returns its position (0 when no side passes the area
  // test) and the intersection.  `fail` names the abort when the area test
  // passes but the segments do not meet.  It is inlined where it is called,
  // so that a walk that ends in its first element builds no closures of the
  // crossing code.
  auto exit_side = [&](int e, int skip1, int skip2, int& n1, int& n2, double& xin, double& yin,
                       auto&& fail) __attribute__((always_inline)) {
    const int k = i34(e);
    for (int j = 1; j <= k; ++j) {
      const int a = elnode(nxq(1, j, k), e), b = elnode(nxq(2, j, k), e);
      if ((a == skip1 && b == skip2) || (a == skip2 && b == skip1)) continue;
      double xa, ya, xb, yb;
      w.node(a, xa, ya);
      w.node(b, xb, yb);
      if (signa(px, xa, tx, py, ya, ty) > 0 && signa(px, tx, xb, py, ty, yb) > 0) {
        int iflag;
        double t1, t2;
        intersect2(px, tx, xa, xb, py, ty, ya, yb, iflag, xin, yin, t1, t2);
        if (iflag != 1) fail(j, xa, ya, xb, yb, xin, yin, t1, t2);
        n1 = a, n2 = b;
        return j;
      }
    }
    return 0;
  };

  // The interior point a stuck point is moved toward: the nodes of e with
  // slightly unequal weights, so that the moved point leaves any grid line.
  auto node_weighted_point = [&](int e, double& cx, double& cy) __attribute__((always_inline)) {
    const int k = i34(e);
    for (int s = 1; s <= k; ++s) {
      double xa, ya;
      w.node(elnode(nxq(1, s, k), e), xa, ya);
      const double wt = k == 3 ? kNudgeTri[s - 1] : kNudgeQuad[s - 1];
      cx += wt * xa;
      cy += wt * ya;
    }
  };

  int j = 0, n1 = 0, n2 = 0;
  double xin = 0, yin = 0;
  double zin = z0, dprev = len;
  int countdown = kMaxCrossings;
  if (cut) {
    // The walk met side walk->side of nnel, at (x0, y0) and height z0, with
    // its time and distance to go as they were there.
    j = walk->side;
    const int k = i34(ie);
    n1 = elnode(nxq(1, j, k), ie), n2 = elnode(nxq(2, j, k), ie);
    xin = x0, yin = y0;
    trm = walk->trm;
    dprev = walk->dist;
    countdown = walk->crossings;
    walk->side = 0;
    if (ic3(j, ie) < 0)
      abort_with("QUICKSEARCH: cut walk continued off the held elements:", ielg(ie), j);
  } else if (!(amint > kInside)) {
    auto fail1 = [&](int js, double xa, double ya, double xb, double yb, double xi, double yi,
                     double t1, double t2) {
      abort_with("QUICKSEARCH: Found no intersecting edges (1):", iloc, idt, ielg(nnel), x0, y0,
                 z0, xt, yt, zt, amin0(), amint, js, t1, t2, xi, yi, signa(px, xa, tx, py, ya, ty),
                 signa(px, tx, xb, py, ty, yb), px, py, tx, ty, dtb, trm, jlev, uin, vin, win,
                 jlev0);
    };
    j = exit_side(ie, 0, 0, n1, n2, xin, yin, fail1);
    if (j == 0) {
      // The start point sits where no side passes the test (e.g. on a
      // node): report it, move it a little toward the interior and retry.
      auto message = [&] {
        std::vector<double> areas;
        const int k = i34(ie);
        for (int s = 1; s <= k; ++s) {
          double xa, ya, xb, yb;
          w.node(elnode(nxq(1, s, k), ie), xa, ya);
          w.node(elnode(nxq(2, s, k), ie), xb, yb);
          areas.push_back(signa(px, xa, tx, py, ya, ty));
          areas.push_back(signa(px, tx, xb, py, ty, yb));
        }
        return fio::list_string(
            "QUICKSEARCH: no intersecting edge; start ID (node/side/elem)=", start_kind,
            "; start gb. node/side/elem #=", start_gid, "; start level=", jlev,
            "; current elem=", ielg(ie), "; cg (local) coord.=", x0, y0, z0, "; end coord.=", xt,
            yt, zt, "; signed areas (cg,1,t)@ nodes followed by (cg,t,2)@ nodes=", areas,
            "; xcg,ycg,xt,yt=", px, py, tx, ty, "; time step from cg to t=", dtb,
            "; time remaining=", trm, "; min. area coord. for cg, t=", amin0(), amint,
            "; input vel=", uin, vin, win, iloc, idt, jlev0);
      };
      fio::write_line(12, message());
      double cx = 0, cy = 0;
      node_weighted_point(ie, cx, cy);
      px = kNudgeKeep * px + kNudge * cx;
      py = kNudgeKeep * py + kNudge * cy;
      j = exit_side(ie, 0, 0, n1, n2, xin, yin, fail1);
      if (j == 0) {
        std::string s = message();
        s.resize(errmsg_len, ' ');
        errmsg = s;
        parallel_abort(errmsg);
      }
    }

    if (ic3(j, ie) < 0) {
      xt = x0, yt = y0, zt = z0;
      nfl = 2;
      return;
    }
  }
  if (cut || !(amint > kInside)) {
    int iwall = 0;
    // Velocity of the piece walked: the segment's, then that of the last
    // wall slid along.  It is returned with a walk cut at the edge of this
    // process's elements; the owner goes on with the cut walk itself where
    // the caller keeps it, else along the same line with this velocity.
    double pu = uin, pv = vin, pw = win;
    for (bool at_cut = cut;; at_cut = false) {
      if (!at_cut) {
        const double d = magnitude(tx - xin, ty - yin);
        const double r = std::min(1.0, d / dprev);
        zin = zt - (zt - zin) * r;
        trm *= r;
        if (trm == 0 || d == 0) break;  // T lies on this side

        if (ic3(j, ie) < 0) {
          if (walk != nullptr) {
            walk->side = j;
            walk->crossings = countdown;
            walk->dtb = dtb;
            walk->trm = trm;
            walk->dist = d;
            walk->from[0] = px, walk->from[1] = py;
            walk->target[0] = tx, walk->target[1] = ty, walk->target[2] = zt;
          }
          xt = xin, yt = yin, zt = zin;
          nnel = ie;
          trm = std::min(dtb, trm);
          nfl = 3;
          uout = pu, vout = pv, wout = pw;
          return;
        }
        dprev = d;
      }
      const int ie2 = ic3(j, ie);
      const int isd = elside(j, ie);
      const bool wall = ie2 == 0 || idry_e(ie2) == 1 ||
                        (ihydraulics != 0 && hydraulic_structures::nhtblocks > 0 && isblock_sd(1, isd) > 0);
      if (!wall) {
        ie = ie2;
        iwall = 0;
      } else {
        if (isidenode(1, isd) + isidenode(2, isd) != n1 + n2)
          parallel_abort("QUICKSEARCH: Wrong side");
        const double a = ihydlg == 0 ? kWallOffset0 : kWallOffset1;
        double cx, cy;
        w.centre(ie, cx, cy);
        px = (1 - a) * xin + a * cx;
        py = (1 - a) * yin + a * cy;
        const double vt = -su2(jlev0, isd) * sny(isd) + sv2(jlev0, isd) * snx(isd);
        tx = px + sny(isd) * vt * trm;
        ty = py - snx(isd) * vt * trm;
        zt = zin - 0.5 * (ww2(jlev0, n1) + ww2(jlev0, n2)) * trm;
        pu = -sny(isd) * vt, pv = snx(isd) * vt, pw = 0.5 * (ww2(jlev0, n1) + ww2(jlev0, n2));
        xin = px, yin = py;
        iwall = 1;
        if (std::fabs(vt) <= velmin_btrack) {
          tx = px, ty = py, zt = zin;
          nfl = 1;
          break;
        }
        dprev = std::fabs(vt) * trm;
      }

      amint = target_coord(ie);
      if (amint > kInside) break;

      const int p1 = n1, p2 = n2;
      auto fail2 = [&](int js, double, double, double, double, double xi, double yi, double t1,
                       double t2) {
        abort_with("QUICKSEARCH: Failed to find next edge (2):", iwall, iloc, idt, ielg(ie), x0,
                   y0, z0, tx, ty, zt, js, t1, t2, xi, yi, px, py, iplg(p1), iplg(p2), dtb, trm,
                   jlev0, uin, vin, win);
      };
      j = exit_side(ie, p1, p2, n1, n2, xin, yin, fail2);
      if (j == 0) {
        // The piece runs exactly through a node of this element (a regular
        // grid and a steady flow meet this), so neither side at that node
        // passes the area test.  Go on from the entry point moved a little
        // toward the element's interior, as a stuck start point is moved:
        // the piece from there leaves through one side of this element.
        double cx = 0, cy = 0;
        node_weighted_point(ie, cx, cy);
        px = kNudgeKeep * xin + kNudge * cx;
        py = kNudgeKeep * yin + kNudge * cy;
        j = exit_side(ie, 0, 0, n1, n2, xin, yin, fail2);
      }
      if (j == 0)
        abort_with("QUICKSEARCH: no intersecting edge (2): ", iloc, idt, ielg(ie), x0, y0, z0,
                   tx, ty, zt, px, py, iplg(p1), iplg(p2), dtb, trm, jlev0, uin, vin, win, iwall);
      if (--countdown == 0) {
        if (ifort12(3) == 0) {
          ifort12(3) = 1;
          fio::write_line(12, "QUICKSEARCH: Death trap reached");
        }
        tx = xin, ty = yin, zt = zin;
        nfl = 1;
        break;
      }
    }
  }

  // End point.
  nnel = ie;
  trm = 0;
  if (idry_e(nnel) == 1) abort_with("QUICKSEARCH: Ending element is dry:", ielg(nnel));
  auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  if (i34(nnel) == 3 && at_ie == nnel && same(at_x, tx) && same(at_y, ty)) {
    arco[0] = at[0], arco[1] = at[1], arco[2] = at[2];
    area_coord_pull_inside(nnel, origin, frame, tx, ty, arco);
  } else {
    w.fixup(nnel, tx, ty, arco);
  }
  xt = tx, yt = ty;

  // Level heights at the end point: the element's node columns (znl, kbp,
  // held by the levels phase for every wet node) weighted by the area
  // coordinates, a node below its bed level taking its bed height.  Only the
  // two levels around the end height are formed, found by a walk from the
  // start level: the weighted column rises with the level, so the first
  // level at or above the end height is the top of the prism.  In the
  // tracking test mode the surface is reset before tracking, so the columns
  // are rebuilt from the present surface there.
  const int nn = i34(nnel);
  int kbn[4];
  int nds[4];
  // The weights and the level columns of the end element's nodes, held in
  // locals so that the level walk and the interpolation below read them
  // without going back through the arrays' descriptors.
  double wt[4] = {arco[0], arco[1], arco[2], nn == 4 ? arco[3] : 0.0};
  const bool rebuild = ibtrack_test == 1;
  if (rebuild && zwork.size(1) != nvrt) zwork.allocate(nvrt, 4);
  int kbmin = nvrt + 1;
  for (int m = 1; m <= nn; ++m) {
    nds[m - 1] = elnode(m, nnel);
    if (rebuild)
      zcoor(2, nds[m - 1], kbn[m - 1], zwork.col(m));
    else
      kbn[m - 1] = kbp(nds[m - 1]);
    kbmin = std::min(kbmin, kbn[m - 1]);
  }
  kbpl = kbmin;
  // The views are made where they are declared (a triangle's fourth
  // repeats its third, unread), not cleared and then assigned.
  auto column_of = [&](int m) {
    return rebuild ? std::as_const(zwork).column(m + 1) : std::as_const(znl).column(nds[m]);
  };
  const FSlice<const double, 1> zcol[4] = {column_of(0), column_of(1), column_of(2),
                                           column_of(nn == 4 ? 3 : 2)};
  auto zlev = [&](int k) {
    double z = 0;
    for (int m = 0; m < nn; ++m) z += wt[m] * zcol[m](std::max(k, kbn[m]));
    return z;
  };
  auto inverted = [&](int k, double zk, double zkm) {
    std::vector<double> zn, el;
    for (int m = 1; m <= nn; ++m) {
      for (int l = kbn[m - 1]; l <= nvrt; ++l) zn.push_back(zcol[m - 1](l));
      el.push_back(eta2(nds[m - 1]));
    }
    abort_with("QUICKSEARCH: Inverted z-level in quicksearch:", ielg(nnel), k, zk, zkm, kbmin,
               fio::seq(kbn, nn), ";", fio::seq(arco, nn), zn, el);
  };

  // Prism of the end height.
  const double zbot = zlev(kbmin), zsurf = zlev(nvrt);
  if (zsurf < zbot) inverted(nvrt, zsurf, zbot);
  double zend = zt, rat;
  int lev;
  if (zend <= zbot) {
    zend = zbot;
    rat = 1;
    lev = kbmin + 1;
  } else if (zend >= zsurf) {
    zend = zsurf;
    rat = 0;
    lev = nvrt;
  } else {
    // Lowest level l in kbpl+1..nvrt with z(l) >= zt; z(kbpl) < zt < z(nvrt).
    int l = std::clamp(jlev0, kbmin + 1, nvrt);
    double zl = l == nvrt ? zsurf : zlev(l);
    double zb;  // z(l - 1)
    if (zl >= zend) {
      for (;;) {
        zb = l - 1 == kbmin ? zbot : zlev(l - 1);
        if (zb < zend) break;
        if (zb > zl) inverted(l, zl, zb);
        --l;
        zl = zb;
      }
    } else {
      for (;;) {
        zb = zl;
        ++l;
        zl = l == nvrt ? zsurf : zlev(l);
        if (zl < zb) inverted(l, zl, zb);
        if (zl >= zend) break;
      }
    }
    lev = l;
    ztmp[l - 2] = zb;
    ztmp[l - 1] = zl;
    rat = (zl - zend) / (zl - zb);
  }
  zt = zend;
  zrat = rat;
  jlev = lev;

  // Velocity at the end point.
  auto at_z = [&](const FArray2<double>& f, int item) {
    const auto c = f.column(item);
    return c(lev - 1) * rat + c(lev) * (1 - rat);
  };
  double uo = 0, vo = 0, wo = 0;
  if (indvel == -1) {
    for (int m = 1; m <= 3; ++m) {
      const int isd = elside(m, nnel), nd = elnode(m, nnel);
      uo += at_z(su2, isd) * (1 - 2 * wt[m - 1]);
      vo += at_z(sv2, isd) * (1 - 2 * wt[m - 1]);
      wo += at_z(ww2, nd) * wt[m - 1];
    }
  } else {
    for (int m = 0; m < nn; ++m) {
      const int nd = nds[m];
      uo += wt[m] * at_z(uu2, nd);
      vo += wt[m] * at_z(vv2, nd);
      wo += wt[m] * at_z(ww2, nd);
    }
  }
  uout = uo, vout = vo, wout = wo;
}

}  // namespace talvex
