//===-- Hydro/misc_subs/density.cpp - mean density and side gradients -*- C++ -*-===//
/// \file
/// \brief mean_density: the reference density per element and layer that
/// the baroclinic force subtracts, from the mean profile of "ts.ic";
/// hgrad_nodes: horizontal gradients at side centres and levels of a
/// quantity given at nodes and levels.
///
/// Both run every step: their work arrays are kept between calls and only
/// regrown when the grid extents change.
#include <algorithm>
#include <vector>

#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr const char* kWorkAlloc = "EOS: work allocation failure";

}  // namespace

// ---------------------------------------------------------------------------
// Reference density
// ---------------------------------------------------------------------------

void mean_density() {
  using namespace talvex_glbl;
  DensityWorkspace& dw = step_workspace().density;
  std::vector<double>&zm = dw.zm, &tt = dw.tt, &ss = dw.ss;
  talvex_msgp::keep_or_allocate(zm, kWorkAlloc, nvrt + 1);
  talvex_msgp::keep_or_allocate(tt, kWorkAlloc, nvrt + 1);
  talvex_msgp::keep_or_allocate(ss, kWorkAlloc, nvrt + 1);

  rho_mean = -99.0;
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) == 1) continue;
    const int kb = kbe(ie);
    if (z_r(1) > ze(kb, ie)) parallel_abort("MISC: 2.ele. depth too big for ts.ic");
    // Mid-layer heights of layers kb+1..nvrt (entry k at index k).
    for (int k = kb + 1; k <= nvrt; ++k) zm[k] = (ze(k, ie) + ze(k - 1, ie)) / 2;
    const int nl = nvrt - kb;
    eval_cubic_spline(nz_r, &z_r(1), &tem1(1), &cspline_ypp(1, 1), nl, &zm[kb + 1], 0, z_r(1),
                      z_r(nz_r), &tt[kb + 1]);
    eval_cubic_spline(nz_r, &z_r(1), &sal1(1), &cspline_ypp(1, 2), nl, &zm[kb + 1], 0, z_r(1),
                      z_r(nz_r), &ss[kb + 1]);
    // Below the bottom the first layer above it is repeated.
    for (int k = 1; k <= kb; ++k) tt[k] = tt[kb + 1], ss[k] = ss[kb + 1];
    for (int k = 1; k <= nvrt; ++k)
      rho_mean(k, ie) = eqstate(5, ielg(ie), tt[k], ss[k], zm[std::max(k, kb + 1)]);
  }
}

// ---------------------------------------------------------------------------
// Horizontal gradients at sides
// ---------------------------------------------------------------------------

void NodeSplines::at_side(int n, int j, double zmin, double zmax, int ixtr, double* out) const {
  using namespace talvex_glbl;
  const int kb = kbp(n), ks = kbs(j);
  eval_cubic_spline(nvrt - kb + 1, &znl(kb, n), &(*var)(kb, n), &ypp(kb, n), nvrt - ks + 1,
                    &zs(ks, j), ixtr, zmin, zmax, out + ks);
}

namespace {

/// Bounds of the interpolation between two nodes: the higher bottom, the
/// lower surface, and extrapolation below a node's bottom in shallow water.
struct Bounds {
  double zmin, zmax;
  int ixtr;
};
Bounds pair_bounds(int n1, int n2) {
  using namespace talvex_glbl;
  Bounds b;
  b.zmin = std::max(znl(kbp(n1), n1), znl(kbp(n2), n2));
  b.zmax = std::min(znl(nvrt, n1), znl(nvrt, n2));
  b.ixtr = -b.zmin <= h_bcc1 ? 1 : 0;
  return b;
}

/// The node of element ie that is neither na nor nb.
int off_node(int ie, int na, int nb) {
  using namespace talvex_glbl;
  for (int m = 1; m <= i34(ie); ++m) {
    const int n = elnode(m, ie);
    if (n != na && n != nb) return n;
  }
  return 0;
}

/// Horizontal position of node n; in geographic coordinates in the frame
/// of element ie.
void node_xy(int n, int ie, double& x, double& y) {
  using namespace talvex_glbl;
  if (ics == 1) {
    x = xnd(n);
    y = ynd(n);
    return;
  }
  const double origin[3] = {xctr(ie), yctr(ie), zctr(ie)};
  double z = 0;
  project_pt("g2l", xnd(n), ynd(n), znd(n), origin, &eframe(1, 1, ie), x, y, z);
}

}  // namespace

