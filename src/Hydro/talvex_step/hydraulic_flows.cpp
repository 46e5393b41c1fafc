//===-- Hydro/talvex_step/hydraulic_flows.cpp - structure flows of a step -*- C++ -*-===//
/// \file
/// \brief Phase 5 of the step: applies the structures' series, brings each
/// process the downstream reference elevations it lacks (tag 601), computes
/// every structure's discharge where its upstream reference node is
/// resident, marks the block elements and sides of the open structures and
/// turns the discharges into face velocities.
///
/// The elevations are those of the previous step.  The discharge of a
/// structure is the mean over the processes on which its upstream
/// reference node is resident, so it is the same on every process.
#include <mpi.h>

#include <algorithm>
#include <vector>

#include "Core/held.h"
#include "Core/msgp/exact_sum.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using namespace hydraulic_structures;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;
using talvex_msgp::parallel_abort;

namespace {

constexpr int kTagEta = 601;

/// The downstream reference elevations asked of other processes.
void exchange_reference_elevations() {
  block_refnd2_eta = static_cast<double>(-1.0e6f);
  for (int p = 0; p < nproc; ++p) {
    srqst(p) = MPI_REQUEST_NULL;
    if (nhtsend1(p) == 0) continue;
    const int ierr = MPI_Isend(eta2.data(), 1, htsend_type(p), p, kTagEta, comm, &srqst(p));
    if (ierr != MPI_SUCCESS) parallel_abort("MAIN: send error (2)", ierr);
  }
  for (int p = 0; p < nproc; ++p) {
    rrqst(p) = MPI_REQUEST_NULL;
    if (nhtrecv1(p) == 0) continue;
    const int ierr =
        MPI_Irecv(block_refnd2_eta.data(), 1, htrecv_type(p), p, kTagEta, comm, &rrqst(p));
    if (ierr != MPI_SUCCESS) parallel_abort("MAIN: recv error (2)", ierr);
  }
  int ierr = MPI_Waitall(nproc, rrqst.data(), rstat.data());
  if (ierr != MPI_SUCCESS) parallel_abort("MAIN: mpi_waitall rrqst tag=601", ierr);
  ierr = MPI_Waitall(nproc, srqst.data(), sstat.data());
  if (ierr != MPI_SUCCESS) parallel_abort("MAIN: mpi_waitall srqst tag=601", ierr);
}

/// Discharge of every structure, the same on all processes.
void structure_discharges() {
  q_block_lcl = 0.0;
  iq_block_lcl = 0;
  for (int i = 1; i <= nhtblocks; ++i) {
    const hydraulic_structure& s = structures(i);
    const llist_type& up = ipgl(s.upnode);
    if (up.rank != myrank || up.id > np) continue;
    const llist_type& dn = ipgl(s.downnode);
    if (dn.rank == myrank) {
      block_refnd2_eta(i) = eta2(dn.id);
    } else if (block_refnd2_eta(i) < static_cast<double>(-999999.0f)) {
      talvex_msgp::abort_with("MAIN: htexchange not rite:", i, s.upnode, s.downnode, dn.rank);
    }
    calc_struc_flow(i, eta2(up.id), block_refnd2_eta(i), q_block_lcl(i));
    iq_block_lcl(i) += 1;
  }
  talvex_msgp::check_mpi(MPI_Allreduce(q_block_lcl.data(), q_block.data(), nhtblocks,
                                       talvex_msgp::rtype, MPI_SUM, comm),
                         "MAIN: allreduce q_block");
  talvex_msgp::check_mpi(MPI_Allreduce(iq_block_lcl.data(), iq_block.data(), nhtblocks,
                                       talvex_msgp::itype, MPI_SUM, comm),
                         "MAIN: allreduce iq_block");
  for (int i = 1; i <= nhtblocks; ++i) {
    if (iq_block(i) < 1) talvex_msgp::abort_with("MAIN: q_block left out:", i, iq_block(i));
    q_block(i) /= iq_block(i);
  }
}

/// Block elements and sides of the open structures, and the wet
/// cross-sections of their faces.
void mark_blocks(int it) {
  // A face may cross several subdomains, so its area is summed exactly, to
  // be the same on any decomposition.
  std::vector<talvex_msgp::ExactSum>& face_area = step_workspace().hydraulic.face_area;
  FArray2<double>& face_area_gb = step_workspace().hydraulic.face_area_gb;
  isblock_el = 0;
  for (int e = 1; e <= nea; ++e) {
    int m = nhtblocks + 1;
    for (int j = 1; j <= i34(e); ++j) m = std::min(m, isblock_nd(1, elnode(j, e)));
    if (m >= 1 && m <= nhtblocks && structures(m).enabled == 1) isblock_el(e) = m;
  }

  if (!face_area_gb.allocated() || face_area_gb.size(2) != nhtblocks) {
    face_area.assign(static_cast<std::size_t>(2 * nhtblocks), talvex_msgp::ExactSum());
    face_area_gb.allocate(2, nhtblocks);
  }
  isblock_sd = 0.0;
  for (auto& a : face_area) a.clear();
  for (int s = 1; s <= nsa; ++s) {
    const int a = isidenode(1, s), b = isidenode(2, s);
    const int m = std::min(isblock_nd(1, a), isblock_nd(1, b));
    if (m < 1 || structures(m).enabled != 1 || isblock_nd(1, a) != isblock_nd(1, b)) continue;
    isblock_sd(1, s) = m;
    const int f = isblock_nd(2, a);
    if (f == isblock_nd(2, b)) {
      isblock_sd(2, s) = f;
      if (s <= ns && owns_side(s))
        face_area[static_cast<std::size_t>(2 * (m - 1) + f - 1)].add(
            std::max(h0, (eta2(a) + eta2(b)) * static_cast<double>(0.5f) + dps(s)) * distj(s));
    } else {
      isblock_sd(2, s) = -1;  // crosses the block
    }
  }
  talvex_msgp::exact_reduce(face_area.data(), 2 * nhtblocks, face_area_gb.data(), true,
                            "MAIN: allreduce face_area");

  vnth_block = -99.0;
  for (int i = 1; i <= nhtblocks; ++i) {
    if (structures(i).enabled != 1) continue;
    for (int f = 1; f <= 2; ++f) {
      if (face_area_gb(f, i) <= 0)
        talvex_msgp::abort_with("MAIN: Block areas<=0:", i, f, face_area_gb(f, i), it);
      vnth_block(f, i) = q_block(i) / face_area_gb(f, i);
    }
  }
}

}  // namespace

void step_hydraulic_flows(int it) {
  read_struct_ts(time_stamp);
  exchange_reference_elevations();
  structure_discharges();
  mark_blocks(it);
}

}  // namespace talvex
