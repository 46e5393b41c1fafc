//===-- bench/jcg_bench.cpp - free-surface solver: speed and scaling -*- C++ -*-===//
/// \file
/// \brief Time per iteration of solve_jcg on a generated grid of about one
/// million nodes (mass plus a graph Laplacian, Dirichlet values on one
/// edge) to rtol 1e-12, split in column blocks over the processes; on one
/// process also Eigen's ConjugateGradient with its diagonal preconditioner
/// on the same reduced matrix, right-hand side and tolerance.  An MPI
/// program run by hand:
///   mpirun -np 8 build/bench/jcg_bench [nx ny repeats]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>

#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Hydro/grid_subs/local_grid.h"
#include "Hydro/solver_subs.h"
#include "bench_grid.h"

namespace g = talvex_glbl;
namespace m = talvex_msgp;

using talvex::bench::make_column_block_grid;

int main(int argc, char** argv) {
  m::parallel_init();
  const int nx = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int ny = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  const double rtol = 1e-12;
  make_column_block_grid(nx, ny);
  g::nvrt = 2;
  g::ntracers = 0;
  m::msgp_tables();
  m::msgp_init();

  // Mass 1 plus 25 x graph Laplacian; Dirichlet value 1 on the bottom edge
  // (global nodes 1..nx+1); right-hand side varying smoothly.
  const int np = g::np, npa = g::npa;
  talvex::FArray2<double> s(talvex::Range{0, g::mnei_p}, np);
  talvex::FArray1<double> b(np), x(npa), bc(npa);
  talvex::FArray1<bool> lbc(npa);
  const double c = 25;
  for (int i = 1; i <= np; ++i) {
    s(0, i) = 1 + c * g::nnp(i);
    for (int k = 1; k <= g::nnp(i); ++k) s(k, i) = -c;
    const int gi = g::iplg(i);
    b(i) = 1 + 0.5 * ((gi * 37) % 101) / 101.0;
  }
  for (int i = 1; i <= npa; ++i) {
    lbc(i) = g::iplg(i) <= nx + 1;
    bc(i) = 1;
  }

  double best = 1e30;
  int itn = 0;
  for (int rep = 0; rep < repeats; ++rep) {
    for (int i = 1; i <= npa; ++i) x(i) = 0;
    MPI_Barrier(m::comm);
    const double t0 = MPI_Wtime();
    itn = talvex::solve_jcg(1, 1000000, 100000, rtol, s, x, b, bc, lbc);
    double t = MPI_Wtime() - t0, tmax = 0;
    MPI_Allreduce(&t, &tmax, 1, MPI_DOUBLE, MPI_MAX, m::comm);
    best = std::min(best, tmax);
  }
  if (m::myrank == 0)
    std::printf("grid %d nodes, %d processes: %d iterations, %.3f s, %.3f ms per iteration\n",
                g::np_global, m::nproc, itn, best, 1e3 * best / itn);

  if (m::nproc == 1) {
    // The same reduced system for Eigen (local numbers are the node numbers
    // here): identity rows at Dirichlet nodes, Dirichlet columns moved to
    // the right-hand side.
    using Sp = Eigen::SparseMatrix<double, Eigen::RowMajor>;
    std::vector<Eigen::Triplet<double>> trip;
    Eigen::VectorXd rhs(np);
    for (int i = 1; i <= np; ++i) {
      if (lbc(i)) {
        trip.emplace_back(i - 1, i - 1, 1.0);
        rhs(i - 1) = bc(i);
        continue;
      }
      trip.emplace_back(i - 1, i - 1, s(0, i));
      double v = b(i);
      for (int k = 1; k <= g::nnp(i); ++k) {
        const int nd = g::indnd(k, i);
        if (lbc(nd)) v -= s(k, i) * bc(nd);
        else trip.emplace_back(i - 1, nd - 1, s(k, i));
      }
      rhs(i - 1) = v;
    }
    Sp A(np, np);
    A.setFromTriplets(trip.begin(), trip.end());
    double ebest = 1e30;
    long eit = 0;
    Eigen::VectorXd ex;
    for (int rep = 0; rep < repeats; ++rep) {
      const double t0 = MPI_Wtime();
      Eigen::ConjugateGradient<Sp, Eigen::Lower | Eigen::Upper,
                               Eigen::DiagonalPreconditioner<double>> cg;
      cg.setTolerance(rtol);
      cg.setMaxIterations(100000);
      cg.compute(A);
      ex = cg.solve(rhs);
      ebest = std::min(ebest, MPI_Wtime() - t0);
      eit = cg.iterations();
    }
    double diff = 0, xm = 0;
    for (int i = 1; i <= np; ++i) {
      diff = std::max(diff, std::abs(ex(i - 1) - x(i)));
      xm = std::max(xm, std::abs(x(i)));
    }
    std::printf("Eigen ConjugateGradient (diagonal preconditioner): %ld iterations, %.3f s, "
                "%.3f ms per iteration\n",
                eit, ebest, 1e3 * ebest / eit);
    std::printf("ratio per iteration (solve_jcg / Eigen): %.3f; max difference of the "
                "solutions %.2e (of %.2e)\n",
                (best / itn) / (ebest / eit), diff, xm);
  }
  m::parallel_finalize();
  return 0;
}
