//===-- tests/Hydro/SolverMpiTest.cpp - distributed conjugate gradients -*- C++ -*-===//
/// \file
/// \brief The free-surface and the non-hydrostatic solvers on real local
/// grids of generated partitions: on every process count the iterations,
/// the solution (ghosts included) and the log equal those of a one-process
/// solve of the same system made in the same test; the free-surface
/// solution matches a dense direct solve, both solutions leave a small
/// residual, and the degenerate systems end the run with their messages.
#include <gtest/gtest.h>

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs/local_grid.h"
#include "Hydro/grid_views.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/solver_subs.h"
#include "support/test_util.h"

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
                       double* b, const int* ldb, int* info);

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

/// Runs the solvers as one process on this rank alone (communicator of
/// this process only) for the lifetime of the object.
/// This rank's local grid of the partition `owner`, its neighbour tables and
/// exchange datatypes, and the node coordinates.
void build_local(const GlobalTables& t, const std::vector<int>& owner, int nvrt) {
  m::msgp_release_types();
  m::msgp_release_tables();
  t.install();
  g::iegrpv.allocate(t.ne);
  for (int e = 1; e <= t.ne; ++e) g::iegrpv(e) = owner[e - 1];
  hgrid_build_lists();
  hgrid_second_tier();
  g::nvrt = nvrt;
  g::ntracers = 0;
  m::msgp_tables();
  m::msgp_init();
  g::xnd.allocate(g::npa);
  g::ynd.allocate(g::npa);
  for (int i = 1; i <= g::npa; ++i) {
    g::xnd(i) = t.def.x[g::iplg(i) - 1];
    g::ynd(i) = t.def.y[g::iplg(i) - 1];
  }
}

std::vector<int> block_owners(const GridDef& d, int nproc) {
  double xmax = *std::max_element(d.x.begin(), d.x.end());
  std::vector<int> o;
  for (const auto& el : d.elems) {
    double xc = 0;
    for (int n : el) xc += d.x[n - 1] / el.size();
    o.push_back(std::min(nproc - 1, static_cast<int>(xc / xmax * nproc)));
  }
  return o;
}

std::string take_file(const std::string& name) {
  fio::reset_units();
  std::string s = read_file(name);
  std::remove(name.c_str());
  return s;
}

int count_lines(const std::string& text, const std::string& start) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(start, p)) != std::string::npos; ++p)
    if (p == 0 || text[p - 1] == '\n') ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Free surface: lumped mass plus a multiple of the linear-element Laplacian
// on the whole grid, Dirichlet values on the bottom edge.
// ---------------------------------------------------------------------------
struct FreeSurface {
  GlobalTables t;
  std::vector<double> a;     // (np, np) column-major whole-grid matrix
  std::vector<char> dir;     // Dirichlet flag of every global node
  std::vector<double> bcv, rhs, direct;

