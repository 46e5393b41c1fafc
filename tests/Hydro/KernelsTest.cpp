//===-- tests/Hydro/KernelsTest.cpp - geometry, splines, vertical interpolation -*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs.h"
#include "support/test_util.h"

namespace {

using namespace talvex;
using talvex::test::abort_message;
namespace g = talvex_glbl;

constexpr double kFix = static_cast<double>(0.01f);

// The abort text without the blank that a list-directed message starts with.
std::string msg_of(const std::string& m) { return m.empty() || m[0] != ' ' ? m : m.substr(1); }
// The comparison ignores one leading blank, so a message may come from either kind of abort text.
bool starts(const std::string& m, const std::string& prefix) {
  return msg_of(m).rfind(prefix, 0) == 0;
}

// A small local grid: element 1 the triangle (0,0), (2,0), (0,2); element 2
// a convex quadrilateral; element 3 the unit square; element 4 the unit
// square numbered clockwise.
class ElementGrid : public ::testing::Test {
 protected:
  // Fills the global tables that the kernels read, by hand and without a grid file. Each test gets
  // them afresh, so a test may move nodes or overwrite element coordinates without harm to the
  // next.
  void SetUp() override {
    g::ics = 1;
    const std::vector<double> x{0, 2, 0, 0, 3, 2.5, 0.3, 0, 1, 1, 0};
    const std::vector<double> y{0, 0, 2, 0, 0.2, 2, 1.8, 0, 0, 1, 1};
    const int npa = static_cast<int>(x.size());
    g::xnd.allocate(npa);
    g::ynd.allocate(npa);
    g::znd.allocate(npa);
    for (int i = 1; i <= npa; ++i) g::xnd(i) = x[i - 1], g::ynd(i) = y[i - 1];
    // Nodes 1 to 3 form the triangle, 4 to 7 the general quadrilateral and 8 to 11 the square. A 0
    // fills the unused fourth place of the triangle. Element 4 lists the square's nodes in reverse
    // to get a negative area.
    const int nodes[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 7}, {8, 9, 10, 11}, {8, 11, 10, 9}};
    const int n34[4] = {3, 4, 4, 4};
    g::i34.allocate(4);
    g::elnode.allocate(4, 4);
    g::ielg.allocate(4);
    g::xel.allocate(4, 4);
    g::yel.allocate(4, 4);
    g::area.allocate(4);
    for (int ie = 1; ie <= 4; ++ie) {
      g::i34(ie) = n34[ie - 1];
      // Global numbers 101 to 104 differ from the local ones, so a message shows which of the two
      // it prints.
      g::ielg(ie) = 100 + ie;
      double a2 = 0;
      for (int j = 1; j <= n34[ie - 1]; ++j) {
        const int nd = nodes[ie - 1][j - 1];
        g::elnode(j, ie) = nd;
        g::xel(j, ie) = g::xnd(nd);
        g::yel(j, ie) = g::ynd(nd);
      }
      // Sums the cross products of successive corners, twice the signed area. This gives 2 for the
      // triangle, 4.7 for element 2, 1 for the square and -1 for the clockwise one.
      for (int j = 1; j <= n34[ie - 1]; ++j) {
        const int k = j % n34[ie - 1] + 1;
        a2 += g::xel(j, ie) * g::yel(k, ie) - g::xel(k, ie) * g::yel(j, ie);
      }
      g::area(ie) = a2 / 2;
    }
    // nxq(i, j, k) is the i-th node after node j, going round an element of k nodes. The remainder
    // wraps past the last one: in a triangle the first after node 3 is 3 % 3 + 1 = 1.
    g::nxq.allocate(3, 4, 4);
    for (int k = 3; k <= 4; ++k)
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= k; ++j) g::nxq(i, j, k) = (j + i - 1) % k + 1;
    // The local coordinates of the four corners, counterclockwise from (-1, -1); the order must
    // agree with the node order of the elements.
    g::ixi_n.allocate(4);
    g::iet_n.allocate(4);
    const int xi[4] = {-1, 1, 1, -1}, et[4] = {-1, -1, 1, 1};
    for (int j = 1; j <= 4; ++j) g::ixi_n(j) = xi[j - 1], g::iet_n(j) = et[j - 1];
  }
};

// Image of (xi, eta) under the bilinear map of element ie.
void bilinear_point(int ie, double xi, double eta, double& x, double& y) {
  // Each weight is 1 at its own corner and 0 at the other three, and together they sum to 1; the
  // centre (0, 0) gives the mean of the corners. Written out here, the map is independent of the
  // inverse that it tests.
  const double sf[4] = {(1 - xi) * (1 - eta) / 4, (1 + xi) * (1 - eta) / 4,
                        (1 + xi) * (1 + eta) / 4, (1 - xi) * (1 + eta) / 4};
  x = y = 0;
  for (int j = 1; j <= 4; ++j) x += sf[j - 1] * g::xel(j, ie), y += sf[j - 1] * g::yel(j, ie);
}

