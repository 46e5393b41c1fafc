//===-- Hydro/misc_subs.h - geometry, splines, vertical interpolation -*- C++ -*-===//
/// \file
/// \brief Small kernels shared by the grid, the backtracking, set-up and the
/// time step: area coordinates in triangles, changes of frame, four-node
/// element helpers, Kriging covariance, cubic splines and the linear
/// interpolation between vertical levels.
///
/// Conventions of the interfaces: a frame is an origin(3) and a 3 x 3 array
/// whose columns are the local x, y and z axes in global coordinates, passed
/// as pointers to origin(1) and frame(1,1) (column-major, so frame[k-1 +
/// 3*(i-1)] is frame(k,i)); this fits one column of the element and side
/// frame arrays (e.g. eframe.col(1, ie)).  Arrays over points or levels are
/// passed as pointers to their value 1 (Fortran x(1)).
#pragma once

#include <cmath>
#include <string_view>

#include "Core/talvex_glbl.h"

namespace talvex {

/// sqrt(x^2 + y^2), as the model's formulas write a speed or a distance:
/// the same rounding as the written formula and cheaper than std::hypot
/// (the model's values are far from overflow).
inline double magnitude(double x, double y) { return std::sqrt(x * x + y * y); }

// ---------------------------------------------------------------------------
// Geometry in elements
// ---------------------------------------------------------------------------

namespace geometry_detail {

/// Signed area of the triangle (x1,y1), (x2,y2), (x3,y3), positive when the
/// corners run counter-clockwise (the grid's one definition of it).
inline double tri_area(double x1, double x2, double x3, double y1, double y2, double y3) {
  return ((x1 - x3) * (y2 - y3) - (x2 - x3) * (y1 - y3)) / 2;
}

/// Horizontal positions of the three nodes of triangle ie projected into
/// the given frame.
void element_nodes_projected(int ie, const double* origin, const double* frame, double* xn,
                             double* yn);

/// Horizontal positions of the three nodes of triangle ie, projected into
/// the given frame unless ics = 1.
inline void element_nodes(int ie, const double* origin, const double* frame, double* xn,
                          double* yn) {
  using namespace talvex_glbl;
  if (ics != 1) {
    element_nodes_projected(ie, origin, frame, xn, yn);
    return;
  }
  const auto nodes = elnode.column(ie);
  for (int j = 0; j < 3; ++j) {
    const int nd = nodes(j + 1);
    xn[j] = xnd(nd);
    yn[j] = ynd(nd);
  }
}

/// Whether the smallest coordinate that is a number is not positive (what
/// fmin of the three compared with 0 gives), without the library calls.
inline bool needs_pull(const double* arco) {
  return arco[0] <= 0 || arco[1] <= 0 || arco[2] <= 0;
}

/// The fix-up of area_coord (ifl = 1) for a point with a coordinate <= 0,
/// the nodes of its triangle at (xn, yn).
void pull_inside(const double* xn, const double* yn, double& xt, double& yt, double* arco);

}  // namespace geometry_detail

/// Area coordinates arco(1:3) of the point (xt, yt) in triangle `ie`.  With
/// ics = 1 the nodes are taken at xnd, ynd; otherwise they are projected
/// into the given frame, in which (xt, yt) is then given.  With ifl = 1 and
/// a coordinate <= 0 the point is pulled inside: non-positive coordinates
/// become 0.01, the largest absorbs the difference, and (xt, yt) moves to
/// the point of the new coordinates.  With ifl = 0 the point is not moved.
/// Inline: the backtracking walk asks for it at every point it tests.
inline void area_coord(int ifl, int ie, const double* origin, const double* frame,
                       double& xt, double& yt, double* arco) {
  using namespace geometry_detail;
  double xn[3], yn[3];
  element_nodes(ie, origin, frame, xn, yn);
  const double ar = talvex_glbl::area(ie);
  arco[0] = tri_area(xt, xn[1], xn[2], yt, yn[1], yn[2]) / ar;
  arco[1] = tri_area(xn[0], xt, xn[2], yn[0], yt, yn[2]) / ar;
  arco[2] = 1 - arco[0] - arco[1];

  if (ifl == 1 && needs_pull(arco)) pull_inside(xn, yn, xt, yt, arco);
}

/// The fix-up step of area_coord with ifl = 1 alone, for coordinates arco
/// that area_coord(0, ie, origin, frame, xt, yt, arco) has just given: the
/// same arco and (xt, yt) as area_coord(1, ...) at that point, without
/// working the coordinates out again.
inline void area_coord_pull_inside(int ie, const double* origin, const double* frame,
                                   double& xt, double& yt, double* arco) {
  using namespace geometry_detail;
  if (!needs_pull(arco)) return;
  double xn[3], yn[3];
  element_nodes(ie, origin, frame, xn, yn);
  pull_inside(xn, yn, xt, yt, arco);
}

/// Changes frame: "g2l" gives the local coordinates of the global point
/// (x, y, z), "l2g" the global coordinates of the local point.  Only the
/// first three characters of `flag` are compared.
void project_pt(std::string_view flag, double x, double y, double z,
                const double* origin, const double* frame, double& xnew,
                double& ynew, double& znew);

/// The horizontal vector (u, v) of frame 1 expressed in frame 2.
void project_hvec(double u, double v, const double* frame1, const double* frame2,
                  double& uout, double& vout);

/// Longitude and latitude (radians) of an earth-centred point.
void compute_ll(double x, double y, double z, double& lon, double& lat);

/// Generalised covariance of the Kriging interpolation at distance h >= 0:
/// kind 1 -h, 2 h^2 ln h (0 at h = 0), 3 h^3, 4 -h^5.
double covar(int kind, double h);

/// 1 when i = j, else 0.
int kronecker(int i, int j);

/// (x3, y3, z3) = (x1, y1, z1) x (x2, y2, z2).
void cross_product(double x1, double y1, double z1, double x2, double y2, double z2,
                   double& x3, double& y3, double& z3);

/// Inverse of the bilinear map of the four-node element with corners
/// (x1, y1) .. (x4, y4) counter-clockwise and area `area_e`: the local
/// coordinates (xi, eta) of (x, y), clipped to [-1, 1], the shape functions
/// shapef(1:4) there and the case of the solution (1 parallelogram, 2 and 3
/// one pair of parallel sides, 4 general).  `itag` names the caller in
/// messages.
void ibilinear(int itag, int ie, double area_e, double x1, double x2, double x3,
               double x4, double y1, double y2, double y3, double y4, double x,
               double y, double& xi, double& eta, double* shapef, int& icaseno);

/// Four-node element `ie`: with ifl != 0 moves (x, y) (element frame) to the
/// image of its clipped local coordinates and returns the shape functions,
/// inside stays 0; with ifl = 0 sets inside = 1 and the shape functions when
/// the point is inside (to a relative 1e-8), and leaves them otherwise.
void quad_shape(int ifl, int itag, int ie, double& x, double& y, int& inside,
                double* shapef);

/// Integral over four-node element `ie` of phi_i phi_j (indx 1) or of
/// grad phi_i . grad phi_j (indx 2), with the bilinear shape functions.
double quad_int(int indx, int ie, int i, int j);

// ---------------------------------------------------------------------------
// Splines and vertical interpolation
// ---------------------------------------------------------------------------

/// Cubic spline through (xcor(i), yy(i)), i = 1..npts, xcor increasing, with
/// first derivatives yp1 and yp2 at the ends: second derivatives ypp and
/// first derivatives yp at the points.
void cubic_spline(int npts, const double* xcor, const double* yy, double yp1,
                  double yp2, double* ypp, double* yp);

/// Values ynew(1:npts2) of the spline (xcor, yy, ypp) at xnew.  Abscissae
/// are cut at xmax; with ixtr = 0 they are also raised to xmin, otherwise an
/// abscissa below xcor(1) gets yy(1).  xmin > xmax gives yy(1) everywhere.
void eval_cubic_spline(int npts, const double* xcor, const double* yy,
                       const double* ypp, int npts2, const double* xnew, int ixtr,
                       double xmin, double xmax, double* ynew);

/// cubic_spline followed by eval_cubic_spline.
void do_cubic_spline(int npts, const double* xcor, const double* yy, double yp1,
                     double yp2, int npts2, const double* xnew, int ixtr,
                     double xmin, double xmax, double* ynew);

/// Linear interpolation in z of m quantities between the levels k1..k2
/// that bracket ztgt.  zr points at zr(1) (heights increasing with the
/// level), sint at sint(1,1) with leading dimension nmax; k0 is a first
/// guess of the level.  sout(1:m) gets the values; ibelow is 1 when ztgt
/// lies below zr(k1), where the values of k1 are returned.  n is not used.
void vinter(int nmax, int n, int m, double ztgt, int k1, int k2, int k0,
            const double* zr, const double* sint, double* sout, int& ibelow);

/// Integral over the layer [sigma(k), sigma(k+1)] of the Lagrange polynomial
/// through gam at the levels max(m, k-mord) .. min(n, k+mord).
/// sigmap(level, q) = sigma(level)^q for q up to 2*mord+1; sigma_prod(m, k,
/// j-k) (extents mnv, mnv, -4:4) the products of level differences of the
/// stencil; coef (coefficient of x^p at its lower bound + p) and work (from
/// index 1) are scratch of at least 7 and 6 values.
double rint_lag(int mnv, int m, int n, int mord, int k, const FArray1<double>& sigma,
                const FArray2<double>& sigmap, const FArray3<double>& sigma_prod,
                const FArray1<double>& gam, FArray1<double>& coef,
                FArray1<double>& work);

}  // namespace talvex