  explicit FreeSurface(const GridDef& d) : t(build_tables(d)) {
    const int n = t.np;
    a.assign(static_cast<std::size_t>(n) * n, 0.0);
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + static_cast<std::size_t>(j - 1) * n]; };
    for (const auto& el : d.elems) {
      const double* x = d.x.data();
      const double* y = d.y.data();
      const int v[3] = {el[0], el[1], el[2]};
      const double bx[3] = {y[v[1] - 1] - y[v[2] - 1], y[v[2] - 1] - y[v[0] - 1],
                            y[v[0] - 1] - y[v[1] - 1]};
      const double cx[3] = {x[v[2] - 1] - x[v[1] - 1], x[v[0] - 1] - x[v[2] - 1],
                            x[v[1] - 1] - x[v[0] - 1]};
      const double area = 0.5 * (cx[2] * bx[1] - cx[1] * bx[2]);
      for (int p = 0; p < 3; ++p) {
        A(v[p], v[p]) += area / 3;
        for (int q = 0; q < 3; ++q) A(v[p], v[q]) += 400 * (bx[p] * bx[q] + cx[p] * cx[q]) / (4 * area);
      }
    }
    dir.assign(n + 1, 0);
    bcv.assign(n + 1, -9999.0);
    rhs.assign(n + 1, 0.0);
    for (int gnd : d.open[0]) dir[gnd] = 1, bcv[gnd] = 0.5 + 0.01 * d.x[gnd - 1];
    for (int i = 1; i <= n; ++i)
      rhs[i] = 30 * std::sin(0.1 * d.x[i - 1]) * std::cos(0.07 * d.y[i - 1]) + 2;
    // Dense direct solve of the reduced system.
    std::vector<double> red(a);
    direct.assign(n, 0.0);
    for (int i = 1; i <= n; ++i) {
      direct[i - 1] = dir[i] ? bcv[i] : rhs[i];
      if (dir[i])
        for (int j = 1; j <= n; ++j) red[(i - 1) + static_cast<std::size_t>(j - 1) * n] = i == j;
    }
    std::vector<int> ipiv(n);
    int one = 1, info = 0;
    dgesv_(&n, &one, red.data(), &n, ipiv.data(), direct.data(), &n, &info);
    EXPECT_EQ(info, 0);
  }
  double A(int gi, int gj) const { return a[(gi - 1) + static_cast<std::size_t>(gj - 1) * t.np]; }

  /// The solver's arguments on the current local grid; Dirichlet nodes
  /// start from a poisoned guess.
  struct Args {
    FArray2<double> s;
    FArray1<double> x, b, bc;
    FArray1<bool> lbc;
  };
  Args args() const {
    Args r;
    r.s.allocate(Range{0, g::mnei_p}, g::np);
    r.b.allocate(g::np);
    r.x.allocate(g::npa);
    r.bc.allocate(g::npa);
    r.lbc.allocate(g::npa);
    for (int i = 1; i <= g::npa; ++i) {
      const int gi = g::iplg(i);
      r.lbc(i) = dir[gi];
      r.bc(i) = bcv[gi];
      r.x(i) = dir[gi] ? 1e3 : 0.01 * gi;
    }
    for (int i = 1; i <= g::np; ++i) {
      const int gi = g::iplg(i);
      r.b(i) = rhs[gi];
      r.s(0, i) = A(gi, gi);
      for (int k = 1; k <= g::nnp(i); ++k) r.s(k, i) = A(gi, g::iplg(g::indnd(k, i)));
    }
    return r;
  }
};

struct Solved {
  int itn = 0;
  std::vector<double> x;  // by global node
  std::string log;
};

Solved solve_here(const FreeSurface& fs, int moitn, int mxitn, double rtol) {
  auto a = fs.args();
  if (m::myrank == 0) fio::open(33, "CG_solver_info.dat", fio::Status::Replace);
  Solved out;
  out.itn = solve_jcg(7, moitn, mxitn, rtol, a.s, a.x, a.b, a.bc, a.lbc);
  out.x.assign(fs.t.np + 1, 0.0);
  for (int i = 1; i <= g::npa; ++i) out.x[g::iplg(i)] = a.x(i);
  if (m::myrank == 0) out.log = take_file("CG_solver_info.dat");
  return out;
}

