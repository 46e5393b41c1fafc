//===-- Hydro/misc_subs/geometry.cpp - geometry in elements -----*- C++ -*-===//
/// \file
/// \brief Area coordinates with the pull-back fix-up, frame changes, the
/// four-node helpers, earth-centred longitude and latitude, the Kriging
/// covariance and two small vector helpers.
///
/// The four-node routines and the earth-centred ones serve grids and
/// coordinate systems that set-up refuses; they are kept correct but simple.
#include <cmath>

#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;
using geometry_detail::tri_area;

namespace {

// 0.01 as the single-precision value the fix-up has always used.
constexpr double kFixCoord = static_cast<double>(0.01f);

}  // namespace

namespace geometry_detail {

// Only the first three entries of the element's node column are read, so xn and yn need room for
// three values. The local height goes to zdum and is dropped.
void element_nodes_projected(int ie, const double* origin, const double* frame, double* xn,
                             double* yn) {
  const auto nodes = elnode.column(ie);
  for (int j = 0; j < 3; ++j) {
    const int nd = nodes(j + 1);
    double zdum;
    project_pt("g2l", xnd(nd), ynd(nd), znd(nd), origin, frame, xn[j], yn[j], zdum);
  }
}

// Moves a point with coordinates arco onto a strictly interior position and recomputes xt, yt to
// match. The input is expected to sum to 1: (1.2, -0.3, 0.1) becomes (0.89, 0.01, 0.1).
void pull_inside(const double* xn, const double* yn, double& xt, double& yt, double* arco) {
  // Pull the point inside: the largest coordinate (first on ties) absorbs
  // the lift of the non-positive ones to 0.01.
  int jmax = -1;
  // Three coordinates that sum to 1 have a largest one of at least 1/3, so jmax stays -1 only for
  // corrupt input such as NaN.
  double amax = -1;
  for (int j = 0; j < 3; ++j) {
    if (arco[j] > amax) {
      amax = arco[j];
      jmax = j;
    }
    // The lift must follow the comparison above, so that the largest coordinate is chosen from the
    // values as given.
    if (arco[j] <= 0) arco[j] = kFixCoord;
  }
  if (jmax < 0) parallel_abort("AREA_COORD: failed");
  arco[jmax] = 1 - arco[(jmax + 1) % 3] - arco[(jmax + 2) % 3];
  // A point far outside can defeat the fix-up: (1.5, 1.4, -1.9) would leave 1 - 1.4 - 0.01 = -0.41
  // for the first coordinate.
  if (arco[jmax] <= 0) abort_with("AREA_COORD: failed to fix", arco[0], arco[1], arco[2]);
  xt = arco[0] * xn[0] + arco[1] * xn[1] + arco[2] * xn[2];
  yt = arco[0] * yn[0] + arco[1] * yn[1] + arco[2] * yn[2];
}

}  // namespace geometry_detail

// frame holds the three local axes one after another, each as three global components. "g2l" takes
// dot products with the axes and "l2g" sums the axes, which are inverse operations only when the
// axes are orthonormal. With axes (0,1,0), (-1,0,0), (0,0,1) and a zero origin, global (2,0,0)
// becomes local (0,-2,0) and returns unchanged.
void project_pt(std::string_view flag, double x, double y, double z,
                const double* origin, const double* frame, double& xnew,
                double& ynew, double& znew) {
  const std::string_view f = flag.substr(0, 3);
  const double p[3] = {x, y, z};
  double out[3];
  if (f == "g2l") {
    const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    for (int i = 0; i < 3; ++i)
      out[i] = d[0] * frame[3 * i] + d[1] * frame[3 * i + 1] + d[2] * frame[3 * i + 2];
  } else if (f == "l2g") {
    for (int i = 0; i < 3; ++i)
      out[i] = origin[i] + p[0] * frame[i] + p[1] * frame[3 + i] + p[2] * frame[6 + i];
  } else {
    parallel_abort("PROJECT_PT: unknown flag");
  }
  xnew = out[0];
  ynew = out[1];
  znew = out[2];
}