// ---------------------------------------------------------------------------
// area_coord
// ---------------------------------------------------------------------------

struct ArcoCase {
  const char* what;
  int ifl;
  double x, y;
  double arco[3];  // expected coordinates
  double xo, yo;   // expected point after the call
};

TEST_F(ElementGrid, AreaCoordinatesWithAndWithoutFixUp) {
  const double inside[3] = {0.5, 0.25, 0.25};
  // In this triangle a point is x = 2 * arco[1] and y = 2 * arco[2]. For the fixed outside point
  // (3, 1) the raw coordinates are -1, 1.5 and 0.5. The -1 is lifted to 0.01, coordinate 2 becomes
  // 1 - 0.01 - 0.5 = 0.49 to keep the sum at 1, and the point moves to (0.98, 1).
  const ArcoCase cases[] = {
      {"inside", 0, 0.5, 0.5, {0.5, 0.25, 0.25}, 0.5, 0.5},
      {"inside, fix-up on", 1, 0.5, 0.5, {inside[0], inside[1], inside[2]}, 0.5, 0.5},
      {"on side 1-2", 0, 1, 0, {0.5, 0.5, 0}, 1, 0},
      // The zero coordinate becomes 0.01, the first largest absorbs it.
      {"on side 1-2, fixed", 1, 1, 0, {1 - 0.5 - kFix, 0.5, kFix}, 1, 2 * kFix},
      {"at node 2", 0, 2, 0, {0, 1, 0}, 2, 0},
      {"at node 2, fixed", 1, 2, 0, {kFix, 1 - 2 * kFix, kFix}, 2 * (1 - 2 * kFix), 2 * kFix},
      {"outside", 0, 3, 1, {-1, 1.5, 0.5}, 3, 1},
      // -1 is not above the starting -1, so the largest is coordinate 2.
      {"outside, fixed", 1, 3, 1, {kFix, 1 - kFix - 0.5, 0.5}, 2 * (1 - kFix - 0.5), 1},
      {"far outside, not fixed", 0, 3, -4, {1.5, 1.5, -2}, 3, -4},
  };
  const double origin[3] = {0, 0, 0};
  // The frame lists its axes one after the other, three components each; here they are the global
  // axes.
  const double frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const ArcoCase& c : cases) {
    // area_coord may move the point, so it works on copies of the case's x and y.
    double x = c.x, y = c.y, arco[3];
    area_coord(c.ifl, 1, origin, frame, x, y, arco);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(arco[j], c.arco[j], 1e-15) << c.what << " arco " << j + 1;
    EXPECT_NEAR(x, c.xo, 1e-15) << c.what;
    EXPECT_NEAR(y, c.yo, 1e-15) << c.what;
  }
  // Coordinates (1.5, 1.5, -2): after the lift the first largest would be
  // 1 - 1.5 - 0.01 < 0.
  double x = 3, y = -4, arco[3];
  // Lifting -2 to 0.01 leaves two coordinates that already exceed 1 together, so the sum cannot be
  // brought back to 1 by changing one of them.
  const std::string m = abort_message([&] { area_coord(1, 1, origin, frame, x, y, arco); });
  EXPECT_TRUE(starts(m, "AREA_COORD: failed to fix")) << m;
}

TEST_F(ElementGrid, AreaCoordinatesInALocalFrame) {
  // The same triangle placed in 3-D: rotated about the z axis by 30 degrees,
  // shifted, and lifted to z = 5.  In its own frame the results must be
  // those of the plane triangle.
  const double th = M_PI / 6, ct = std::cos(th), st = std::sin(th);
  const double origin[3] = {10, -3, 5};
  const double frame[9] = {ct, st, 0, -st, ct, 0, 0, 0, 1};
  for (int nd = 1; nd <= 3; ++nd) {
    const double lx = g::xnd(nd), ly = g::ynd(nd);
    // Going from local to global, each local coordinate multiplies its axis and the origin is
    // added.
    g::xnd(nd) = origin[0] + lx * ct - ly * st;
    g::ynd(nd) = origin[1] + lx * st + ly * ct;
    g::znd(nd) = origin[2];
  }
  // ics = 2 makes area_coord take the nodes through the frame; the point itself is given in local
  // coordinates, so (3, 1) must yield the numbers of the plane case.
  g::ics = 2;
  double x = 3, y = 1, arco[3];
  area_coord(1, 1, origin, frame, x, y, arco);
  EXPECT_NEAR(arco[0], kFix, 1e-14);
  EXPECT_NEAR(arco[1], 1 - kFix - 0.5, 1e-14);
  EXPECT_NEAR(arco[2], 0.5, 1e-14);
  EXPECT_NEAR(x, 2 * (1 - kFix - 0.5), 1e-14);
  EXPECT_NEAR(y, 1, 1e-14);
}