TEST(SolveJcg, EveryPartitionMatchesOneProcessAndTheDirectSolve) {
  ScratchDir dir("jcg");
  const GridDef d = rect_grid(14, 11, 10, 10, /*seed=*/4);
  const FreeSurface fs(d);
  const double rtol = 1e-12;
  const int moitn = 5;
  Solved ref;
  {
    OneProcess one;
    build_local(fs.t, std::vector<int>(fs.t.ne, 0), 2);
    ref = solve_here(fs, moitn, 1000, rtol);
  }
  ASSERT_GT(ref.itn, 15);
  EXPECT_EQ(count_lines(ref.log, "Itn, 2Norm, Rnorm: "), 1 + ref.itn / moitn) << ref.log;
  EXPECT_NE(ref.log.find("\n\n********CG Solve at timestep        7\n"), std::string::npos) << ref.log;
  EXPECT_NE(ref.log.find(fio::list_string("JCG converged in ", ref.itn, " iterations") + "\n"),
            std::string::npos)
      << ref.log;
  double xmax = 0;
  for (int i = 1; i <= fs.t.np; ++i) xmax = std::max(xmax, std::abs(fs.direct[i - 1]));

  struct Case {
    const char* name;
    std::vector<int> owner;
  };
  const Case cases[] = {{"random", random_owners(fs.t.ne, m::nproc, 11)},
                        {"blocks", block_owners(d, m::nproc)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build_local(fs.t, c.owner, 2);
    auto a = fs.args();
    if (m::myrank == 0) fio::open(33, "CG_solver_info.dat", fio::Status::Replace);
    const int itn = solve_jcg(7, moitn, 1000, rtol, a.s, a.x, a.b, a.bc, a.lbc);
    EXPECT_EQ(itn, ref.itn);
    double worst_ref = 0, worst_direct = 0, res = 0, bnorm = 0;
    for (int i = 1; i <= g::npa; ++i) {
      const int gi = g::iplg(i);
      if (fs.dir[gi]) {
        EXPECT_EQ(a.x(i), fs.bcv[gi]) << "Dirichlet node " << gi;
      }
      worst_ref = std::max(worst_ref, std::abs(a.x(i) - ref.x[gi]));
      worst_direct = std::max(worst_direct, std::abs(a.x(i) - fs.direct[gi - 1]));
    }
    // Residual of the computed solution, from the local rows.
    for (int i = 1; i <= g::np; ++i) {
      if (a.lbc(i)) continue;
      double ax = a.s(0, i) * a.x(i);
      for (int k = 1; k <= g::nnp(i); ++k) ax += a.s(k, i) * a.x(g::indnd(k, i));
      res = std::max(res, std::abs(ax - a.b(i)));
      bnorm = std::max(bnorm, std::abs(a.b(i)));
    }
    EXPECT_LE(worst_ref, 1e-12 * xmax);
    EXPECT_LE(worst_direct, 1e-9 * xmax);
    EXPECT_LE(res, 1e-9 * bnorm);
    if (m::myrank == 0) {
      EXPECT_EQ(take_file("CG_solver_info.dat"), ref.log);
    }
  }
}

TEST(SolveJcg, LimitsAndZeroResidual) {
  ScratchDir dir("jcglim");
  const FreeSurface fs(rect_grid(6, 5, 10, 10, 2));
  build_local(fs.t, random_owners(fs.t.ne, m::nproc, 3), 2);
  struct Case {
    const char* name;
    int mxitn;
    double rtol;
    bool zero_rhs;
    std::string end_line;  // empty: no log at all
  };
  const Case cases[] = {
      {"rtol 1", 100, 1.0, false, fio::list_string("JCG converged in ", 0, " iterations")},
      {"no iterations", 0, 1e-12, false,
       fio::list_string("JCG did not converge in ", 0, " iterations")},
      {"zero residual", 100, 1e-12, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = fs.args();
    if (c.zero_rhs)
      for (int i = 1; i <= g::npa; ++i) a.bc(i) = 0, a.x(i) = a.lbc(i) ? 5.0 : 0.0;
    if (c.zero_rhs)
      for (int i = 1; i <= g::np; ++i) a.b(i) = 0;
    const FArray1<double> x0 = a.x;
    if (m::myrank == 0) fio::open(33, "CG_solver_info.dat", fio::Status::Replace);
    EXPECT_EQ(solve_jcg(3, 1, c.mxitn, c.rtol, a.s, a.x, a.b, a.bc, a.lbc), 0);
    // The guess is kept, with the Dirichlet values in every copy.
    for (int i = 1; i <= g::npa; ++i) EXPECT_EQ(a.x(i), a.lbc(i) ? a.bc(i) : x0(i)) << i;
    if (m::myrank == 0) {
      const std::string log = take_file("CG_solver_info.dat");
      if (c.end_line.empty()) {
        EXPECT_EQ(log, "");
      } else {
        EXPECT_EQ(count_lines(log, "Itn, 2Norm, Rnorm: "), 1) << log;
        EXPECT_NE(log.find(fio::format("(a,i6)", "Itn, 2Norm, Rnorm: ", 0)), std::string::npos);
        EXPECT_NE(log.find("  0.100000E+01\n"), std::string::npos) << log;
        EXPECT_NE(log.find("\n" + c.end_line + "\n"), std::string::npos) << log;
      }
    }
  }
}

TEST(SolveJcg, DegenerateSystemsAbort) {
  // Local checks and breakdowns; each rank solves alone so that a rank
  // that aborts leaves no other waiting in a reduction.
  ScratchDir dir("jcgabort");
  OneProcess one;
  const FreeSurface fs(rect_grid(3, 2));
  build_local(fs.t, std::vector<int>(fs.t.ne, 0), 2);
  // Two neighbouring free nodes a, b, every other node Dirichlet with 0.
  const int na = 1, nb = g::indnd(1, 1);
  using Args = FreeSurface::Args;
  auto pair = [&](Args& r, double da, double db, double off, double ba, double bb) {
    for (int i = 1; i <= g::npa; ++i) r.lbc(i) = i != na && i != nb, r.bc(i) = 0, r.x(i) = 0;
    for (int i : {na, nb}) {
      for (int k = 1; k <= g::nnp(i); ++k) r.s(k, i) = 0;
      const int o = i == na ? nb : na;
      for (int k = 1; k <= g::nnp(i); ++k)
        if (g::indnd(k, i) == o) r.s(k, i) = off;
    }
    r.s(0, na) = da, r.s(0, nb) = db, r.b(na) = ba, r.b(nb) = bb;
  };
  struct Case {
    const char* name;
    std::function<void(Args&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"bad value at the node", [](Args& r) { r.lbc(1) = true, r.bc(1) = -9999; }, "JCG: wrong b.c."},
      {"bad value at a neighbour",  // the last node: a lower neighbour's row meets it first
       [](Args& r) { r.lbc(g::np) = true, r.bc(g::np) = -9999.5; }, "JCG: wrong b.c. (2)"},
      {"zero diagonal", [](Args& r) { r.s(0, 2) = 0; }, "JCG: zero diagonal"},
      {"p.Ap vanishes", [&](Args& r) { pair(r, 1, 1, 1, 1, -1); }, "JCG: division by zero"},
      {"r.z vanishes", [&](Args& r) { pair(r, 1, -1, 0.5, 1, 1); }, "JCG: old_rdotz=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args a = fs.args();
    for (int i = 1; i <= g::npa; ++i) a.lbc(i) = false;
    c.spoil(a);
    EXPECT_EQ(abort_message([&] { solve_jcg(1, 1, 50, 1e-12, a.s, a.x, a.b, a.bc, a.lbc); }),
              c.message);
  }
}

// ---------------------------------------------------------------------------
// Non-hydrostatic correction: a symmetric, diagonally dominant 3-D operator
// (levels coupled at each node and, at the same and the adjacent levels, to
// the horizontal neighbours) on a grid of 8 m cells.
// ---------------------------------------------------------------------------
constexpr int kNvrt = 6;

int g_of(int i) { return g::iplg(i); }
bool dry_node(int gi) { return gi % 7 == 0; }
bool hydrostatic(int gi) { return gi % 11 == 0; }
int kbpe_of(int gi) { return 1 + gi % 2; }

/// Coupling of level k at global node ga with level k+1 at global node gb.
double cross(int k, int ga, int gb) { return -0.05 * (1 + (ga * 7 + gb * 3 + k) % 5); }

struct Qnon {
  FArray1<int> ihydro;
  FArray4<double> qmatr;
  FArray2<double> qhat, qir;
};

/// Fills the state and arguments on the current local grid; the layer
/// thickness of each node is dz(global node).
Qnon qnon_args(const std::function<double(int)>& dz) {
  const int nv = kNvrt;
  g::idry.allocate(g::npa);
  g::kbp.allocate(g::npa);
  g::znl.allocate(nv, g::npa);
  g::kbp_e.allocate(g::np);
  Qnon q;
  q.ihydro.allocate(g::npa);
  for (int i = 1; i <= g::npa; ++i) {
    const int gi = g_of(i);
    g::idry(i) = dry_node(gi);
    q.ihydro(i) = hydrostatic(gi);
    g::kbp(i) = 1;
    for (int k = 1; k <= nv; ++k) g::znl(k, i) = (k - nv) * dz(gi);
  }
  for (int i = 1; i <= g::np; ++i) g::kbp_e(i) = kbpe_of(g_of(i));
  q.qmatr.allocate(nv, Range{-1, 1}, Range{0, g::mnei + 1}, g::np);
  q.qhat.allocate(nv, g::npa);
  q.qir.allocate(nv, g::np);
  for (int i = 1; i <= g::np; ++i) {
    const int gi = g_of(i);
    for (int k = 1; k <= nv; ++k) {
      double off = 0;
      auto put = [&](int l, int j, double v) {
        q.qmatr(k, l, j, i) = v;
        off += std::abs(v);
      };
      const double cv = -4.0 - gi % 3;  // strong vertical coupling
      if (k > 1) put(-1, 0, cv);
      if (k < nv) put(1, 0, cv);
      for (int j = 1; j <= g::nnp(i); ++j) {
        const int gn = g_of(g::indnd(j, i));
        put(0, j, -0.3);
        if (k < nv) put(1, j, cross(k, gi, gn));
        if (k > 1) put(-1, j, cross(k - 1, gn, gi));
      }
      q.qmatr(k, 0, 0, i) = off + 0.2 + 0.01 * (gi % 5);
      q.qir(k, i) = std::sin(0.3 * gi + k) + 0.5;
    }
  }
  return q;
}

bool active(int i, const Qnon& q) { return g::idry(i) == 0 && q.ihydro(i) == 0; }

/// max |A qhat - qir| over the solved rows, relative to max |qir|.
double qnon_residual(const Qnon& q) {
  double res = 0, rmax = 0;
  for (int i = 1; i <= g::np; ++i) {
    if (!active(i, q)) continue;
    for (int k = g::kbp_e(i); k <= kNvrt - 1; ++k) {
      double ax = 0;
      for (int l = -1; l <= 1; ++l) {
        const int mm = k + l;
        if (mm < g::kbp_e(i) || mm > kNvrt - 1) continue;
        ax += q.qmatr(k, l, 0, i) * q.qhat(mm, i);
        for (int j = 1; j <= g::nnp(i); ++j)
          if (active(g::indnd(j, i), q)) ax += q.qmatr(k, l, j, i) * q.qhat(mm, g::indnd(j, i));
      }
      res = std::max(res, std::abs(ax - q.qir(k, i)));
      rmax = std::max(rmax, std::abs(q.qir(k, i)));
    }
  }
  return res / rmax;
}

struct QSolved {
  int itn = 0;
  std::vector<double> qhat;  // (nvrt, global node)
  std::string log, mirror;
};

QSolved qnon_solve(int np_global, const std::function<double(int)>& dz, int mxitn = 500) {
  Qnon q = qnon_args(dz);
  QSolved out;
  out.itn = solve_jcg_qnon(9, 4, mxitn, 1e-12, kNvrt, g::mnei, g::np, g::npa, q.ihydro, q.qmatr,
                           q.qhat, q.qir);
  out.qhat.assign(static_cast<std::size_t>(kNvrt) * (np_global + 1), 0.0);
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= kNvrt; ++k) {
      const double v = q.qhat(k, i);
      out.qhat[k - 1 + kNvrt * g_of(i)] = v;
      // Only the solved levels of active nodes move.
      const bool solved = active(i, q) && k >= kbpe_of(g_of(i)) && k <= kNvrt - 1;
      if (!solved) {
        EXPECT_EQ(v, 0.0) << "node " << g_of(i) << " level " << k;
      }
    }
  EXPECT_LE(qnon_residual(q), 1e-9);
  if (m::myrank == 0) {
    out.log = take_file("fort.29");
    out.mirror = take_file("fort.16");
  }
  return out;
}

// The single-precision switch value, and layer thicknesses that give
// exactly that ratio to the 8 m spacing.
const double kThreshold = static_cast<double>(0.4f);

TEST(SolveJcgQnon, BothPreconditionersOnEveryPartition) {
  ScratchDir dir("qnon");
  const GridDef d = rect_grid(9, 7, 8, 8, /*seed=*/6);
  const GlobalTables t = build_tables(d);
  struct Case {
    const char* name;
    std::function<double(int)> dz;
  };
  auto x_of = [&](int gi) { return d.x[gi - 1]; };
  const Case cases[] = {
      {"Jacobi", [](int) { return 10.0; }},
      {"column blocks", [](int) { return 0.5; }},
      {"mixed", [&](int gi) { return x_of(gi) < 36 ? 10.0 : 0.5; }},
      {"at the threshold: Jacobi", [](int) { return 8 * kThreshold; }},
  };
  std::vector<QSolved> refs;
  {
    OneProcess one;
    build_local(t, std::vector<int>(t.ne, 0), kNvrt);
    for (const Case& c : cases) refs.push_back(qnon_solve(t.np, c.dz));
  }
  // The column blocks pay off when the layers are thin.
  EXPECT_LT(refs[1].itn, refs[0].itn);
  EXPECT_EQ(refs[3].itn, refs[0].itn);
  EXPECT_EQ(refs[3].qhat, refs[0].qhat);
  EXPECT_NE(refs[0].log.find(fio::list_string("JCG2 converged in ", refs[0].itn, " iterations")),
            std::string::npos)
      << refs[0].log;
  EXPECT_EQ(count_lines(refs[0].log, "Itn, 2Norm, Rnorm, tol2: "), 1 + refs[0].itn / 4);
  EXPECT_NE(refs[0].log.find("\n\n********CG2 Solve at timestep        9\n" +
                             fio::list_string("done pre-conditioner") + "\n"),
            std::string::npos)
      << refs[0].log;
  EXPECT_EQ(refs[0].mirror,
            fio::list_string("Max. vertical/horizontal ratio and threshold=", 1.25, kThreshold) +
                "\n");

  for (const std::vector<int>& owner : {random_owners(t.ne, m::nproc, 8), block_owners(d, m::nproc)}) {
    build_local(t, owner, kNvrt);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(cases[c].name);
      const QSolved s = qnon_solve(t.np, cases[c].dz);
      EXPECT_EQ(s.itn, refs[c].itn);
      double worst = 0, vmax = 0;
      for (int i = 1; i <= g::npa; ++i)
        for (int k = 1; k <= kNvrt; ++k) {
          const std::size_t at = k - 1 + kNvrt * g_of(i);
          worst = std::max(worst, std::abs(s.qhat[at] - refs[c].qhat[at]));
          vmax = std::max(vmax, std::abs(refs[c].qhat[at]));
        }
      EXPECT_LE(worst, 1e-12 * vmax);
      if (m::myrank == 0) {
        EXPECT_EQ(s.log, refs[c].log);
      }
    }
  }
}

TEST(SolveJcgQnon, LocalFaultsAbort) {
  ScratchDir dir("qnonabort");
  OneProcess one;
  const GlobalTables t = build_tables(rect_grid(3, 2, 8, 8));
  build_local(t, std::vector<int>(t.ne, 0), kNvrt);
  // The first node that is neither dry nor hydrostatic.
  int ia = 1;
  while (dry_node(g_of(ia)) || hydrostatic(g_of(ia))) ++ia;
  struct Case {
    const char* name;
    double dz;
    std::function<void(Qnon&)> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"zero diagonal", 10.0, [&](Qnon& q) { q.qmatr(kbpe_of(g_of(ia)), 0, 0, ia) = 0; },
       "JCG2: zero diagonal"},
      {"node on its neighbour", 10.0,
       [&](Qnon&) {
         g::xnd(ia) = g::xnd(g::indnd(1, ia));
         g::ynd(ia) = g::ynd(g::indnd(1, ia));
       },
       "CG2: dx_min2<=0"},
      {"unsymmetric column", 0.5, [&](Qnon& q) { q.qmatr(3, 1, 0, ia) = -40; },
       fio::list_string("Not symmetric:", g_of(ia))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build_local(t, std::vector<int>(t.ne, 0), kNvrt);
    Qnon q = qnon_args([&](int) { return c.dz; });
    c.spoil(q);
    const std::string msg = abort_message([&] {
      solve_jcg_qnon(1, 1, 50, 1e-12, kNvrt, g::mnei, g::np, g::npa, q.ihydro, q.qmatr, q.qhat,
                     q.qir);
    });
    EXPECT_EQ(msg.substr(0, c.message.size()), c.message) << msg;
  }
}

}  // namespace
}  // namespace talvex::test
