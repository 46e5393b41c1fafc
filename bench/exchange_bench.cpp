//===-- bench/exchange_bench.cpp - ghost exchange against packed all-to-all -*- C++ -*-===//
/// \file
/// \brief Time per ghost refresh of a (nvrt, nsa) side array (exchange_s3dw)
/// and a (ntracers, nvrt, nea) element array (exchange_e3d_tr2) on a grid of
/// about 200k triangles split in column blocks, against moving the same
/// values with one MPI_Alltoallv of packed buffers (pack, exchange, unpack;
/// the exchange alone is shown too).  An MPI program run by hand:
///   mpirun -np 4 build/bench/exchange_bench [nx ny iterations]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Hydro/grid_subs/local_grid.h"
#include "bench_grid.h"

namespace g = talvex_glbl;
namespace m = talvex_msgp;

using talvex::bench::make_column_block_grid;

namespace {

double now() { return MPI_Wtime(); }

/// Largest time over the ranks of `iters` calls of `body`, per call (us).
template <class F>
double timed(int iters, F&& body) {
  for (int w = 0; w < 5; ++w) body();
  MPI_Barrier(m::comm);
  const double t0 = now();
  for (int it = 0; it < iters; ++it) body();
  double t = (now() - t0) / iters, tmax = 0;
  MPI_Allreduce(&t, &tmax, 1, MPI_DOUBLE, MPI_MAX, m::comm);
  return tmax * 1e6;
}

/// The same values moved by one MPI_Alltoallv of packed buffers: pack the
/// send items of every neighbour, exchange, unpack into the receive items.
struct Packed {
  int nb;  // values per item
  const talvex::FArray1<int>*scnt, *rcnt, *rank;
  const talvex::FArray2<int>*slist, *rlist;
  int n;
  std::vector<int> sc, sd, rc, rd;
  std::vector<double> sbuf, rbuf;

  void setup() {
    sc.assign(m::nproc, 0), rc.assign(m::nproc, 0), sd.assign(m::nproc, 0), rd.assign(m::nproc, 0);
    for (int i = 1; i <= n; ++i) {
      sc[(*rank)(i)] = (*scnt)(i) * nb;
      rc[(*rank)(i)] = (*rcnt)(i) * nb;
    }
    for (int r = 1; r < m::nproc; ++r) sd[r] = sd[r - 1] + sc[r - 1], rd[r] = rd[r - 1] + rc[r - 1];
    sbuf.resize(sd.back() + sc.back());
    rbuf.resize(rd.back() + rc.back());
  }
  void pack(const double* a) {
    for (int i = 1; i <= n; ++i) {
      double* out = sbuf.data() + sd[(*rank)(i)];
      for (int j = 1; j <= (*scnt)(i); ++j, out += nb)
        std::copy_n(a + static_cast<long>((*slist)(j, i) - 1) * nb, nb, out);
    }
  }
  void unpack(double* a) {
    for (int i = 1; i <= n; ++i) {
      const double* in = rbuf.data() + rd[(*rank)(i)];
      for (int j = 1; j <= (*rcnt)(i); ++j, in += nb)
        std::copy_n(in, nb, a + static_cast<long>((*rlist)(j, i) - 1) * nb);
    }
  }
  void alltoallv() {
    MPI_Alltoallv(sbuf.data(), sc.data(), sd.data(), MPI_DOUBLE, rbuf.data(), rc.data(),
                  rd.data(), MPI_DOUBLE, m::comm);
  }
};

}  // namespace

int main(int argc, char** argv) {
  m::parallel_init();
  const int nx = argc > 1 ? std::atoi(argv[1]) : 500;
  const int ny = argc > 2 ? std::atoi(argv[2]) : 200;
  const int iters = argc > 3 ? std::atoi(argv[3]) : 200;
  make_column_block_grid(nx, ny);
  g::nvrt = 40;
  g::ntracers = 2;
  m::msgp_tables();
  m::msgp_init();

  talvex::FArray2<double> side(g::nvrt, g::nsa);
  talvex::FArray3<double> tr(g::ntracers, g::nvrt, g::nea);
  for (std::size_t k = 0; k < side.size(); ++k) side.data()[k] = static_cast<double>(k);
  for (std::size_t k = 0; k < tr.size(); ++k) tr.data()[k] = static_cast<double>(k);

  Packed ps{g::nvrt, &m::nssend, &m::nsrecv, &m::nbrrank_p, &m::issend, &m::isrecv, m::nnbr_p};
  Packed pe{g::nvrt * g::ntracers, &m::nesend, &m::nerecv, &m::nbrrank, &m::iesend, &m::ierecv,
            m::nnbr};
  if (m::nproc > 1) ps.setup(), pe.setup();

  long bytes_s = 0, bytes_e = 0, all_s = 0, all_e = 0;
  for (int i = 1; i <= m::nnbr_p; ++i) bytes_s += 8L * g::nvrt * m::nssend(i);
  for (int i = 1; i <= m::nnbr; ++i) bytes_e += 8L * g::nvrt * g::ntracers * m::nesend(i);
  MPI_Allreduce(&bytes_s, &all_s, 1, MPI_LONG, MPI_SUM, m::comm);
  MPI_Allreduce(&bytes_e, &all_e, 1, MPI_LONG, MPI_SUM, m::comm);

  const double t_s3dw = timed(iters, [&] { m::exchange_s3dw(side); });
  const double t_e3d = timed(iters, [&] { m::exchange_e3d_tr2(tr); });
  double t_ps = 0, t_pe = 0, t_as = 0, t_ae = 0;
  if (m::nproc > 1) {
    t_ps = timed(iters, [&] { ps.pack(side.data()), ps.alltoallv(), ps.unpack(side.data()); });
    t_pe = timed(iters, [&] { pe.pack(tr.data()), pe.alltoallv(), pe.unpack(tr.data()); });
    t_as = timed(iters, [&] { ps.alltoallv(); });
    t_ae = timed(iters, [&] { pe.alltoallv(); });
  }
  if (m::myrank == 0) {
    std::printf("grid %d elements, %d processes, %d iterations; times per call in us (max over ranks)\n",
                g::ne_global, m::nproc, iters);
    std::printf("%-28s %10s %16s %14s %12s\n", "array", "exchange", "alltoallv+pack", "alltoallv only",
                "bytes/call");
    std::printf("%-28s %10.1f %16.1f %14.1f %12ld\n", "(nvrt=40, nsa) s3dw", t_s3dw, t_ps, t_as,
                all_s);
    std::printf("%-28s %10.1f %16.1f %14.1f %12ld\n", "(2, nvrt=40, nea) e3d_tr2", t_e3d, t_pe,
                t_ae, all_e);
  }
  m::parallel_finalize();
  return 0;
}
