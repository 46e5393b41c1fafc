//===-- tests/Hydro/mpi_compare.h - one process against the partition -*- C++ -*-===//
/// \file
/// \brief What the tests on several processes share: running a step as one
/// process holding the whole grid or on the first k ranks, building this rank's local grid of a
/// partition, element partitions by position, values kept by global number
/// and their comparison, and gathering lists from every rank.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Core/msgp/exchange.h"
#include "Core/msgp/tables.h"
#include "Core/talvex_glbl.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs.h"

#include <gtest/gtest.h>

namespace talvex::test {

/// While alive, this process is the only one of the run (rank 0 of 1 on
/// MPI_COMM_SELF), so a routine computes the whole grid by itself; the run's
/// communicator, rank and size come back at the end of the scope.
struct OneProcess {
  MPI_Comm old_comm = talvex_msgp::comm;
  int old_rank = talvex_msgp::myrank, old_nproc = talvex_msgp::nproc;
  OneProcess() { talvex_msgp::comm = MPI_COMM_SELF, talvex_msgp::myrank = 0, talvex_msgp::nproc = 1; }
  ~OneProcess() {
    talvex_msgp::comm = old_comm, talvex_msgp::myrank = old_rank, talvex_msgp::nproc = old_nproc;
  }
  OneProcess(const OneProcess&) = delete;
  OneProcess& operator=(const OneProcess&) = delete;
};

/// While alive, the first k ranks of the run form the model's communicator
/// (like OneProcess), so a routine runs on a partition of k processes
/// inside a larger run; the other ranks are outside (`in` false), must not
/// call it, and wait at the end of the scope.
struct FirstRanks {
  MPI_Comm old_comm = talvex_msgp::comm, sub = MPI_COMM_NULL;
  int old_rank = talvex_msgp::myrank, old_nproc = talvex_msgp::nproc;
  bool in = false;
  explicit FirstRanks(int k) {
    MPI_Comm_split(old_comm, old_rank < k ? 0 : MPI_UNDEFINED, old_rank, &sub);
    in = sub != MPI_COMM_NULL;
    if (in) {
      talvex_msgp::comm = sub;
      MPI_Comm_rank(sub, &talvex_msgp::myrank);
      MPI_Comm_size(sub, &talvex_msgp::nproc);
    }
  }
  ~FirstRanks() {
    talvex_msgp::comm = old_comm, talvex_msgp::myrank = old_rank, talvex_msgp::nproc = old_nproc;
    if (sub != MPI_COMM_NULL) MPI_Comm_free(&sub);
    MPI_Barrier(old_comm);
  }
  FirstRanks(const FirstRanks&) = delete;
  FirstRanks& operator=(const FirstRanks&) = delete;
};

/// What f() returns when this process alone holds the whole grid.
template <class F>
auto on_one_process(F&& f) {
  OneProcess alone;
  return f();
}

/// Installs the whole-grid tables and builds this rank's local grid (lists
/// and geometry) with element e owned by owner[e-1].
inline void local_grid(const GlobalTables& t, const std::vector<int>& owner) {
  namespace g = talvex_glbl;
  t.install();
  g::iegrpv.allocate(t.ne);
  for (int e = 1; e <= t.ne; ++e) g::iegrpv(e) = owner[e - 1];
  hgrid_local_lists(true);
  hgrid_local_geometry(true);
}

/// local_grid, then on several processes the neighbour tables and exchange
/// types that the ghost updates need.
inline void local_grid_and_messages(const GlobalTables& t, const std::vector<int>& owner) {
  local_grid(t, owner);
  if (talvex_msgp::nproc > 1) {
    talvex_msgp::msgp_tables();
    talvex_msgp::msgp_init();
  }
}

/// This rank's local grid of `t` built afresh (the exchange tables and
/// types of an earlier grid released), its vertical grid set by `levels()`
/// and two tracers, then on several processes the neighbour tables and the
/// exchange types, which take their sizes from the level and tracer counts.
template <class Levels>
void fresh_local_grid(const GlobalTables& t, const std::vector<int>& owner, Levels&& levels) {
  talvex_msgp::msgp_release_types();
  talvex_msgp::msgp_release_tables();
  local_grid(t, owner);
  levels();
  talvex_glbl::ntracers = 2;
  if (talvex_msgp::nproc > 1) {
    talvex_msgp::msgp_tables();
    talvex_msgp::msgp_init();
  }
}

/// Elements whose centre lies left of x = 30 go to rank 0; on more than one
/// process the rest (up to x = 60) are cut into equal bands of x over the
/// other ranks, so an interface runs along x = 30.
inline std::vector<int> left_block_owners(const GlobalTables& t, int nranks) {
  std::vector<int> o(t.ne);
  for (int e = 1; e <= t.ne; ++e) {
    double xc = 0;
    for (int n : t.def.elems[e - 1]) xc += t.def.x[n - 1] / 3;
    o[e - 1] = (xc < 30 || nranks == 1) ? 0 : 1 + static_cast<int>(xc - 30) * (nranks - 1) / 30;
  }
  return o;
}

/// Vertical stripes of equal width in x, one per rank, by element centre
/// (triangles and four-node elements).
inline std::vector<int> stripes(const GlobalTables& t, int nranks) {
  const double xmax = *std::max_element(t.def.x.begin(), t.def.x.end());
  std::vector<int> o(t.ne);
  for (int e = 1; e <= t.ne; ++e) {
    double xc = 0;
    for (int n : t.def.elems[e - 1]) xc += t.def.x[n - 1] / t.def.elems[e - 1].size();
    o[e - 1] = std::min(nranks - 1, static_cast<int>(xc / xmax * nranks));
  }
  return o;
}

/// Values of the held nodes, sides and elements by global number.
struct HeldValues {
  std::map<int, std::vector<double>> node, side, elem;
};

/// Every item held in `part` carries exactly the values `one` has for it.
inline void expect_held_match(const HeldValues& part, const HeldValues& one) {
  for (const auto& [gn, v] : part.node) EXPECT_EQ(v, one.node.at(gn)) << "node " << gn;
  for (const auto& [gs, v] : part.side) EXPECT_EQ(v, one.side.at(gs)) << "side " << gs;
  for (const auto& [ge, v] : part.elem) EXPECT_EQ(v, one.elem.at(ge)) << "element " << ge;
}

/// Adds the wet/dry state of every held side and element: flag, bottom
/// index, then per level the side velocities and heights of the sides and
/// the heights of the elements (heights 0 where dry).
inline void add_side_and_element_levels(HeldValues& r) {
  namespace g = talvex_glbl;
  for (int j = 1; j <= g::nsa; ++j) {
    auto& v = r.side[g::islg(j)];
    v = {double(g::idry_s(j)), double(g::kbs(j))};
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::su2(k, j), g::sv2(k, j), g::idry_s(j) ? 0.0 : g::zs(k, j)});
  }
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.elem[g::ielg(e)];
    v = {double(g::idry_e(e)), double(g::kbe(e))};
    for (int k = 1; k <= g::nvrt; ++k) v.push_back(g::idry_e(e) ? 0.0 : g::ze(k, e));
  }
}

/// The lists of every rank one after the other, the same on every rank;
/// displ[r] is where rank r's list starts.  `extra` spare entries follow.
inline std::vector<int> allgather_lists(const std::vector<int>& mine, std::vector<int>& displ,
                                        int extra = 0) {
  using talvex_msgp::comm;
  using talvex_msgp::nproc;
  int n = static_cast<int>(mine.size());
  std::vector<int> counts(nproc);
  MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, comm);
  displ.assign(nproc + 1, 0);
  for (int r = 0; r < nproc; ++r) displ[r + 1] = displ[r] + counts[r];
  std::vector<int> all(displ[nproc] + extra);
  MPI_Allgatherv(mine.data(), n, MPI_INT, all.data(), counts.data(), displ.data(), MPI_INT, comm);
  return all;
}

}  // namespace talvex::test