void hgrad_nodes(int imet, int ibnd_mode, int nvrt, int npa, int nsa,
                 const FArray2<double>& var_nd, FArray3<double>& dvar_dxy) {
  using talvex_glbl::idry;
  using talvex_glbl::idry_s;
  using talvex_glbl::isdel;
  using talvex_glbl::isidenode;
  using talvex_glbl::kbp;
  using talvex_glbl::kbs;
  using talvex_glbl::znl;

  DensityWorkspace& dw = step_workspace().density;
  NodeSplines& sp = dw.sp;
  std::vector<double>&fa = dw.fa, &fb = dw.fb, &fc = dw.fc, &fd = dw.fd;
  if (sp.ypp.size(1) != nvrt || sp.ypp.size(2) < npa) sp.ypp.allocate(nvrt, npa);
  sp.var = &var_nd;
  for (auto* v : {&fa, &fb, &fc, &fd, &sp.yp})
    talvex_msgp::keep_or_allocate(*v, kWorkAlloc, nvrt + 1);

  for (int i = 1; i <= npa; ++i) {
    if (idry(i) == 1) continue;
    const int kb = kbp(i);
    cubic_spline(nvrt - kb + 1, &znl(kb, i), &var_nd(kb, i), 0, 0, &sp.ypp(kb, i), sp.yp.data());
  }

  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) dvar_dxy(1, k, j) = dvar_dxy(2, k, j) = 0;

  for (int j = 1; j <= talvex_glbl::ns; ++j) {
    if (idry_s(j) == 1) continue;
    const int na = isidenode(1, j), nb = isidenode(2, j);
    const int ie1 = isdel(1, j), ie2 = isdel(2, j);
    const int ks = kbs(j);
    double xa, ya, xb, yb;
    node_xy(na, ie1, xa, ya);
    node_xy(nb, ie1, xb, yb);

    const Bounds bab = pair_bounds(na, nb);
    sp.at_side(na, j, bab.zmin, bab.zmax, bab.ixtr, fa.data());
    sp.at_side(nb, j, bab.zmin, bab.zmax, bab.ixtr, fb.data());

    double dx = 0, dy = 0;
    if (ie2 != 0) {
      const int nc = off_node(ie1, na, nb), nd = off_node(ie2, na, nb);
      double xc, yc, xd, yd;
      node_xy(nc, ie1, xc, yc);
      node_xy(nd, ie1, xd, yd);
      const bool wc = idry(nc) == 0, wd = idry(nd) == 0;
      dx = xd - xc;
      dy = yd - yc;
      if (wc && wd) {
        const Bounds bcd = pair_bounds(nc, nd);
        sp.at_side(nc, j, bcd.zmin, bcd.zmax, bcd.ixtr, fc.data());
        sp.at_side(nd, j, bcd.zmin, bcd.zmax, bcd.ixtr, fd.data());
      } else if (!wc && !wd) {
        parallel_abort("HGRAD_NODES: impossible (9)");
      } else if (imet == 1) {
        for (int k = ks; k <= nvrt; ++k) fc[k] = fd[k] = 0;
      } else {
        // The dry node is replaced by the side midpoint and the mean of the
        // side's two nodes; the wet one is bounded by its own column.
        const double xm = (xa + xb) / 2, ym = (ya + yb) / 2;
        const int nw = wc ? nc : nd;
        const Bounds bw = pair_bounds(nw, nw);
        std::vector<double>& fmid = wc ? fd : fc;
        std::vector<double>& fwet = wc ? fc : fd;
        for (int k = ks; k <= nvrt; ++k) fmid[k] = (fa[k] + fb[k]) / 2;
        sp.at_side(nw, j, bw.zmin, bw.zmax, bw.ixtr, fwet.data());
        if (wc) {
          dx = xm - xc;
          dy = ym - yc;
        } else {
          dx = xd - xm;
          dy = yd - ym;
        }
      }
    } else if (ibnd_mode == 0) {
      for (int k = ks; k <= nvrt; ++k) fc[k] = fd[k] = 0;
      dx = yb - ya;
      dy = xa - xb;
    } else {
      // Gradient of the element's linear field through its three nodes.
      using talvex_glbl::dldxy;
      const int n3 = off_node(ie1, na, nb);
      const int gn3 = n3 > 0 ? talvex_glbl::iplg(n3) : 0;
      if (n3 > 0 && idry(n3) == 1)
        abort_with("hgrad_nodes: node3 dry", gn3, talvex_glbl::ielg(ie1));
      const int pa = lindex(na, ie1), pb = lindex(nb, ie1), p3 = n3 > 0 ? lindex(n3, ie1) : 0;
      if (pa == 0 || pb == 0 || p3 == 0)
        abort_with("hgrad_nodes: no index found:", gn3, talvex_glbl::ielg(ie1));
      const Bounds b3 = pair_bounds(n3, n3);
      sp.at_side(n3, j, b3.zmin, b3.zmax, b3.ixtr, fc.data());
      for (int k = ks; k <= nvrt; ++k)
        for (int m = 1; m <= 2; ++m)
          dvar_dxy(m, k, j) =
              fa[k] * dldxy(pa, m, ie1) + fb[k] * dldxy(pb, m, ie1) + fc[k] * dldxy(p3, m, ie1);
      continue;
    }

    const double ax = xb - xa, ay = yb - ya;
    const double s = ax * dy - ay * dx;
    if (s == 0)
      abort_with("hgrad_nodes failure:", talvex_glbl::iplg(na), talvex_glbl::iplg(nb));
    for (int k = ks; k <= nvrt; ++k) {
      const double da = fb[k] - fa[k], dc = fd[k] - fc[k];
      dvar_dxy(1, k, j) = (dy * da - ay * dc) / s;
      dvar_dxy(2, k, j) = (ax * dc - dx * da) / s;
    }
  }
}

}  // namespace talvex
