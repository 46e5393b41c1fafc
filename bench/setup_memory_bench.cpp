//===-- bench/setup_memory_bench.cpp - memory of the state allocation -*- C++ -*-===//
/// \file
/// \brief Peak resident memory per process of the state allocation (phase 4
/// of set-up) for the local sizes of a 500k-element grid of triangles split
/// over 1 and 4 processes, against the bytes the state catalogue holds.
///
/// Run: ./setup_memory_bench [processes] [elements] [levels] [tracers]; one
/// process count per run, since the peak only grows.  The local sizes
/// are those of one subdomain: resident elements ne_global / nproc, nodes
/// about half and sides about one and a half times that, plus a ghost ring
/// of a few percent.  The arrays are touched so their pages count.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/phases.h"

namespace {

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

template <class A>
void touch(A& a, double& bytes) {
  if (a.size()) std::memset(static_cast<void*>(a.data()), 0, a.size() * sizeof(*a.data()));
  bytes += static_cast<double>(a.size() * sizeof(*a.data()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvex_glbl;
  const int nparts = argc > 1 ? std::atoi(argv[1]) : 1;
  const int ne_g = argc > 2 ? std::atoi(argv[2]) : 500000;
  const int levels = argc > 3 ? std::atoi(argv[3]) : 20;
  const int tracers = argc > 4 ? std::atoi(argv[4]) : 2;
  {
    const long before = peak_rss_kb();
    ne = ne_g / nparts;
    np = ne / 2 + 1;
    ns = ne + np - 1;
    const int ghost = nparts > 1 ? ne / 25 : 0;
    nea = ne + ghost, nea2 = nea;
    npa = np + ghost / 2, nsa = ns + ghost * 3 / 2;
    nvrt = levels;
    ntracers = tracers;
    nope_global = 2, mnond_global = 100, neta_global = 200;
    mnei_p = 8;
    talvex_msgp::nproc = nparts;
    talvex::allocate_state();
    // The large arrays, touched so that the resident size shows them.
    double bytes = 0;
    touch(tr_el, bytes), touch(tr_nd0, bytes), touch(tr_nd, bytes);
    touch(trnd_nu1, bytes), touch(trnd_nu2, bytes), touch(trnd_nu, bytes);
    touch(sdbt, bytes), touch(su2, bytes), touch(sv2, bytes), touch(d2uv, bytes);
    touch(bdy_frc, bytes), touch(flux_adv_vface, bytes), touch(znl, bytes), touch(zs, bytes);
    std::printf("nproc %d: ne %d npa %d nsa %d nvrt %d ntracers %d: 14 largest arrays %.1f MB, "
                "peak RSS grew by %.1f MB (every array is zero-filled)\n",
                nparts, ne, npa, nsa, nvrt, ntracers, bytes / 1048576.0,
                (peak_rss_kb() - before) / 1024.0);
  }
  return 0;
}