// Rebuilds the vector from the first two axes of frame1 and takes its components along the first
// two axes of frame2. The third axes are never read, so a part normal to the plane of frame2 is
// lost when the two planes differ.
void project_hvec(double u, double v, const double* frame1, const double* frame2,
                  double& uout, double& vout) {
  auto dot = [](const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const double* e1 = frame1;
  const double* e2 = frame1 + 3;
  const double* f1 = frame2;
  const double* f2 = frame2 + 3;
  uout = u * dot(e1, f1) + v * dot(e2, f1);
  vout = u * dot(e1, f2) + v * dot(e2, f2);
}

void compute_ll(double x, double y, double z, double& lon, double& lat) {
  const double rad = std::sqrt(x * x + y * y + z * z);
  // Besides the origin, this stops a radius that rounding has left below |z|, which would put the
  // argument of asin outside [-1, 1]. Both angles are returned in radians.
  if (rad == 0 || rad < std::fabs(z)) abort_with("COMPUTE_LL: rad=0:", x, y, z, rad);
  lon = std::atan2(y, x);
  lat = std::asin(z / rad);
}

double covar(int kind, double h) {
  if (h < 0) abort_with("Negative hh in covar:", h);
  switch (kind) {
    case 1: return -h;
    // The limit at h = 0 is written out because 0 * log(0) would evaluate to NaN.
    case 2: return h == 0 ? 0.0 : h * h * std::log(h);
    case 3: return h * h * h;
    case 4: return -std::pow(h, 5);
    default: abort_with("Unknown covariance function option:", kind);
  }
}

int kronecker(int i, int j) { return i == j ? 1 : 0; }

// The inputs are passed by value, so the results may be stored over the variables they came from.
void cross_product(double x1, double y1, double z1, double x2, double y2, double z2,
                   double& x3, double& y3, double& z3) {
  x3 = y1 * z2 - y2 * z1;
  y3 = z1 * x2 - z2 * x1;
  z3 = x1 * y2 - y1 * x2;
}

// ---------------------------------------------------------------------------
// Four-node elements
// ---------------------------------------------------------------------------

void ibilinear(int itag, int ie, double area_e, double x1, double x2, double x3,
               double x4, double y1, double y2, double y3, double y4, double x,
               double y, double& xi, double& eta, double* shapef, int& icaseno) {
  constexpr double small3 = 1e-5;
  constexpr double bound = 1.1;
  // Every message names the caller and the global element.
  auto fail = [&](const char* text, auto... values) {
    abort_with(text, itag, ielg(ie), values...);
  };
  // With these sums the bilinear map reads 4*dx = ax*xi + bx*eta + cx*xi*eta, and likewise for y.
  // The cases below invert it.
  const double x0 = (x1 + x2 + x3 + x4) / 4, y0 = (y1 + y2 + y3 + y4) / 4;
  const double ax = x2 + x3 - x1 - x4, ay = y2 + y3 - y1 - y4;
  const double bx = x3 + x4 - x1 - x2, by = y3 + y4 - y1 - y2;
  const double cx = x1 - x2 + x3 - x4, cy = y1 - y2 + y3 - y4;
  const double dx = x - x0, dy = y - y0;
  // w vanishes when sides 1-2 and 3-4 are parallel, c when sides 2-3 and 4-1 are. Both vanish for
  // a parallelogram, where the map is linear.
  const double w = 2 * ((y1 - y2) * (x3 - x4) - (x1 - x2) * (y3 - y4));
  const double c = 2 * ((x4 - x1) * (y3 - y2) - (y4 - y1) * (x3 - x2));

  if (std::fabs(w) < small3 && std::fabs(c) < small3) {
    icaseno = 1;
    xi = (dx * by - dy * bx) / area_e;
    eta = (dy * ax - dx * ay) / area_e;
    if (std::fabs(xi) > bound || std::fabs(eta) > bound)
      fail("IBILINEAR: Out of bound in ibilinear (1):", xi, eta);
  } else if (std::fabs(w) < small3) {
    icaseno = 2;
    // With w = 0 the relation w*xi + c*eta = 4*(cy*dx - cx*dy) gives eta directly; case 3 uses it
    // for xi.
    eta = 4 * (dx * cy - dy * cx) / c;
    const double z = dy * cx + area_e - dx * cy;
    if (std::fabs(z) <= small3) fail("IBILINEAR: case II bomb; ", z);
    xi = (by * dx - bx * dy) / z;
    if (std::fabs(xi) > bound || std::fabs(eta) > bound)
      fail("IBILINEAR: Out of bound in ibilinear (2):", xi, eta);
  } else if (std::fabs(c) < small3) {
    icaseno = 3;
    xi = 4 * (cy * dx - cx * dy) / w;
    const double z = cy * dx + area_e - cx * dy;
    if (std::fabs(z) <= small3) fail("IBILINEAR: case III bomb; ", z);
    eta = (dy * ax - dx * ay) / z;
    if (std::fabs(xi) > bound || std::fabs(eta) > bound)
      fail("IBILINEAR: Out of bound in ibilinear (3):", xi, eta);
  } else {
    icaseno = 4;
    // Eliminating eta leaves w*xi^2 + bb*xi + cc = 0. The 4*area_e in bb stands for ax*by - ay*bx,
    // so area_e must be the area of this same quadrilateral.
    const double bb = 4 * (area_e + cx * dy - cy * dx);
    const double cc = 4 * (bx * dy - by * dx);
    const double disc = bb * bb - 4 * w * cc;
    auto eta_of = [&](double s) { return (4 * (cy * dx - cx * dy) - w * s) / c; };
    if (disc < 0) fail("IBILINEAR: No roots; ", disc);
    if (disc == 0) {
      xi = -bb / (2 * w);
      eta = eta_of(xi);
    } else {
      const double sq = std::sqrt(disc);
      const double xr[2] = {(sq - bb) / (2 * w), (-bb - sq) / (2 * w)};
      const double er[2] = {eta_of(xr[0]), eta_of(xr[1])};
      int pick = -1;
      // A root inside the exact square is preferred; the wider limit is tried only if neither
      // qualifies. If both pass the same limit, the second is taken.
      for (double lim : {1.0, bound}) {
        for (int r = 0; r < 2; ++r)
          if (std::fabs(xr[r]) <= lim && std::fabs(er[r]) <= lim) pick = r;
        if (pick >= 0) break;
      }
      if (pick < 0)
        fail("IBILINEAR: Abnormal instances: ", xr[0], er[0], xr[1], er[1]);
      xi = xr[pick];
      eta = er[pick];
    }
    if (std::fabs(xi) > bound || std::fabs(eta) > bound)
      fail("IBILINEAR: Out of bound in ibilinear (4):", xi, eta);
  }

  // Values up to 1.1 in magnitude were accepted above; clamping them keeps every weight within [0,
  // 1]. The weights sum to 1: xi = 0.5, eta = 0 gives 0.125, 0.375, 0.375, 0.125.
  xi = std::fmin(1.0, std::fmax(xi, -1.0));
  eta = std::fmin(1.0, std::fmax(eta, -1.0));
  shapef[0] = (1 - xi) * (1 - eta) / 4;
  shapef[1] = (1 + xi) * (1 - eta) / 4;
  shapef[2] = (1 + xi) * (1 + eta) / 4;
  shapef[3] = (1 - xi) * (1 + eta) / 4;
}

// With ifl nonzero the point is mapped without a test, x and y are replaced by the position the
// clamped weights give, and inside stays 0. With ifl = 0, shapef is filled only when inside
// returns 1.
void quad_shape(int ifl, int itag, int ie, double& x, double& y, int& inside,
                double* shapef) {
  if (i34(ie) != 4) parallel_abort("quad_shape: not  quad");
  inside = 0;
  double xi, eta;
  int icaseno;
  auto map = [&] {
    ibilinear(itag, ie, area(ie), xel(1, ie), xel(2, ie), xel(3, ie), xel(4, ie),
              yel(1, ie), yel(2, ie), yel(3, ie), yel(4, ie), x, y, xi, eta, shapef,
              icaseno);
  };
  if (ifl != 0) {
    map();
    double xs = 0, ys = 0;
    for (int j = 1; j <= 4; ++j) {
      xs += shapef[j - 1] * xel(j, ie);
      ys += shapef[j - 1] * yel(j, ie);
    }
    x = xs;
    y = ys;
    return;
  }
  double amin = 0;
  for (int j = 1; j <= 4; ++j) {
    const int n1 = nxq(1, j, 4), n2 = nxq(2, j, 4);
    const double a = tri_area(xel(n1, ie), xel(n2, ie), x, yel(n1, ie), yel(n2, ie), y);
    amin = j == 1 ? a : std::fmin(amin, a);
  }
  // The relative tolerance accepts points on an edge despite rounding: -1e-6 in an element of area
  // 200 gives -5e-9 and passes.
  if (amin / area(ie) > -1e-8) {
    inside = 1;
    map();
  }
}

double quad_int(int indx, int ie, int i, int j) {
  if (i34(ie) != 4 || i < 1 || i > 4 || j < 1 || j > 4) parallel_abort("quad_int: not quad");
  if (indx != 1 && indx != 2) parallel_abort("quad_int: unknown indx");
  // Shape function of corner n and its derivatives in (xi, eta).
  auto phi = [](int n, double s, double t) {
    return (1 + ixi_n(n) * s) * (1 + iet_n(n) * t) / 4;
  };
  auto dphi_ds = [](int n, double t) { return ixi_n(n) * (1 + iet_n(n) * t) / 4; };
  auto dphi_dt = [](int n, double s) { return iet_n(n) * (1 + ixi_n(n) * s) / 4; };

  // The mass integrand phi_i phi_j |J| is of degree 3 in each of xi and eta,
  // so the 2 x 2 Gauss rule at +-1/sqrt(3) integrates it exactly.  The
  // stiffness integrand is rational and uses the customary point 0.57735.
  const double g = indx == 1 ? 1 / std::sqrt(3.0) : static_cast<double>(0.57735f);
  double sum = 0;
  // Both Gauss weights are 1, so the samples are added without a factor. For a square of side 2,
  // jac is 1 and the mass integral with i = j is 4/9.
  for (double s : {-g, g}) {
    for (double t : {-g, g}) {
      double xs = 0, xt = 0, ys = 0, yt = 0;
      for (int n = 1; n <= 4; ++n) {
        xs += dphi_ds(n, t) * xel(n, ie);
        xt += dphi_dt(n, s) * xel(n, ie);
        ys += dphi_ds(n, t) * yel(n, ie);
        yt += dphi_dt(n, s) * yel(n, ie);
      }
      const double jac = xs * yt - xt * ys;
      if (indx == 1) {
        sum += phi(i, s, t) * phi(j, s, t) * jac;
      } else {
        // The gradients divide by jac, so a degenerate or inverted mapping has to stop before they
        // are formed.
        if (jac <= 0) parallel_abort("quad_int: Jac<=0");
        // grad phi = J^-T (dphi/dxi, dphi/deta).
        auto grad = [&](int n, double& gx, double& gy) {
          const double ps = dphi_ds(n, t), pt = dphi_dt(n, s);
          gx = (yt * ps - ys * pt) / jac;
          gy = (-xt * ps + xs * pt) / jac;
        };
        double gxi, gyi, gxj, gyj;
        grad(i, gxi, gyi);
        grad(j, gxj, gyj);
        sum += (gxi * gxj + gyi * gyj) * jac;
      }
    }
  }
  return sum;
}

}  // namespace talvex