// The fix-up alone, after area_coord(0, ...), gives the bits of
// area_coord(1, ...): points inside, on sides, at nodes and outside, in the
// plane and in a local frame.
TEST_F(ElementGrid, PullInsideMatchesTheFixUpOfAreaCoord) {
  // The points cover both paths of the fix-up: some need no change, while others have a coordinate
  // that is zero, tiny or negative. 1e-17 is positive but far too small to count as inside.
  const double pts[][2] = {{0.5, 0.5}, {1, 0}, {2, 0}, {3, 1}, {0.3, 0.1},
                           {1e-17, 0.2}, {1.2, -1e-3}, {0.1, 0.95}};
  const double th = 0.4, ct = std::cos(th), st = std::sin(th);
  const double origins[2][3] = {{0, 0, 0}, {10, -3, 5}};
  const double frames[2][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {ct, st, 0, -st, ct, 0, 0, 0, 1}};
  for (int f = 0; f < 2; ++f) {
    // The nodes are moved in place, so the plane frame has to come first: after this step the
    // plane coordinates are gone.
    if (f == 1) {
      for (int nd = 1; nd <= 3; ++nd) {
        const double lx = g::xnd(nd), ly = g::ynd(nd);
        g::xnd(nd) = origins[1][0] + lx * ct - ly * st;
        g::ynd(nd) = origins[1][1] + lx * st + ly * ct;
        g::znd(nd) = origins[1][2];
      }
      g::ics = 2;
    }
    for (const auto& p : pts) {
      double x1 = p[0], y1 = p[1], a1[3];
      area_coord(1, 1, origins[f], frames[f], x1, y1, a1);
      double x2 = p[0], y2 = p[1], a2[3];
      // With the flag at 0 the point stays put and the raw coordinates come back, possibly
      // negative; these are what the pull-inside step starts from.
      area_coord(0, 1, origins[f], frames[f], x2, y2, a2);
      area_coord_pull_inside(1, origins[f], frames[f], x2, y2, a2);
      // The bytes are compared, so even a difference in the last bit or in the sign of a zero
      // fails.
      for (int j = 0; j < 3; ++j)
        EXPECT_EQ(std::memcmp(&a1[j], &a2[j], sizeof(double)), 0) << f << " " << p[0] << " " << j;
      EXPECT_EQ(std::memcmp(&x1, &x2, sizeof(double)), 0) << f << " " << p[0];
      EXPECT_EQ(std::memcmp(&y1, &y2, sizeof(double)), 0) << f << " " << p[0];
    }
  }
}

// ---------------------------------------------------------------------------
// Frames and small helpers
// ---------------------------------------------------------------------------

TEST(Frames, ProjectRoundTripAndAxes) {
  // An orthonormal frame: rotations about z then x.
  const double a = 0.7, b = -0.4;
  const double frame[9] = {std::cos(a), std::sin(a), 0,
                           -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b),
                           std::sin(a) * std::sin(b), -std::cos(a) * std::sin(b), std::cos(b)};
  const double origin[3] = {1.5, -2, 3};
  double lx, ly, lz, gx, gy, gz;
  project_pt("g2l", 4, 5, -6, origin, frame, lx, ly, lz);
  // The axes are orthonormal, so the way back is the transposed rotation and should restore the
  // point up to rounding.
  project_pt("l2g", lx, ly, lz, origin, frame, gx, gy, gz);
  EXPECT_NEAR(gx, 4, 1e-14);
  EXPECT_NEAR(gy, 5, 1e-14);
  EXPECT_NEAR(gz, -6, 1e-14);
  // The tip of the local y axis has local coordinates (0, 1, 0); only three
  // characters of the flag count.
  project_pt("g2l and more", origin[0] + frame[3], origin[1] + frame[4], origin[2] + frame[5],
             origin, frame, lx, ly, lz);
  EXPECT_NEAR(lx, 0, 1e-15);
  EXPECT_NEAR(ly, 1, 1e-15);
  EXPECT_NEAR(lz, 0, 1e-15);
  // Two characters cannot match either three-character flag, so the call stops.
  EXPECT_EQ(abort_message([&] { project_pt("g2", 0, 0, 0, origin, frame, lx, ly, lz); }),
            "PROJECT_PT: unknown flag");

  // A vector along x of the global frame seen in a frame turned by +90
  // degrees points along its -y.
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  double u, v;
  project_hvec(2, 3, id, turned, u, v);
  // The new components are the dot products with the turned axes (0, 1) and (-1, 0): 2 * 0 + 3 * 1
  // = 3 and 2 * -1 + 3 * 0 = -2.
  EXPECT_DOUBLE_EQ(u, 3);
  EXPECT_DOUBLE_EQ(v, -2);
}

