//===-- Hydro/hydraulic_structures/blocks_setup.cpp - block tables -*- C++ -*-===//
/// \file
/// \brief Set-up phase 9: loads the hydraulic structures, marks the block
/// nodes held here, computes each structure's flow direction from the
/// downstream faces on every process, and builds the lists and datatypes
/// with which each step brings every process the downstream reference
/// elevations it lacks (tag 600 here, tag 601 in the step).
///
/// Every process takes part in the collective calls, also one that holds
/// no structure node.
#include <mpi.h>

#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/held.h"
#include "Core/msgp/exact_sum.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using namespace hydraulic_structures;
using talvex_msgp::abort_with;
using talvex_msgp::allocate_or_abort;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;
using talvex_msgp::parallel_abort;

namespace {

constexpr int kTagLists = 600;

void mark_block_nodes() {
  allocate_or_abort(isblock_nd, "MAIN: Alloc failed (9)", 2, npa);
  allocate_or_abort(dir_block, "MAIN: Alloc failed (9)", 3, nhtblocks);
  allocate_or_abort(isblock_sd, "MAIN: Alloc failed (9)", 2, nsa);
  allocate_or_abort(isblock_el, "MAIN: Alloc failed (9)", nea);
  allocate_or_abort(q_block, "MAIN: Alloc failed (9)", nhtblocks);
  allocate_or_abort(vnth_block, "MAIN: Alloc failed (9)", 2, nhtblocks);
  allocate_or_abort(q_block_lcl, "MAIN: Alloc failed (9)", nhtblocks);
  allocate_or_abort(iq_block_lcl, "MAIN: Alloc failed (9)", nhtblocks);
  allocate_or_abort(iq_block, "MAIN: Alloc failed (9)", nhtblocks);
  isblock_nd = 0;
  isblock_sd = 0.0;
  isblock_el = 0;

  // A node listed by several structures keeps the last.
  for (int i = 1; i <= nhtblocks; ++i) {
    hydraulic_structure& s = structures(i);
    for (int j = 1; j <= s.npair; ++j)
      for (int k = 1; k <= 2; ++k) {
        const int nd = held_node(s.node_pairs(k, j));
        if (nd == 0) continue;
        s.has_local_nodes = 1;
        isblock_nd(1, nd) = i;
        isblock_nd(2, nd) = k;
      }
  }
}

/// Mean outward normal of the block elements at each downstream face.  The
/// face may cross several subdomains: its normals are summed exactly, so
/// that the direction is the same on any decomposition.
void flow_directions() {
  // Component l of structure m at 3 (m - 1) + l - 1.
  std::vector<talvex_msgp::ExactSum> sum(static_cast<std::size_t>(3 * nhtblocks));
  FArray1<int> count, count_gb;
  allocate_or_abort(count, "MAIN: failed to alloc. (15)", nhtblocks);
  allocate_or_abort(count_gb, "MAIN: failed to alloc. (15)", nhtblocks);
  count = 0;
  for (int e = 1; e <= ne; ++e) {
    int m = nhtblocks + 1;
    for (int j = 1; j <= i34(e); ++j) m = std::min(m, isblock_nd(1, elnode(j, e)));
    if (m < 1) continue;
    for (int j = 1; j <= i34(e); ++j) {
      const int s = elside(j, e);
      const int a = isidenode(1, s), b = isidenode(2, s);
      if (isblock_nd(1, a) != isblock_nd(1, b))
        abort_with("Check block nodes (0):", iplg(a), iplg(b));
      if (isblock_nd(2, a) == 2 && isblock_nd(2, b) == 2) {
        for (int l = 1; l <= 3; ++l)
          sum[static_cast<std::size_t>(3 * (m - 1) + l - 1)].add(ssign(j, e) * sframe(l, 1, s));
        count(m) += 1;
      }
    }
  }
  talvex_msgp::exact_reduce(sum.data(), 3 * nhtblocks, dir_block.data(), true,
                            "MAIN: allreduce dir_block");
  talvex_msgp::check_mpi(MPI_Allreduce(count.data(), count_gb.data(), nhtblocks,
                                       talvex_msgp::itype, MPI_SUM, comm),
                         "MAIN: allreduce dir_block count");
  for (int i = 1; i <= nhtblocks; ++i) {
    if (count_gb(i) == 0) abort_with("MAIN: orphaned block face:", i);
    for (int l = 1; l <= 3; ++l) dir_block(l, i) /= count_gb(i);
    const double len = std::sqrt(dir_block(1, i) * dir_block(1, i) +
                                 dir_block(2, i) * dir_block(2, i) +
                                 dir_block(3, i) * dir_block(3, i));
    if (len == 0) parallel_abort("MAIN: 0 dir vector");
    for (int l = 1; l <= 3; ++l) dir_block(l, i) /= len;
  }
}

/// Lists of the downstream reference nodes asked of their owners, sent
/// once with tag 600.
void request_lists() {
  const Range ranks{0, nproc - 1};
  const char* msg = "MAIN: Failed to alloc (17)";
  allocate_or_abort(nhtrecv1, msg, ranks);
  allocate_or_abort(nhtsend1, msg, ranks);
  allocate_or_abort(ihtrecv1_ndgb, msg, nhtblocks, ranks);
  allocate_or_abort(ihtrecv1, msg, nhtblocks, ranks);
  allocate_or_abort(ihtsend1_ndgb, msg, nhtblocks, ranks);
  allocate_or_abort(ihtsend1, msg, nhtblocks, ranks);
  allocate_or_abort(block_refnd2_eta, msg, nhtblocks);
  allocate_or_abort(htsend_type, msg, ranks);
  allocate_or_abort(htrecv_type, msg, ranks);
  nhtrecv1 = 0;
  nhtsend1 = 0;
  ihtrecv1_ndgb = 0;
  ihtrecv1 = 0;
  ihtsend1_ndgb = 0;
  ihtsend1 = 0;
  htsend_type = MPI_DATATYPE_NULL;
  htrecv_type = MPI_DATATYPE_NULL;

  for (int i = 1; i <= nhtblocks; ++i) {
    const hydraulic_structure& s = structures(i);
    const llist_type& up = ipgl(s.upnode);
    if (up.rank != myrank || up.id > np) continue;  // upstream node not resident here
    const int q = ipgl(s.downnode).rank;
    if (q == myrank) continue;  // held here, also as a ghost: nothing to ask
    const int c = nhtrecv1(q) + 1;
    if (c > nhtblocks) parallel_abort("MAIN: overflow (9)");
    nhtrecv1(q) = c;
    ihtrecv1_ndgb(c, q) = s.downnode;
    ihtrecv1(c, q) = i - 1;
  }

  int ierr = MPI_Alltoall(nhtrecv1.data(), 1, talvex_msgp::itype, nhtsend1.data(), 1,
                          talvex_msgp::itype, comm);
  if (ierr != MPI_SUCCESS) parallel_abort("MAIN: all2all(2)", ierr);

  for (int p = 0; p < nproc; ++p) {
    srqst(p) = MPI_REQUEST_NULL;
    if (nhtrecv1(p) == 0) continue;
    if (p == myrank) parallel_abort("MAIN: illegal comm.(1)");
    ierr = MPI_Isend(&ihtrecv1_ndgb(1, p), nhtrecv1(p), talvex_msgp::itype, p, kTagLists, comm,
                     &srqst(p));
    if (ierr != MPI_SUCCESS) parallel_abort("MAIN: send error (0)", ierr);
  }
  for (int p = 0; p < nproc; ++p) {
    rrqst(p) = MPI_REQUEST_NULL;
    if (nhtsend1(p) > nhtblocks) parallel_abort("MAIN: nhtsend1(i)>nhtblocks");
    if (nhtsend1(p) == 0) continue;
    if (p == myrank) parallel_abort("MAIN: illegal comm.(2)");
    ierr = MPI_Irecv(&ihtsend1_ndgb(1, p), nhtsend1(p), talvex_msgp::itype, p, kTagLists, comm,
                     &rrqst(p));
    if (ierr != MPI_SUCCESS) parallel_abort("MAIN: recv error (0)", ierr);
  }
  ierr = MPI_Waitall(nproc, rrqst.data(), rstat.data());
  if (ierr != MPI_SUCCESS) parallel_abort("MAIN: mpi_waitall rrqst tag=600", ierr);
  ierr = MPI_Waitall(nproc, srqst.data(), sstat.data());
  if (ierr != MPI_SUCCESS) parallel_abort("MAIN: mpi_waitall srqst tag=600", ierr);

  for (int p = 0; p < nproc; ++p)
    for (int j = 1; j <= nhtsend1(p); ++j) {
      const int nd = held_node(ihtsend1_ndgb(j, p));
      if (nd == 0) parallel_abort("MAIN: send node not mine");
      ihtsend1(j, p) = nd - 1;
    }
}

/// Indexed-block types: which eta2 values go to p, and where the values
/// from p land in block_refnd2_eta.
void exchange_types() {
  for (int p = 0; p < nproc; ++p) {
    if (nhtsend1(p) == 0) continue;
    int ierr = MPI_Type_create_indexed_block(nhtsend1(p), 1, &ihtsend1(1, p), talvex_msgp::rtype,
                                             &htsend_type(p));
    if (ierr != MPI_SUCCESS) parallel_abort("MAIN: create htsend_type", ierr);
    ierr = MPI_Type_commit(&htsend_type(p));
    if (ierr != MPI_SUCCESS) parallel_abort("commit htsend_type", ierr);
  }
  for (int p = 0; p < nproc; ++p) {
    if (nhtrecv1(p) == 0) continue;
    int ierr = MPI_Type_create_indexed_block(nhtrecv1(p), 1, &ihtrecv1(1, p), talvex_msgp::rtype,
                                             &htrecv_type(p));
    if (ierr != MPI_SUCCESS) parallel_abort("MAIN: create htrecv_type", ierr);
    ierr = MPI_Type_commit(&htrecv_type(p));
    if (ierr != MPI_SUCCESS) parallel_abort("commit htrecv_type", ierr);
  }
}

/// A reference node outside the grid would be read past the lists.
void check_reference_nodes() {
  for (int i = 1; i <= nhtblocks; ++i) {
    const hydraulic_structure& s = structures(i);
    if (s.upnode < 1 || s.upnode > np_global || s.downnode < 1 || s.downnode > np_global)
      abort_with("load_structures: reference node outside the grid in structure", i, s.upnode,
                 s.downnode);
    for (int j = 1; j <= s.npair; ++j)
      for (int k = 1; k <= 2; ++k)
        if (s.node_pairs(k, j) < 1 || s.node_pairs(k, j) > np_global)
          abort_with("load_structures: pair node outside the grid in structure", i,
                     s.node_pairs(k, j));
  }
}

}  // namespace

void init_hydraulic_blocks() {
  if (ihydraulics == 0) return;
  if (nonhydro != 0) parallel_abort("MAIN: Non-hydro model cannot be used with hydraulics option.");
  load_structures("hydraulics.in");
  if (nhtblocks > 0) {
    check_reference_nodes();
    mark_block_nodes();
    flow_directions();
    request_lists();
    exchange_types();
  }
  fio::close(31);
}

}  // namespace talvex
