//===-- Hydro/grid_subs/partition.h - element partition of the grid -*- C++ -*-===//
/// \file
/// \brief Division of the grid elements among the processes and the dump of
/// the resulting owner table.
///
/// `partition_hgrid` fills `iegrpv`, the owning rank of every global element:
/// a provisional block split of the global numbers gives each process a local
/// grid, from which every process builds its rows of the dual graph (elements
/// joined when they share a node), weighted by the vertical layers; the graph
/// partitioner then chooses the owners jointly on all processes.
/// `dump_hgrid` writes the owner table to "outputs/global_to_local.prop".
#pragma once

#include <mpi.h>
#include <scotch/ptscotch.h>

#include <vector>

#include "Core/talvex_glbl.h"

namespace talvex {

/// Integer and real types of the graph partitioner's interface: its
/// integers are SCOTCH_Num (4 bytes here).
using idx_t = SCOTCH_Num;
using real_t = float;
static_assert(sizeof(idx_t) == sizeof(int), "the partitioner's integers must be 4-byte");

/// Fills iegrpv on every process (collective).  With several processes it
/// leaves the provisional local grid of the block split in the global state.
void partition_hgrid();
/// Rank 0 writes "outputs/global_to_local.prop": one line "(i8,1x,i4)" per
/// global element, its number and its owning rank.  Other ranks do nothing.
void dump_hgrid();

// ---------------------------------------------------------------------------
// Steps of partition_hgrid, callable one by one
// ---------------------------------------------------------------------------

/// The provisional split of `ne_global` elements into `nproc` blocks of
/// consecutive global numbers: q = ne_global / nproc elements on every rank
/// but the last, which takes the rest.  neproc(r) is the count of rank r,
/// neprocsum(r) the global number before its first element (r * q); both are
/// 0-based by rank.  ne_global below nproc aborts.
void partition_block_split(int ne_global, int nproc, std::vector<int>& neproc,
                           std::vector<int>& neprocsum);

/// Number of vertical layers of an element whose shallowest node has depth
/// `dmin` and, with ivcor 1, whose lowest node bottom level is `kbp_min`.
/// Uses ivcor, nvrt, kz, h_s and ztot of the vertical grid; at least 1.
int element_nlev(double dmin, int kbp_min);

/// Bottom level of every node of the local augmented set (1..npa) from the
/// per-node lines of a kind-1 "vgrid.in" (unit 19).  A bottom level outside
/// 1..nvrt-1 at any node aborts.
void read_vgrid_kbp(talvex_glbl::FArray1<int>& kbp);

/// The rows of the dual graph owned by this process, in the partitioner's
/// layout (numbering from 1), with their weights.
struct PartitionGraph {
  std::vector<idx_t> xadj;     ///< (ne + 1) start of each element's row in adjncy
  std::vector<idx_t> adjncy;   ///< global numbers of the neighbour elements
  std::vector<idx_t> adjwgt;   ///< edge weights, as adjncy
  std::vector<idx_t> vwgt;     ///< (4, nea) layers, node share, side share, 1
  std::vector<real_t> xyz;     ///< (2, nea) element centres
  std::vector<int> nlev;       ///< (nea) vertical layers of each element
};

/// Builds the graph of the resident elements from the local grid in the
/// global state (ne, nea, i34, elnode, ic3, nne, indel, ielg, dp) with the
/// node coordinates `xproj`, `yproj` (1..npa) and, with ivcor 1, the node
/// bottom levels `kbp`.  A neighbour sharing one node with an element weighs
/// (2 n - 1) nlev, one sharing a side (2 n - 3) nlev, with n and nlev the
/// larger node count and layer count of the two elements.
void partition_build_graph(const std::vector<real_t>& xproj, const std::vector<real_t>& yproj,
                           const talvex_glbl::FArray1<int>& kbp, PartitionGraph& g);

/// Checks the parts chosen for this rank's elements (1..nproc) and gathers
/// them, less 1, into iegrpv in block order; then aborts when a rank owns no
/// element (collective).
void partition_gather_parts(const std::vector<idx_t>& part, const std::vector<int>& neproc,
                            const std::vector<int>& neprocsum);

}  // namespace talvex