TEST(SmallHelpers, LongitudeLatitudeCovarianceCrossKronecker) {
  double lon, lat;
  // The point lies over the y axis, at longitude 90 degrees, and is as high as it is far from the
  // z axis, at latitude 45 degrees.
  compute_ll(0, 2, 2, lon, lat);
  EXPECT_NEAR(lon, M_PI / 2, 1e-15);
  EXPECT_NEAR(lat, M_PI / 4, 1e-15);
  EXPECT_TRUE(starts(abort_message([&] { compute_ll(0, 0, 0, lon, lat); }), "COMPUTE_LL: rad=0:"));

  // Kind 2 is h * h * log(h), whose limit at h = 0 is 0. That case is listed because the plain
  // formula would multiply zero by minus infinity and give no number.
  const struct {
    int kind;
    double h, value;
  } cov[] = {{1, 2, -2}, {2, 2, 4 * std::log(2.0)}, {2, 0, 0}, {3, 2, 8}, {4, 2, -32}};
  for (const auto& c : cov) EXPECT_DOUBLE_EQ(covar(c.kind, c.h), c.value) << c.kind << " " << c.h;
  EXPECT_TRUE(starts(abort_message([] { covar(1, -1e-9); }), "Negative hh in covar:"));
  EXPECT_TRUE(starts(abort_message([] { covar(5, 1); }), "Unknown covariance function option:"));

  double x, y, z;
  cross_product(1, 2, 3, -2, 0.5, 4, x, y, z);
  EXPECT_DOUBLE_EQ(x, 2 * 4 - 0.5 * 3);
  EXPECT_DOUBLE_EQ(y, 3 * -2 - 4 * 1);
  EXPECT_DOUBLE_EQ(z, 1 * 0.5 - 2 * -2);
  EXPECT_EQ(kronecker(3, 3), 1);
  EXPECT_EQ(kronecker(3, 4), 0);
}

// ---------------------------------------------------------------------------
// Four-node elements
// ---------------------------------------------------------------------------

TEST_F(ElementGrid, InverseBilinearRecoversLocalCoordinatesInEveryCase) {
  // Element 3 a square (case 1), 2 general (case 4); a trapezoid with sides
  // 1-2 and 3-4 parallel (case 2) and one with sides 2-3 and 4-1 parallel
  // (case 3) are placed on element 2 in turn.
  struct Quad {
    double x[4], y[4];
    int icase;
  };
  const Quad quads[] = {{{0, 1, 1, 0}, {0, 0, 1, 1}, 1},
                        {{0, 4, 3, 1}, {0, 0, 2, 2}, 2},
                        {{0, 2, 2, 0}, {0, 1, 3, 4}, 3},
                        {{0, 3, 2.5, 0.3}, {0, 0.2, 2, 1.8}, 4}};
  const double pts[][2] = {{0, 0}, {0.3, -0.6}, {-0.9, 0.8}, {1, 1}, {-1, 0.25}};
  for (const Quad& q : quads) {
    // Only the element's corner table is overwritten, which is what bilinear_point reads; the same
    // corners go to ibilinear as arguments.
    for (int j = 1; j <= 4; ++j) g::xel(j, 2) = q.x[j - 1], g::yel(j, 2) = q.y[j - 1];
    double a2 = 0;
    // Twice the signed area, computed anew for each shape because area(2) still belongs to the
    // fixture's element.
    for (int j = 0; j < 4; ++j) a2 += q.x[j] * q.y[(j + 1) % 4] - q.x[(j + 1) % 4] * q.y[j];
    for (const auto& p : pts) {
      double x, y, xi, eta, sf[4];
      int icase;
      // The local point is mapped forward first, so the inverse has a known answer. The points
      // include two corners and one on a side, where rounding could push a result just past 1.
      bilinear_point(2, p[0], p[1], x, y);
      ibilinear(7, 2, a2 / 2, q.x[0], q.x[1], q.x[2], q.x[3], q.y[0], q.y[1], q.y[2], q.y[3], x,
                y, xi, eta, sf, icase);
      // The shape decides which branch solves the equations, so this check makes sure that all
      // four branches are exercised.
      EXPECT_EQ(icase, q.icase);
      EXPECT_NEAR(xi, p[0], 1e-12) << "case " << q.icase;
      EXPECT_NEAR(eta, p[1], 1e-12) << "case " << q.icase;
      EXPECT_NEAR(sf[0] + sf[1] + sf[2] + sf[3], 1, 1e-14);
    }
  }
  // A point far outside the square is refused, naming caller and element.
  double xi, eta, sf[4];
  int icase;
  // In the unit square x = 3 corresponds to xi = 2 * 3 - 1 = 5, far beyond the range from -1 to 1.
  const std::string m = abort_message(
      [&] { ibilinear(7, 3, 1, 0, 1, 1, 0, 0, 0, 1, 1, 3, 0.5, xi, eta, sf, icase); });
  EXPECT_TRUE(starts(m, "IBILINEAR: Out of bound in ibilinear (1):")) << m;
  // 7 is the number the caller passed in, and 103 the global number of local element 3.
  EXPECT_NE(m.find("7 103"), std::string::npos) << m;
}

