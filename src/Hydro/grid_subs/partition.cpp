//===-- Hydro/grid_subs/partition.cpp - element partition of the grid -*- C++ -*-===//
/// \file
/// \brief `partition_hgrid` (owner rank of every element) and `dump_hgrid`.
///
/// The work of a time step grows with the vertical layers of an element and
/// with the nodes and sides it shares, so the elements are divided among the
/// processes by a weighted partition of their dual graph: two elements are
/// neighbours when they share a node, and the edge between them weighs the
/// values that would cross a subdomain boundary cut there.  Each process
/// first takes a block of consecutive global numbers and builds a
/// provisional local grid on it, which gives it its rows of the graph and,
/// through the ghost elements, the layers of the neighbours it does not own.
#include "Hydro/grid_subs/partition.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <scotch/ptscotch.h>

#include "Core/fortran_io.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"

namespace talvex {

using talvex_glbl::FArray1;
namespace fio = talvex::fio;

namespace {

/// Largest number of neighbours of one element in the dual graph.
constexpr int max_neighbours = 1000;

/// Allowed excess of the layers of one part over the mean, and the seed of
/// the partitioner's random choices.
constexpr double kImbalance = 0.005;
constexpr int kSeed = 15;

/// A block split of fewer elements than processes would give blocks of no
/// element (q = 0): such a run is refused.
void refuse_too_few_elements(int ne_global, int nproc) {
  if (ne_global < nproc)
    talvex_msgp::abort_with("PARTITION: fewer elements than processes (ne_global, nproc):",
                            ne_global, nproc);
}

}  // namespace

void partition_block_split(int ne_global, int nproc, std::vector<int>& neproc,
                           std::vector<int>& neprocsum) {
  refuse_too_few_elements(ne_global, nproc);
  const int q = ne_global / nproc;
  neproc.assign(nproc, q);
  neprocsum.resize(nproc);
  neproc[nproc - 1] = ne_global - (nproc - 1) * q;
  for (int r = 0; r < nproc; ++r) neprocsum[r] = r * q;
}

int element_nlev(double dmin, int kbp_min) {
  using namespace talvex_glbl;
  int n;
  if (ivcor == 1) {
    n = nvrt - kbp_min;
  } else if (dmin <= 0) {
    n = 1;
  } else if (dmin <= h_s) {
    n = nvrt - kz;
  } else {
    // Below the S-levels: the z-level kb with ztot(kb) <= -dmin < ztot(kb+1)
    // is the bottom; deeper than every z-level, all levels are wet.
    n = nvrt;
    for (int kb = 1; kb <= kz - 1; ++kb) {
      if (ztot(kb) <= -dmin && -dmin < ztot(kb + 1)) {
        n = nvrt - kb;
        break;
      }
    }
  }
  return std::max(1, n);
}

void read_vgrid_kbp(FArray1<int>& kbp) {
  using namespace talvex_glbl;
  // The node lines are in node order; each process keeps the nodes it holds.
  std::vector<int> kbp_global(np_global);
  fio::open(19, "vgrid.in", fio::Status::Old);
  fio::read_list(19);
  fio::read_list(19, nvrt);
  for (int i = 0; i < np_global; ++i) {
    int node = 0;
    fio::read_list(19, node, kbp_global[i]);
    // A bottom level outside the column gives no layer count (and a wild
    // one would overflow the weights); set-up refuses it too, later.
    const int kb = kbp_global[i];
    if (kb < 1 || kb > nvrt - 1)
      talvex_msgp::abort_with("PARTITION: bottom level out of range in vgrid.in at node:", i + 1,
                              kb, nvrt);
  }
  fio::close(19);
  kbp.allocate(npa);
  for (int ip = 1; ip <= npa; ++ip) kbp(ip) = kbp_global[iplg(ip) - 1];
}

void partition_build_graph(const std::vector<real_t>& xproj, const std::vector<real_t>& yproj,
                           const FArray1<int>& kbp, PartitionGraph& g) {
  using namespace talvex_glbl;
  g.nlev.assign(nea, 0);
  g.vwgt.assign(4 * static_cast<std::size_t>(nea), 0);
  g.xyz.assign(2 * static_cast<std::size_t>(nea), 0.0f);

  // Weights of every element of the augmented set: the ghosts give the
  // layers of neighbours owned by other ranks.
  for (int ie = 1; ie <= nea; ++ie) {
    const int n = i34(ie);
    real_t xc = 0, yc = 0;
    double dmin = 5.0e10;
    int kbp_min = nvrt + 1;
    for (int j = 1; j <= n; ++j) {
      const int nd = elnode(j, ie);
      xc += xproj[nd - 1] / static_cast<real_t>(n);
      yc += yproj[nd - 1] / static_cast<real_t>(n);
      dmin = std::min(dmin, dp(nd));
      if (ivcor == 1) kbp_min = std::min(kbp_min, kbp(nd));
    }
    g.xyz[2 * (ie - 1)] = xc;
    g.xyz[2 * (ie - 1) + 1] = yc;
    const int nl = element_nlev(dmin, kbp_min);
    g.nlev[ie - 1] = nl;

    // Share of the element in the work at its nodes and its sides: a node
    // counts 1/nne for each of its elements, an inner side 1/2 for each.
    double node_share = 0, side_share = 0;
    for (int j = 1; j <= n; ++j) {
      node_share += 1.0 / nne(elnode(j, ie));
      side_share += ic3(j, ie) == 0 ? 1.0 : 0.5;
    }
    idx_t* w = &g.vwgt[4 * static_cast<std::size_t>(ie - 1)];
    w[0] = nl;
    w[1] = static_cast<idx_t>(std::lround(nl * node_share));
    w[2] = static_cast<idx_t>(std::lround(nl * side_share));
    w[3] = 1;
  }

  // Rows of the resident elements: every other element of the balls of its
  // nodes, once, by global number.  Met through a second node it shares a
  // side, and fewer values cross the cut.  An edge weighs the same in the
  // rows of both its elements (the larger node count and layer count of the
  // two): the partitioner assumes an undirected graph, and weights that
  // differ between the two directions make it search for minutes on small
  // grids.
  g.xadj.assign(static_cast<std::size_t>(ne) + 1, 1);
  g.adjncy.clear();
  g.adjwgt.clear();
  for (int ie = 1; ie <= ne; ++ie) {
    const std::size_t row = g.adjncy.size();
    const int self = ielg(ie);
    for (int j = 1; j <= i34(ie); ++j) {
      const int nd = elnode(j, ie);
      for (int k = 1; k <= nne(nd); ++k) {
        const int nb = indel(k, nd);
        if (nb <= 0)
          talvex_msgp::abort_with("PARTITION: element outside the local grid in a ball:", ielg(ie),
                                  -nb);
        const int gnb = ielg(nb);
        if (gnb == self) continue;
        std::size_t m = row;
        while (m < g.adjncy.size() && g.adjncy[m] != gnb) ++m;
        const int n2 = 2 * std::max(i34(ie), i34(nb));
        const int nl = std::max(g.nlev[ie - 1], g.nlev[nb - 1]);
        if (m < g.adjncy.size()) {
          g.adjwgt[m] = (n2 - 3) * nl;
        } else {
          if (static_cast<int>(g.adjncy.size() - row) >= max_neighbours)
            talvex_msgp::parallel_abort("PARTITION: bound (1)");
          g.adjncy.push_back(gnb);
          g.adjwgt.push_back((n2 - 1) * nl);
        }
      }
    }
    g.xadj[ie] = static_cast<idx_t>(g.adjncy.size()) + 1;
  }
}

void partition_gather_parts(const std::vector<idx_t>& part, const std::vector<int>& neproc,
                            const std::vector<int>& neprocsum) {
  using namespace talvex_glbl;
  using namespace talvex_msgp;
  const int nown = neproc[myrank];
  std::vector<int> rank0(nown);
  for (int i = 0; i < nown; ++i) {
    if (part[i] < 1 || part[i] > nproc)
      abort_with("PARTITION: part number outside 1..nproc (element, part):",
                 neprocsum[myrank] + i + 1, part[i]);
    rank0[i] = part[i] - 1;
  }
  check_mpi(MPI_Allgatherv(rank0.data(), nown, MPI_INT, iegrpv.data(), neproc.data(),
                           neprocsum.data(), MPI_INT, comm),
            "partition: mpi_allgatherv");
  // iegrpv is the same everywhere, so every process takes the same branch.
  std::vector<int> count(nproc, 0);
  for (int ie = 1; ie <= ne_global; ++ie) ++count[iegrpv(ie)];
  for (int r = 0; r < nproc; ++r)
    if (count[r] == 0) abort_with("PARTITION: no element on rank", r);
}

void partition_hgrid() {
  using namespace talvex_glbl;
  using talvex_msgp::myrank;
  using talvex_msgp::nproc;

  fio::open(14, "hgrid.gr3", fio::Status::Old);
  fio::read_list(14);
  fio::read_list(14, ne_global, np_global);
  fio::close(14);
  refuse_too_few_elements(ne_global, nproc);
  check_hgrid_counts(ne_global, np_global);
  talvex_msgp::allocate_or_abort(iegrpv, "partition: iegrpv allocation failure", ne_global);

  if (nproc == 1) {
    iegrpv = 0;
    ne = ne_global;
    return;
  }

  std::vector<int> neproc, neprocsum;
  partition_block_split(ne_global, nproc, neproc, neprocsum);
  for (int ie = 1; ie <= ne_global; ++ie)
    iegrpv(ie) = std::min(nproc - 1, (ie - 1) / (ne_global / nproc));
  ne = neproc[myrank];

  aquire_hgrid(false);

  std::vector<real_t> xproj(npa), yproj(npa);
  for (int ip = 1; ip <= npa; ++ip) {
    if (ics == 2) {
      // Stereographic projection from the south pole of the earth-centred
      // coordinates, so the partitioner sees a plane.
      const double den = znd(ip) + rearth_pole;
      if (den <= 0) talvex_msgp::abort_with("PARTITION: remove south pole:", iplg(ip), den);
      xproj[ip - 1] = static_cast<real_t>(2 * rearth_eq * xnd(ip) / den);
      yproj[ip - 1] = static_cast<real_t>(2 * rearth_eq * ynd(ip) / den);
    } else {
      xproj[ip - 1] = static_cast<real_t>(xnd(ip));
      yproj[ip - 1] = static_cast<real_t>(ynd(ip));
    }
  }

  FArray1<int> kbp;
  if (ivcor == 1) read_vgrid_kbp(kbp);

  PartitionGraph g;
  partition_build_graph(xproj, yproj, kbp, g);
  kbp.deallocate();

  // The library balances one vertex weight only: it is given the layer count
  // of every element, the first of the four weights.  The graph goes to the
  // library's distributed interface with a strategy that holds the layers
  // of every part within kImbalance of the mean, since the largest part sets
  // the pace of every step.  The library runs in a context of its own,
  // single-threaded, deterministic and from a fixed seed, so that a run
  // repeated on the same processes gets the same partition.
  std::vector<idx_t> vwgt(std::max(ne, 1));
  for (int ie = 0; ie < ne; ++ie) vwgt[ie] = g.vwgt[4 * static_cast<std::size_t>(ie)];
  std::vector<idx_t> part(std::max(ne, 1), 0);
  // Every call returns 0 on success; on a failure the library has printed
  // its reason, and the run ends naming the call.
  auto check = [](int rc, const char* call) {
    if (rc != 0)
      talvex_msgp::abort_with("PARTITION: graph partitioner failed (call, status):", call, rc);
  };
  SCOTCH_Context context;
  SCOTCH_Dgraph graph, bound;
  SCOTCH_Strat strat;
  check(SCOTCH_contextInit(&context), "SCOTCH_contextInit");
  check(SCOTCH_contextOptionSetNum(&context, SCOTCH_OPTIONNUMDETERMINISTIC, 1),
        "SCOTCH_contextOptionSetNum");
  check(SCOTCH_contextOptionSetNum(&context, SCOTCH_OPTIONNUMRANDOMFIXEDSEED, 1),
        "SCOTCH_contextOptionSetNum");
  check(SCOTCH_contextThreadImport1(&context, 1), "SCOTCH_contextThreadImport1");
  check(SCOTCH_contextThreadImport2(&context, 0), "SCOTCH_contextThreadImport2");
  SCOTCH_contextRandomSeed(&context, kSeed);
  check(SCOTCH_dgraphInit(&graph, talvex_msgp::comm), "SCOTCH_dgraphInit");
  check(SCOTCH_dgraphInit(&bound, talvex_msgp::comm), "SCOTCH_dgraphInit");
  const idx_t nedge = g.xadj[ne] - 1;
  check(SCOTCH_dgraphBuild(&graph, 1, ne, ne, g.xadj.data(), nullptr, vwgt.data(), nullptr, nedge,
                           nedge, g.adjncy.data(), nullptr, g.adjwgt.data()),
        "SCOTCH_dgraphBuild");
  check(SCOTCH_contextBindDgraph(&context, &graph, &bound), "SCOTCH_contextBindDgraph");
  check(SCOTCH_stratInit(&strat), "SCOTCH_stratInit");
  check(SCOTCH_stratDgraphMapBuild(&strat, SCOTCH_STRATBALANCE, nproc, nproc, kImbalance),
        "SCOTCH_stratDgraphMapBuild");
  check(SCOTCH_dgraphPart(&bound, nproc, &strat, part.data()), "SCOTCH_dgraphPart");
  SCOTCH_stratExit(&strat);
  SCOTCH_dgraphExit(&bound);
  SCOTCH_dgraphExit(&graph);
  SCOTCH_contextExit(&context);
  // The library numbers the parts from 0; the gather takes them from 1.
  for (int ie = 0; ie < ne; ++ie) ++part[ie];

  partition_gather_parts(part, neproc, neprocsum);
}

void dump_hgrid() {
  using namespace talvex_glbl;
  if (talvex_msgp::myrank != 0) return;
  fio::open(32, "outputs/global_to_local.prop", fio::Status::Replace);
  for (int ie = 1; ie <= ne_global; ++ie) fio::write(32, "(i8,1x,i4)", ie, iegrpv(ie));
  fio::close(32);
}

}  // namespace talvex
