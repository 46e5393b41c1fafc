//===-- Hydro/bktrk_subs/inter_btrack.cpp - trajectories across subdomains -*- C++ -*-===//
/// \file
/// \brief Completes the trajectories that left their process's elements: in
/// passes, each record goes to the owner of the element where it stopped,
/// which continues it with btrack; records that leave again go on in the
/// next pass until no process holds one.  A record whose midpoint half step
/// was finished away from the process that cut it goes back to that process
/// (its keeper, any rank) once no pass is pending, and the keeper makes the
/// full step from the sub-step's start; what leaves again goes on in the
/// passes.  Then every completed record goes back to the process that
/// started it.
///
/// The passes are collective (one all-reduce per pass), so a process
/// without records still takes part until all are done.
#include <algorithm>
#include <new>
#include <vector>

#include "Core/msgp/tables.h"
#include "Core/talvex_msgp.h"
#include "Hydro/bktrk_subs.h"

namespace talvex {

using namespace talvex_glbl;
using namespace talvex_msgp;

namespace {

constexpr int kTagCount = 700;
constexpr int kTagRecords = 701;
constexpr int kTagReturn = 711;
constexpr int kTagKeeper = 712;

// Indexed-block datatype of the records at the given positions.
MPI_Datatype record_type(const std::vector<int>& pos, const char* create, const char* commit) {
  MPI_Datatype t;
  check_mpi(MPI_Type_create_indexed_block(static_cast<int>(pos.size()), 1, pos.data(),
                                          bt_mpitype, &t),
            create);
  check_mpi(MPI_Type_commit(&t), commit);
  return t;
}

// Continues one record on this process; true when it is complete.  A
// record back at the keeper of its midpoint sub-step starts from the
// sub-step's start element.
bool continue_record(bt_type& r) {
  int nnel = r.walk.half == 2 ? r.walk.keeper_elem : iegl(r.elem_gid).id;
  int jlev = r.level;
  int exit_flag = 0;
  btrack(r.start_kind, r.start_gid, r.bnd_flag, r.start_level, r.track_method, r.origin,
         r.frame, r.dt_sub, r.spare, r.time_left, r.time_left_sub, r.vel[0], r.vel[1], r.vel[2],
         nnel, jlev, r.pos[0], r.pos[1], r.pos[2], r.foot_bounds, exit_flag, r.walk);
  r.elem_gid = ielg(nnel);
  r.level = jlev;
  return exit_flag == 0;
}

// Records handed to other ranks: the positions of those bound for each
// rank (in list order) and, after the all-to-all of the counts, how many
// each rank sends here.
struct ByRank {
  std::vector<int> nsend, nrecv;
  std::vector<std::vector<int>> isend;
  int total_recv() const {
    int n = 0;
    for (int c : nrecv) n += c;
    return n;
  }
};

// Sorts the records of `list` by the rank that rank_of gives (-1: stays
// here) and exchanges the counts with every rank.  Collective.
template <class RankOf>
ByRank count_by_rank(const std::vector<bt_type>& list, RankOf&& rank_of, const char* alltoall) {
  ByRank b{std::vector<int>(nproc, 0), std::vector<int>(nproc, 0),
           std::vector<std::vector<int>>(nproc)};
  for (int p = 0; p < static_cast<int>(list.size()); ++p) {
    const int r = rank_of(list[p]);
    if (r < 0) continue;
    ++b.nsend[r];
    b.isend[r].push_back(p);
  }
  check_mpi(MPI_Alltoall(b.nsend.data(), 1, itype, b.nrecv.data(), 1, itype, comm), alltoall);
  return b;
}

// Messages of the MPI calls of one move_by_rank.
struct MoveMessages {
  const char *irecv, *isend, *waitall_recv, *waitall_send;
};

// Sends the records counted in b with `tag` and receives the incoming ones
// into dst (room for b.total_recv()), by ascending sending rank.
void move_by_rank(const std::vector<bt_type>& list, const ByRank& b, bt_type* dst, int tag,
                  const MoveMessages& m) {
  std::vector<MPI_Datatype> stype(nproc, MPI_DATATYPE_NULL);
  std::vector<MPI_Request> sreq(nproc, MPI_REQUEST_NULL), rreq(nproc, MPI_REQUEST_NULL);
  int pos = 0;
  for (int r = 0; r < nproc; ++r) {
    if (b.nrecv[r] <= 0) continue;
    check_mpi(MPI_Irecv(dst + pos, b.nrecv[r], bt_mpitype, r, tag, comm, &rreq[r]), m.irecv);
    pos += b.nrecv[r];
  }
  for (int r = 0; r < nproc; ++r) {
    if (b.nsend[r] <= 0) continue;
    stype[r] = record_type(b.isend[r], "INTER_BTRACK: create btsend_type",
                           "INTER_BTRACK: commit btsend_type");
    check_mpi(MPI_Isend(list.data(), 1, stype[r], r, tag, comm, &sreq[r]), m.isend);
  }
  check_mpi(MPI_Waitall(nproc, rreq.data(), MPI_STATUSES_IGNORE), m.waitall_recv);
  check_mpi(MPI_Waitall(nproc, sreq.data(), MPI_STATUSES_IGNORE), m.waitall_send);
  for (MPI_Datatype& d : stype)
    if (d != MPI_DATATYPE_NULL) MPI_Type_free(&d);
}

// Sends every record of `back` to the keeper of its midpoint sub-step
// (any rank) and returns the records that come back to this process, by
// ascending sending rank.  Collective.
std::vector<bt_type> to_keepers(const std::vector<bt_type>& back) {
  const ByRank b = count_by_rank(
      back,
      [](const bt_type& r) {
        const int k = r.walk.keeper_rank;
        if (k < 0 || k >= nproc) abort_with("INTER_BTRACK: keeper rank wrong:", k);
        return k;
      },
      "INTER_BTRACK: alltoall keeper counts");
  std::vector<bt_type> got;
  allocate_or_abort(got, "INTER_BTRACK: type bt_type allocation failure", b.total_recv());
  move_by_rank(back, b, got.data(), kTagKeeper,
               {"INTER_BTRACK: irecv 712", "INTER_BTRACK: isend 712",
                "INTER_BTRACK: waitall recv 712", "INTER_BTRACK: waitall send 712"});
  return got;
}

}  // namespace

void init_inter_btrack() {
  int nsa_max = 0;
  talvex_msgp::check_mpi(MPI_Allreduce(&nsa, &nsa_max, 1, itype, MPI_MAX, comm), "bktrk_subs: allreduce of the side count");
  mxnbt = static_cast<int>(nsa_max * s1_mxnbt * nvrt);

  // The record's integers, its reals, then the cut walk's integers and
  // reals, and those of its midpoint sub-step.
  bt_type rec{};
  MPI_Aint a0, a1, a2, a3;
  check_mpi(MPI_Get_address(&rec, &a0), "INIT_INTER_BTRACK: mpi_get_address");
  check_mpi(MPI_Get_address(&rec.dt_sub, &a1), "INIT_INTER_BTRACK: mpi_get_address");
  check_mpi(MPI_Get_address(&rec.walk.side, &a2), "INIT_INTER_BTRACK: mpi_get_address");
  check_mpi(MPI_Get_address(&rec.walk.dtb, &a3), "INIT_INTER_BTRACK: mpi_get_address");
  MPI_Aint a4, a5;
  check_mpi(MPI_Get_address(&rec.walk.half, &a4), "INIT_INTER_BTRACK: mpi_get_address");
  check_mpi(MPI_Get_address(&rec.walk.sub_dtb, &a5), "INIT_INTER_BTRACK: mpi_get_address");
  int blocks[6] = {8, 26, 2, 8, 3, 4};
  MPI_Aint disp[6] = {0, a1 - a0, a2 - a0, a3 - a0, a4 - a0, a5 - a0};
  MPI_Datatype types[6] = {itype, rtype, itype, rtype, itype, rtype};
  MPI_Datatype t;
  check_mpi(MPI_Type_create_struct(6, blocks, disp, types, &t), "INIT_INTER_BTRACK: type_create");
  // Stretch the extent to the whole record so arrays are addressed by index.
  check_mpi(MPI_Type_create_resized(t, 0, sizeof(bt_type), &bt_mpitype),
            "INIT_INTER_BTRACK: type_create");
  MPI_Type_free(&t);
  check_mpi(MPI_Type_commit(&bt_mpitype), "INIT_INTER_BTRACK: type_commit");
}

void inter_btrack(int /*ignored*/, int nbtrk, bt_type* btlist) {
  // The record lists grow as the passes need: a process may complete or
  // forward more records than any process started with.  The scale
  // s2_mxnbt only sets the first reservation.
  int nmax = 0;
  talvex_msgp::check_mpi(MPI_Allreduce(&nbtrk, &nmax, 1, itype, MPI_MAX, comm), "bktrk_subs: allreduce of the path count");
  const std::size_t mxbt = static_cast<std::size_t>(std::max(0.0, nmax * s2_mxnbt));

  // backq: records whose midpoint half step was finished here and whose
  // full step waits for the keeper of the sub-step's start.
  std::vector<bt_type> sendq, recvq, nextq, btdone, backq;
  try {
    sendq.reserve(nbtrk);
    for (int i = 0; i < nbtrk; ++i) (btlist[i].walk.half == 2 ? backq : sendq).push_back(btlist[i]);
    nextq.reserve(mxbt);
    btdone.reserve(mxbt);
  } catch (const std::bad_alloc&) {
    parallel_abort("INTER_BTRACK: type bt_type allocation failure");
  }
  int nsend_total = static_cast<int>(sendq.size());
  // A continued record is complete, goes to the owner of its element in the
  // next pass, or goes back to its keeper.  No list can hold more records
  // than all processes handed over (at most nproc * nmax): more means a
  // record was doubled.
  const std::size_t most = static_cast<std::size_t>(nproc) * static_cast<std::size_t>(nmax);
  auto keep = [&](std::vector<bt_type>& list, const bt_type& r, const char* overflow) {
    if (list.size() >= most) parallel_abort(overflow);
    try {
      list.push_back(r);
    } catch (const std::bad_alloc&) {
      parallel_abort("INTER_BTRACK: type bt_type allocation failure");
    }
  };
  auto route = [&](bt_type& r) {
    if (continue_record(r))
      keep(btdone, r, "bktrk_subs: overflow (4)");
    else
      keep(r.walk.half == 2 ? backq : nextq, r, "bktrk_subs: overflow (5)");
  };

  std::vector<int> nbtsend, nbtrecv;
  std::vector<std::vector<int>> ibtsend, ibtrecv;
  std::vector<MPI_Datatype> btsend_type, btrecv_type;
  std::vector<MPI_Request> btsend_rqst, btrecv_rqst;
  try {
    nbtsend.resize(nnbr);
    nbtrecv.resize(nnbr);
    ibtsend.resize(nnbr);
    ibtrecv.resize(nnbr);
    btsend_type.resize(nnbr);
    btrecv_type.resize(nnbr);
    btsend_rqst.resize(nnbr);
    btrecv_rqst.resize(nnbr);
  } catch (const std::bad_alloc&) {
    parallel_abort("INTER_BTRACK: comm data allocation failure");
  }

  for (;;) {
    // Destinations of the queued records.
    std::fill(nbtsend.begin(), nbtsend.end(), 0);
    for (auto& l : ibtsend) l.clear();
    for (int p = 0; p < nsend_total; ++p) {
      const int owner = iegrpv(sendq[p].elem_gid);
      const int inbr = ranknbr(owner);
      if (inbr == 0) abort_with("INTER_BTRACK: bt to non-neighbor!", owner);
      ++nbtsend[inbr - 1];
      ibtsend[inbr - 1].push_back(p);
    }
    for (int i = 0; i < nnbr; ++i)
      if (nbtsend[i] > 0)
        btsend_type[i] = record_type(ibtsend[i], "INTER_BTRACK: create btsend_type",
                                     "INTER_BTRACK: commit btsend_type");

    // Counts to and from every neighbour.
    for (int i = 0; i < nnbr; ++i)
      check_mpi(MPI_Irecv(&nbtrecv[i], 1, itype, nbrrank(i + 1), kTagCount, comm,
                          &btrecv_rqst[i]),
                "INTER_BTRACK: irecv 700");
    for (int i = 0; i < nnbr; ++i)
      check_mpi(MPI_Isend(&nbtsend[i], 1, itype, nbrrank(i + 1), kTagCount, comm,
                          &btsend_rqst[i]),
                "INTER_BTRACK: isend 700");
    check_mpi(MPI_Waitall(nnbr, btrecv_rqst.data(), MPI_STATUSES_IGNORE),
              "INTER_BTRACK: waitall recv 700");
    check_mpi(MPI_Waitall(nnbr, btsend_rqst.data(), MPI_STATUSES_IGNORE),
              "INTER_BTRACK: waitall send 700");

    // Receive positions, consecutive over the neighbours in order.
    std::vector<int> first(nnbr, 0);
    int pos = 0;
    for (int i = 0; i < nnbr; ++i) {
      ibtrecv[i].clear();
      if (nbtrecv[i] <= 0) continue;
      first[i] = pos;
      for (int k = 0; k < nbtrecv[i]; ++k) ibtrecv[i].push_back(pos++);
      btrecv_type[i] = record_type(ibtrecv[i], "INTER_BTRACK: create btrecv_type",
                                   "INTER_BTRACK: commit btrecv_type");
    }
    if (static_cast<int>(recvq.size()) < pos)
      talvex_msgp::allocate_or_abort(recvq, "INTER_BTRACK: type bt_type allocation failure", pos);

    // Records.
    for (int i = 0; i < nnbr; ++i) {
      btsend_rqst[i] = MPI_REQUEST_NULL;
      if (nbtsend[i] > 0)
        check_mpi(MPI_Isend(sendq.data(), 1, btsend_type[i], nbrrank(i + 1), kTagRecords, comm,
                            &btsend_rqst[i]),
                  "INTER_BTRACK: isend 701");
    }
    int nsenders = 0;
    for (int i = 0; i < nnbr; ++i) {
      btrecv_rqst[i] = MPI_REQUEST_NULL;
      if (nbtrecv[i] > 0) {
        ++nsenders;
        check_mpi(MPI_Irecv(recvq.data(), 1, btrecv_type[i], nbrrank(i + 1), kTagRecords, comm,
                            &btrecv_rqst[i]),
                  "INTER_BTRACK: irecv 701");
      }
    }

    // Continue each neighbour's records as they arrive.
    nextq.clear();
    std::vector<int> idx(std::max(nnbr, 1));
    while (nsenders > 0) {
      int ndone = 0;
      check_mpi(MPI_Waitsome(nnbr, btrecv_rqst.data(), &ndone, idx.data(), MPI_STATUSES_IGNORE),
                "INTER_BTRACK: waitsome recv 701");
      for (int q = 0; q < ndone; ++q) {
        const int i = idx[q];
        for (int k = 0; k < nbtrecv[i]; ++k) {
          route(recvq[first[i] + k]);
        }
        --nsenders;
      }
    }
    // 0: records for the next pass; 1: only records for their keepers;
    // 2: none.
    const int state = !nextq.empty() ? 0 : !backq.empty() ? 1 : 2;

    check_mpi(MPI_Waitall(nnbr, btsend_rqst.data(), MPI_STATUSES_IGNORE),
              "INTER_BTRACK: waitall send 701");
    for (int i = 0; i < nnbr; ++i) {
      if (nbtsend[i] > 0) check_mpi(MPI_Type_free(&btsend_type[i]), "INTER_BTRACK: free btsend_type");
      if (nbtrecv[i] > 0) check_mpi(MPI_Type_free(&btrecv_type[i]), "INTER_BTRACK: free btrecv_type");
    }

    int least = 0;
    check_mpi(MPI_Allreduce(&state, &least, 1, itype, MPI_MIN, comm),
              "bktrk_subs: allreduce of the hand-over end");
    if (least == 2) break;
    if (least == 1) {
      // No pass is pending anywhere: the keepers make the full steps, and
      // what leaves again goes on in the passes.
      std::vector<bt_type> back;
      back.swap(backq);
      std::vector<bt_type> mine = to_keepers(back);
      for (bt_type& r : mine) route(r);
    }
    sendq.swap(nextq);
    nextq.clear();
    nsend_total = static_cast<int>(sendq.size());
  }
  sendq.clear();
  recvq.clear();
  nextq.clear();

  // Return the completed records to their origins.
  const ByRank b = count_by_rank(
      btdone, [](const bt_type& r) { return r.rank == myrank ? -1 : r.rank; },
      "INTER_BTRACK: alltoall nbtsend");
  int nret = b.total_recv();
  if (nret > mxnbt) parallel_abort("INTER_BTRACK: overflow (6)");
  // btlist holds the nbtrk records handed over: more coming back is a fault.
  if (nret > nbtrk) parallel_abort("bktrk_subs: mismatch (1)");
  move_by_rank(btdone, b, btlist, kTagReturn,
               {"INTER_BTRACK: irecv 711", "INTER_BTRACK: isend 711",
                "INTER_BTRACK: waitall recv 711", "INTER_BTRACK: waitall send 711"});

  for (const bt_type& r : btdone) {
    if (r.rank != myrank) continue;
    if (nret >= mxnbt) parallel_abort("INTER_BTRACK: overflow (7)");
    if (nret >= nbtrk) parallel_abort("bktrk_subs: mismatch (1)");
    btlist[nret++] = r;
  }
  if (nret != nbtrk) parallel_abort("bktrk_subs: mismatch (1)");
}

}  // namespace talvex