TEST_F(ElementGrid, QuadShapeInsideTestAndPullBack) {
  // The weights start at -1, a value that no inside point gives, so it is visible whether they
  // were written.
  double sf[4] = {-1, -1, -1, -1};
  int inside = -1;
  double x = 1.0, y = 0.8;  // inside element 2
  quad_shape(0, 1, 2, x, y, inside, sf);
  EXPECT_EQ(inside, 1);
  double sx = 0, sy = 0;
  // The weights must reproduce the point when applied to the corners, a check that needs no
  // knowledge of xi and eta.
  for (int j = 1; j <= 4; ++j) sx += sf[j - 1] * g::xel(j, 2), sy += sf[j - 1] * g::yel(j, 2);
  EXPECT_NEAR(sx, 1.0, 1e-12);
  EXPECT_NEAR(sy, 0.8, 1e-12);

  const double keep[4] = {-1, -1, -1, -1};
  std::copy(keep, keep + 4, sf);
  x = 1.0, y = -0.05;  // just below side 1-2 of element 2
  quad_shape(0, 1, 2, x, y, inside, sf);
  EXPECT_EQ(inside, 0);
  // For a point outside with the flag at 0 the weights are left as they were, so a caller may use
  // them only when inside is 1.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(sf[j], -1);

  // With ifl = 1 the unit square moves a point slightly outside to the
  // nearest side, and inside stays 0.
  x = 1.04, y = 0.4;
  // The inside flag tells where the point was before the move. x = 1.04 corresponds to xi = 1.08,
  // which is cut back to 1; y needs no change.
  quad_shape(1, 1, 3, x, y, inside, sf);
  EXPECT_EQ(inside, 0);
  EXPECT_NEAR(x, 1.0, 1e-14);
  EXPECT_NEAR(y, 0.4, 1e-14);

  // Element 1 is the triangle, and the weights are defined for four nodes.
  EXPECT_EQ(abort_message([&] { quad_shape(0, 1, 1, x, y, inside, sf); }), "quad_shape: not  quad");
}

TEST_F(ElementGrid, QuadIntegrals) {
  // Unit square: the classical mass and stiffness entries.
  const struct {
    int i, j;
    double mass, stiff;
  } sq[] = {{1, 1, 1.0 / 9, 2.0 / 3}, {1, 2, 1.0 / 18, -1.0 / 6}, {1, 3, 1.0 / 36, -1.0 / 3},
            {2, 4, 1.0 / 36, -1.0 / 3}, {4, 1, 1.0 / 18, -1.0 / 6}};
  for (const auto& c : sq) {
    EXPECT_NEAR(quad_int(1, 3, c.i, c.j), c.mass, 1e-15) << c.i << c.j;
    EXPECT_NEAR(quad_int(2, 3, c.i, c.j), c.stiff, 1e-6) << c.i << c.j;
  }
  // General quadrilateral: the mass entries sum to the area, the stiffness
  // rows to zero (a constant has no gradient).
  double total = 0;
  for (int i = 1; i <= 4; ++i) {
    double row = 0;
    for (int j = 1; j <= 4; ++j) {
      total += quad_int(1, 2, i, j);
      row += quad_int(2, 2, i, j);
      EXPECT_DOUBLE_EQ(quad_int(1, 2, i, j), quad_int(1, 2, j, i));
    }
    EXPECT_NEAR(row, 0, 1e-13);
  }
  // The shape functions sum to 1, so all sixteen products sum to 1 as well and their integral is
  // the area, 4.7 for this element.
  EXPECT_NEAR(total, g::area(2), 1e-13);

  EXPECT_EQ(abort_message([] { quad_int(1, 1, 1, 1); }), "quad_int: not quad");
  // A node index beyond 4 is refused with the same text as an element that is not a quadrilateral.
  EXPECT_EQ(abort_message([] { quad_int(1, 3, 5, 1); }), "quad_int: not quad");
  EXPECT_EQ(abort_message([] { quad_int(3, 3, 1, 1); }), "quad_int: unknown indx");
  // Element 4 runs clockwise, so its Jacobian is negative, and the stiffness term would divide by
  // it.
  EXPECT_EQ(abort_message([] { quad_int(2, 4, 1, 1); }), "quad_int: Jac<=0");
}

// ---------------------------------------------------------------------------
// Splines
// ---------------------------------------------------------------------------

double cubic(double x) { return 1 + 2 * x - x * x + 0.5 * x * x * x; }
double dcubic(double x) { return 2 - 2 * x + 1.5 * x * x; }

TEST(Splines, ReproduceACubicWithItsEndSlopes) {
  // The spacing is uneven on purpose: a formula that assumed equal intervals would fail here.
  const std::vector<double> xc{0, 0.3, 1, 1.7, 3};
  std::vector<double> yy, ypp(5), yp(5);
  for (double x : xc) yy.push_back(cubic(x));
  // With the true slopes at both ends the spline through points of a cubic is the cubic itself, so
  // values and derivatives can be checked against exact formulas.
  cubic_spline(5, xc.data(), yy.data(), dcubic(0), dcubic(3), ypp.data(), yp.data());
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(ypp[i], -2 + 3 * xc[i], 1e-12) << i;
    EXPECT_NEAR(yp[i], dcubic(xc[i]), 1e-12) << i;
  }
  std::vector<double> xn, yn(31), yd(31);
  for (int i = 0; i <= 30; ++i) xn.push_back(0.1 * i);
  // The evaluation takes the second derivatives found by cubic_spline, so that call must come
  // first.
  eval_cubic_spline(5, xc.data(), yy.data(), ypp.data(), 31, xn.data(), 0, 0, 3, yn.data());
  do_cubic_spline(5, xc.data(), yy.data(), dcubic(0), dcubic(3), 31, xn.data(), 0, 0, 3, yd.data());
  for (int i = 0; i <= 30; ++i) {
    EXPECT_NEAR(yn[i], cubic(xn[i]), 1e-12) << xn[i];
    // do_cubic_spline does both steps in one call and must give identical numbers, not merely
    // close ones.
    EXPECT_EQ(yd[i], yn[i]);
  }
}

TEST(Splines, ZeroEndSlopesBendALine) {
  const double xc[3] = {0, 1, 2}, yy[3] = {0, 1, 2};
  double ypp[3], yp[3], y;
  cubic_spline(3, xc, yy, 0, 0, ypp, yp);
  EXPECT_EQ(yp[0], 0);
  EXPECT_EQ(yp[2], 0);
  const double x = 0.5;
  eval_cubic_spline(3, xc, yy, ypp, 1, &x, 0, 0, 2, &y);
  // The flat ends force a slope of 1.5 at the middle point, so the curve passes x = 0.5 at 0.5 -
  // 1.5 / 8 = 0.3125, well below the line.
  EXPECT_GT(std::fabs(y - 0.5), 0.01);
}

TEST(Splines, ClampAndExtrapolationFlags) {
  const std::vector<double> xc{0, 0.3, 1, 1.7, 3};
  std::vector<double> yy, ypp(5), yp(5);
  for (double x : xc) yy.push_back(cubic(x));
  cubic_spline(5, xc.data(), yy.data(), dcubic(0), dcubic(3), ypp.data(), yp.data());
  // The abscissa is first limited to xmin and xmax: 5 with xmax = 2 gives cubic(2) = 5 for either
  // flag. With the flag at 1 a point below the data takes the first ordinate, and so does a range
  // with its bounds the wrong way round.
  const struct {
    const char* what;
    double x;
    int ixtr;
    double xmin, xmax, y;
  } cases[] = {
      {"beyond xmax", 5, 0, 0, 2, cubic(2)},
      {"below xmin", -1, 0, 0.5, 3, cubic(0.5)},
      {"beyond xmax, extrapolating", 5, 1, 0, 2, cubic(2)},
      {"below the data, extrapolating", -0.1, 1, -5, 3, yy[0]},
      {"inside, extrapolating", 1.2, 1, -5, 3, cubic(1.2)},
      {"xmin above xmax", 1.2, 0, 2, 1, yy[0]},
  };
  for (const auto& c : cases) {
    double y = -1;
    eval_cubic_spline(5, xc.data(), yy.data(), ypp.data(), 1, &c.x, c.ixtr, c.xmin, c.xmax, &y);
    EXPECT_NEAR(y, c.y, 1e-12) << c.what;
  }
  // Clamped to a lower bound below the data: nothing brackets the abscissa.
  const double x = -0.5;
  double y;
  // The lower bound -1 lets -0.5 through, and with the flag at 0 there is no fallback to the end
  // value, so the search fails and stops.
  const std::string m = abort_message(
      [&] { eval_cubic_spline(5, xc.data(), yy.data(), ypp.data(), 1, &x, 0, -1, 3, &y); });
  EXPECT_TRUE(starts(m, "EVAL_CUBIC: Falied to find:")) << m;
}

TEST(Splines, RefusesTooFewOrRepeatedAbscissae) {
  double ypp[4], yp[4];
  const double yy[4] = {1, 2, 3, 4};
  // The second argument merely fills the place of the abscissae; the count is refused before they
  // matter.
  EXPECT_EQ(abort_message([&] { cubic_spline(1, yy, yy, 0, 0, ypp, yp); }), "CUBIC_SP: npts<2");
  const struct {
    double x[4];
    const char* msg;
  } cases[] = {{{1, 1, 2, 3}, "CUBIC_SP: bottom problem:"},
               {{0, 1, 1, 3}, "CUBIC_SP: middle problem:"},
               {{0, 1, 2, 2}, "CUBIC_SP: middle problem:"}};
  // Each interval is a divisor, so a zero length must stop the solve. The first interval has its
  // own message, and the later ones, the last included, share another.
  for (const auto& c : cases) {
    const std::string m = abort_message([&] { cubic_spline(4, c.x, yy, 0, 0, ypp, yp); });
    EXPECT_TRUE(starts(m, c.msg)) << m;
  }
  const double x2[2] = {1, 1};
  EXPECT_TRUE(starts(abort_message([&] { cubic_spline(2, x2, yy, 0, 0, ypp, yp); }),
                     "CUBIC_SP: bottom problem:"));
}

// ---------------------------------------------------------------------------
// vinter
// ---------------------------------------------------------------------------

TEST(Vinter, AtBetweenAndOutsideLevels) {
  // Five levels; two quantities per level in rows of a leading dimension 3.
  const double zr[5] = {-10, -6, -3, -1, 0};
  // Each level takes three places, of which two are used. The third holds -999, so an index that
  // ignores the leading dimension picks up a value that cannot pass.
  double sint[3 * 5];
  for (int k = 1; k <= 5; ++k) {
    sint[(k - 1) * 3] = 2 * zr[k - 1];
    sint[(k - 1) * 3 + 1] = 100 + k;
    sint[(k - 1) * 3 + 2] = -999;
  }
  // Halfway between -6 and -3 the results are 2 * -4.5 = -9 and 102.5. The guess k0 may speed up
  // the search but must not change the answer, even when it is wrong or out of range. Outside the
  // levels the end value is held, and ibelow is raised below the lowest level but not above the
  // top.
  const struct {
    const char* what;
    double z;
    int k0;
    double s1, s2;
    int ibelow;
  } cases[] = {
      {"at the lowest level", -10, 3, -20, 101, 0},
      {"just below it", -10.001, 3, -20, 101, 1},
      {"between levels 2 and 3", -4.5, 0, -9, 102.5, 0},
      {"same, good guess", -4.5, 2, -9, 102.5, 0},
      {"same, guess above", -4.5, 4, -9, 102.5, 0},
      {"same, guess out of range", -4.5, 9, -9, 102.5, 0},
      {"at level 3", -3, 3, -6, 103, 0},
      {"at the top", 0, 1, 0, 105, 0},
      {"above the top", 2, 1, 0, 105, 0},
  };
  for (const auto& c : cases) {
    double sout[2] = {-1, -1};
    int ibelow = -1;
    vinter(3, 5, 2, c.z, 1, 5, c.k0, zr, sint, sout, ibelow);
    EXPECT_NEAR(sout[0], c.s1, 1e-13) << c.what;
    EXPECT_NEAR(sout[1], c.s2, 1e-13) << c.what;
    EXPECT_EQ(ibelow, c.ibelow) << c.what;
  }
  // A sub-range of the levels.
  double sout[2];
  int ibelow;
  // The limits are those of the sub-range: -8 lies within the full column but below level 2 at -6,
  // so level 2 is used and ibelow is 1.
  vinter(3, 5, 2, -8, 2, 4, 0, zr, sint, sout, ibelow);
  EXPECT_EQ(ibelow, 1);
  EXPECT_EQ(sout[1], 102);
  // Likewise -0.5 is above level 4 at -1, so the value of level 4 is held and level 5 is ignored.
  vinter(3, 5, 2, -0.5, 2, 4, 0, zr, sint, sout, ibelow);
  EXPECT_EQ(sout[1], 104);
}

TEST(Vinter, Refusals) {
  const double zr[4] = {-3, -2, -2, 0};
  const double sint[8] = {1, 1, 2, 2, 3, 3, 4, 4};
  double sout[2];
  int ib;
  EXPECT_EQ(abort_message([&] { vinter(2, 4, 2, -1, 3, 2, 0, zr, sint, sout, ib); }),
            "k1>k2 in vinter()");
  // A guess at a layer of zero thickness that holds the target.
  std::string m = abort_message([&] { vinter(2, 4, 2, -2, 1, 4, 2, zr, sint, sout, ib); });
  EXPECT_TRUE(starts(m, "Failed to find a level in vinter(): 2")) << m;
  // A target that no layer brackets (not a number).
  m = abort_message([&] { vinter(2, 4, 2, std::nan(""), 1, 4, 0, zr, sint, sout, ib); });
  EXPECT_TRUE(starts(m, "Failed to find a level in vinter(): 0")) << m;
}

// ---------------------------------------------------------------------------
// rint_lag
// ---------------------------------------------------------------------------

TEST(RintLag, IntegratesPolynomialsOfTheStencilDegreeExactly) {
  const int mnv = 7;
  FArray1<double> sigma(mnv), gam(mnv), coef(Range{0, 6}), work(6);
  FArray2<double> sigmap(mnv, 10);
  // The last index is the stencil point's offset from k, so it runs over negative values too.
  FArray3<double> sigma_prod(mnv, mnv, Range{-4, 4});
  const double s[mnv] = {-1, -0.8, -0.55, -0.4, -0.2, -0.1, 0};
  for (int i = 1; i <= mnv; ++i) {
    sigma(i) = s[i - 1];
    // The routine integrates polynomials through powers of sigma, which are tabulated once here.
    for (int q = 1; q <= 10; ++q) sigmap(i, q) = std::pow(sigma(i), q);
  }
  for (int mord = 1; mord <= 3; ++mord) {
    // The column starts at level 2, so level 1 must play no part in the stencils.
    const int m = 2, n = mnv;
    for (int k = m; k < n; ++k) {
      // The stencil reaches mord levels to each side and is cut off at the ends of the column.
      // With mord = 2, layer k = 4 uses levels 2 to 6, while k = 2 uses just 2 to 4.
      const int j1 = std::max(m, k - mord), j2 = std::min(n, k + mord);
      for (int j = j1; j <= j2; ++j) {
        // The denominator of the Lagrange polynomial for point j, the product of its distances to
        // the other stencil points. It depends on the stencil, so it is filled for this k before
        // the call below.
        double p = 1;
        for (int l = j1; l <= j2; ++l)
          if (l != j) p *= sigma(j) - sigma(l);
        sigma_prod(m, k, j - k) = p;
      }
      // A polynomial of the stencil's degree is reproduced, so its integral
      // over the layer is exact.
      const int deg = j2 - j1;
      // The stencil has at least two points, so deg is 1 or more and the linear term stays within
      // the degree that is reproduced.
      auto f = [deg](double x) { return std::pow(x + 0.3, deg) - 2 * x; };
      auto F = [deg](double x) { return std::pow(x + 0.3, deg + 1) / (deg + 1) - x * x; };
      for (int i = 1; i <= mnv; ++i) gam(i) = f(sigma(i));
      const double got = rint_lag(mnv, m, n, mord, k, sigma, sigmap, sigma_prod, gam, coef, work);
      // F is an antiderivative of f, so the difference of its values at the two levels is the
      // exact integral over layer k.
      EXPECT_NEAR(got, F(sigma(k + 1)) - F(sigma(k)), 1e-13) << "mord " << mord << " k " << k;
    }
  }
  // Layer 1 lies below the first level, m = 2, of the column.
  EXPECT_TRUE(starts(abort_message([&] {
                       rint_lag(mnv, 2, mnv, 1, 1, sigma, sigmap, sigma_prod, gam, coef, work);
                     }),
                     "Wrong k:"));
  EXPECT_EQ(abort_message([&] {
              rint_lag(mnv, 2, mnv, 4, 3, sigma, sigmap, sigma_prod, gam, coef, work);
            }),
            "m>3 not covered presently");
  // With m = n the column has a single level and so no layer to integrate over.
  EXPECT_TRUE(starts(abort_message([&] {
                       rint_lag(mnv, 3, 3, 1, 3, sigma, sigmap, sigma_prod, gam, coef, work);
                     }),
                     "Check inputs in rint_lag:"));
}

}  // namespace
