//===-- Core/msgp/tables.cpp - neighbour tables and shared-item owners -*- C++ -*-===//
/// \file
/// \brief Builds the neighbour sets and the agreed send and receive lists.
///
/// Four phases run in a fixed order on every process: element neighbours
/// (handshake tags 10/11), nodes (20/21) and sides (30/31) over one shared
/// neighbour set, and two-tier element neighbours (15/16).  Every handshake
/// posts all its receives, then all its sends, then waits for the receives
/// and then for the sends, so it completes whatever the order in which the
/// processes arrive.  A receive list is built locally from the ownership
/// rule; the matching send list is what the neighbour says it receives,
/// translated back to local numbers and checked to be owned here.
#include "Core/msgp/tables.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"

namespace talvex_msgp {

namespace g = talvex_glbl;
using talvex::Range;

namespace {

/// Allocates a table once; an allocation that fails or meets an array that
/// already exists ends the run with the table's name.
template <class A, class... E>
void alloc(A& a, const std::string& name, E... ext) {
  const std::string message = "msgp_tables: " + name + " allocation failure";
  if (a.allocated()) parallel_abort(message);
  allocate_or_abort(a, message, ext...);
}

/// Request and status work arrays of the handshakes, one entry per neighbour.
struct Requests {
  std::vector<MPI_Request> rrqst, srqst;
  std::vector<MPI_Status> rstat, sstat;

  /// (Re)makes them for n neighbours; `suffix` is " (2)" in the node and
  /// side phases, as their messages say.
  void make(int n, const char* suffix) {
    free();
    allocate_or_abort(rrqst, std::string("msgp_tables: rrqst allocation failure") + suffix, n);
    allocate_or_abort(rstat, std::string("msgp_tables: rstat allocation failure") + suffix, n);
    allocate_or_abort(srqst, std::string("msgp_tables: srqst allocation failure") + suffix, n);
    allocate_or_abort(sstat, std::string("msgp_tables: sstat allocation failure") + suffix, n);
  }
  void free() {
    rrqst.clear(), srqst.clear(), rstat.clear(), sstat.clear();
    rrqst.shrink_to_fit(), srqst.shrink_to_fit(), rstat.shrink_to_fit(), sstat.shrink_to_fit();
  }
};

/// One message of a handshake: `count` 4-byte integers at `buf`.
struct Msg {
  int* buf;
  int count;
};

/// Column i (1-based) of a (ld, n) list, as a raw pointer: a list whose
/// leading extent is 0 has no storage, and a zero-length message needs none.
int* column(FArray2<int>& a, int i) {
  return a.data() ? a.data() + static_cast<long>(i - 1) * a.size(1) : nullptr;
}

/// Receives recv[i] from and sends send[i] to neighbour i+1 of `rank`, all
/// receives posted first.  With skip_zero a zero-length message is neither
/// sent nor received and its request is null.
void handshake(int tag, int n, const FArray1<int>& rank, const std::vector<Msg>& recv,
               const std::vector<Msg>& send, bool skip_zero, Requests& rq) {
  const std::string t = std::to_string(tag);
  for (int i = 1; i <= n; ++i) {
    const Msg& m = recv[i - 1];
    if (skip_zero && m.count == 0) {
      rq.rrqst[i - 1] = MPI_REQUEST_NULL;
      continue;
    }
    check_mpi(MPI_Irecv(m.buf, m.count, itype, rank(i), tag, comm, &rq.rrqst[i - 1]),
              "msgp_tables: mpi_irecv tag=" + t);
  }
  for (int i = 1; i <= n; ++i) {
    const Msg& m = send[i - 1];
    if (skip_zero && m.count == 0) {
      rq.srqst[i - 1] = MPI_REQUEST_NULL;
      continue;
    }
    check_mpi(MPI_Isend(m.buf, m.count, itype, rank(i), tag, comm, &rq.srqst[i - 1]),
              "msgp_tables: mpi_isend tag=" + t);
  }
  check_mpi(MPI_Waitall(n, rq.rrqst.data(), rq.rstat.data()),
            "msgp_tables: mpi_waitall rrqst tag=" + t);
  check_mpi(MPI_Waitall(n, rq.srqst.data(), rq.sstat.data()),
            "msgp_tables: mpi_waitall srqst tag=" + t);
}

/// Count handshake: from neighbour i its send count into sendcnt(i), to it
/// our receive count recvcnt(i).
void count_handshake(int tag, int n, const FArray1<int>& rank, FArray1<int>& sendcnt,
                     FArray1<int>& recvcnt, Requests& rq) {
  std::vector<Msg> recv, send;
  for (int i = 1; i <= n; ++i) {
    recv.push_back({&sendcnt(i), 1});
    send.push_back({&recvcnt(i), 1});
  }
  handshake(tag, n, rank, recv, send, false, rq);
}

/// List handshake: the global numbers neighbour i receives from us arrive
/// into column i of gsend; ours go from column i of grecv.
void list_handshake(int tag, int n, const FArray1<int>& rank, FArray2<int>& gsend,
                    const FArray1<int>& sendcnt, FArray2<int>& grecv,
                    const FArray1<int>& recvcnt, bool skip_zero, Requests& rq) {
  std::vector<Msg> recv, send;
  for (int i = 1; i <= n; ++i) {
    recv.push_back({column(gsend, i), sendcnt(i)});
    send.push_back({column(grecv, i), recvcnt(i)});
  }
  handshake(tag, n, rank, recv, send, skip_zero, rq);
}

/// Turns a flag per rank into a neighbour set: count, ranks ascending, and
/// the index of every rank (0 for none).
void make_set(const std::vector<int>& flag, int& n, FArray1<int>& nbrrank_,
              const std::string& rank_name, FArray1<int>& ranknbr_,
              const std::string& index_name) {
  n = static_cast<int>(std::count_if(flag.begin(), flag.end(), [](int f) { return f != 0; }));
  alloc(nbrrank_, rank_name, n);
  alloc(ranknbr_, index_name, Range{0, nproc - 1});
  int i = 0;
  for (int r = 0; r < nproc; ++r) {
    if (flag[r] == 0) continue;
    ++i;
    nbrrank_(i) = r;
    ranknbr_(r) = i;
  }
}

std::vector<int> flags() {
  std::vector<int> f;
  allocate_or_abort(f, "msgp_tables: nbr allocation failure", nproc);
  return f;
}

int max_count(const FArray1<int>& c) {
  int m = 0;
  for (std::size_t i = 0; i < c.size(); ++i) m = std::max(m, c.data()[i]);
  return m;
}

/// The owner of a ghost node or side: the lowest rank behind the head of its
/// list; nproc when the list names no valid rank.  An empty list (nothing
/// behind the head) is reported by the caller.
int lowest_rank_behind(const g::llist_type& head) {
  int owner = nproc;
  for (const g::llist_type* e = head.next; e; e = e->next)
    if (e->rank >= 0 && e->rank < owner) owner = e->rank;
  return owner;
}

/// Names of one of the node and side phases; both follow the same steps.
struct ItemPhase {
  int nres, naug;                      // resident and augmented counts
  const FArray1<int>* lg;              // local-to-global map
  FArray1<g::llist_type>* gl;          // global-to-local lists
  FArray1<int>* nrecv;                 // counts and lists of the phase
  int* mnrecv;
  FArray2<int>* irecv;
  FArray1<int>* nsend;
  int* mnsend;
  FArray2<int>* isend;
  int tag_count, tag_list;
  const char *nrecv_name, *irecv_name, *igrecv_name, *nsend_name, *isend_name, *igsend_name;
  const char* err_empty;         // "comm_table: error1 in ipgl: "
  const char* err_no_rank;       // ghost list names no rank
  const char* err_ghost_owner;   // ghost's owner not a neighbour
  const char* err_res_owner;     // resident's owner not a neighbour (count)
  const char* err_res_owner2;    // the same in the second sweep
  const char* err_not_resident;  // send item not held here
  const char* err_is_ghost;      // send item is a ghost here
};

/// Owner's neighbour index of local item ip, or 0 when it is owned here.
int item_source(const ItemPhase& ph, int ip, bool second_sweep) {
  const int gnum = (*ph.lg)(ip);
  const g::llist_type& head = (*ph.gl)(gnum);
  if (ip > ph.nres) {
    if (head.next == nullptr) abort_with(ph.err_empty, myrank, ip, gnum);
    const int owner = lowest_rank_behind(head);
    if (owner >= nproc) parallel_abort(ph.err_no_rank);
    const int i = ranknbr_p(owner);
    if (i == 0) parallel_abort(ph.err_ghost_owner);
    return i;
  }
  if (head.next == nullptr || head.next->rank >= myrank) return 0;
  const int owner = head.next->rank;
  const int i = owner >= 0 ? ranknbr_p(owner) : 0;
  if (i == 0) parallel_abort(second_sweep ? ph.err_res_owner2 : ph.err_res_owner);
  return i;
}

void item_phase(const ItemPhase& ph, Requests& rq) {
  alloc(*ph.nrecv, ph.nrecv_name, nnbr_p);
  *ph.nrecv = 0;
  // Ghosts first, then residents, each in ascending local number.
  auto sweep = [&](auto&& visit, bool second) {
    for (int ip = ph.nres + 1; ip <= ph.naug; ++ip) visit(ip, item_source(ph, ip, second));
    for (int ip = 1; ip <= ph.nres; ++ip) visit(ip, item_source(ph, ip, second));
  };
  sweep([&](int, int i) { if (i) ++(*ph.nrecv)(i); }, false);
  *ph.mnrecv = max_count(*ph.nrecv);
  FArray2<int> igrecv;
  alloc(*ph.irecv, ph.irecv_name, *ph.mnrecv, nnbr_p);
  alloc(igrecv, ph.igrecv_name, *ph.mnrecv, nnbr_p);
  std::vector<int> fill(static_cast<std::size_t>(nnbr_p) + 1, 0);
  sweep([&](int ip, int i) {
    if (!i) return;
    const int j = ++fill[i];
    (*ph.irecv)(j, i) = ip;
    igrecv(j, i) = (*ph.lg)(ip);
  }, true);

  alloc(*ph.nsend, ph.nsend_name, nnbr_p);
  count_handshake(ph.tag_count, nnbr_p, nbrrank_p, *ph.nsend, *ph.nrecv, rq);
  *ph.mnsend = max_count(*ph.nsend);
  FArray2<int> igsend;
  alloc(*ph.isend, ph.isend_name, *ph.mnsend, nnbr_p);
  alloc(igsend, ph.igsend_name, *ph.mnsend, nnbr_p);
  list_handshake(ph.tag_list, nnbr_p, nbrrank_p, igsend, *ph.nsend, igrecv, *ph.nrecv, true, rq);

  const int nglobal = static_cast<int>(ph.gl->size());
  for (int i = 1; i <= nnbr_p; ++i) {
    for (int j = 1; j <= (*ph.nsend)(i); ++j) {
      const int gnum = igsend(j, i);
      if (gnum < 1 || gnum > nglobal || (*ph.gl)(gnum).rank != myrank)
        parallel_abort(ph.err_not_resident);
      const int id = (*ph.gl)(gnum).id;
      if (id > ph.nres) parallel_abort(ph.err_is_ghost);
      (*ph.isend)(j, i) = id;
    }
  }
}

}  // namespace

void msgp_tables() {
  if (nproc == 1) return;
  using g::ielg;
  using g::iegrpv;
  const int ne = g::ne, nea = g::nea, nea2 = g::nea2;
  Requests rq;

  // ---- Phase 1: element neighbours, the owners of the first-tier ghosts.
  {
    std::vector<int> nbr = flags();
    for (int ie = ne + 1; ie <= nea; ++ie) nbr[iegrpv(ielg(ie))] = 1;
    make_set(nbr, nnbr, nbrrank, "nbrrank", ranknbr, "ranknbr");
  }
  alloc(nerecv, "nerecv", nnbr);
  nerecv = 0;
  for (int ie = ne + 1; ie <= nea; ++ie) ++nerecv(ranknbr(iegrpv(ielg(ie))));
  mnerecv = max_count(nerecv);
  {
    FArray2<int> iegrecv, iegsend;
    alloc(ierecv, "ierecv", mnerecv, nnbr);
    alloc(iegrecv, "iegrecv", mnerecv, nnbr);
    std::vector<int> fill(static_cast<std::size_t>(nnbr) + 1, 0);
    for (int ie = ne + 1; ie <= nea; ++ie) {
      const int i = ranknbr(iegrpv(ielg(ie)));
      const int j = ++fill[i];
      ierecv(j, i) = ie;
      iegrecv(j, i) = ielg(ie);
    }
    rq.make(nnbr, "");
    alloc(nesend, "nesend", nnbr);
    count_handshake(10, nnbr, nbrrank, nesend, nerecv, rq);
    mnesend = max_count(nesend);
    alloc(iesend, "iesend", mnesend, nnbr);
    alloc(iegsend, "iegsend", mnesend, nnbr);
    list_handshake(11, nnbr, nbrrank, iegsend, nesend, iegrecv, nerecv, false, rq);
    for (int i = 1; i <= nnbr; ++i) {
      for (int j = 1; j <= nesend(i); ++j) {
        const int gnum = iegsend(j, i);
        if (gnum < 1 || gnum > g::ne_global || g::iegl(gnum).rank != myrank)
          parallel_abort("send element not resident!");
        iesend(j, i) = g::iegl(gnum).id;
      }
    }
  }

  // ---- Phase 2: the node and side neighbour set reaches every element of
  // the balls of the ghost elements' nodes, so that the owner of every
  // ghost node and side is in it.
  {
    std::vector<int> nbr_p = flags();
    for (int ie = ne + 1; ie <= nea; ++ie) {
      nbr_p[iegrpv(ielg(ie))] = 1;
      for (int k = 1; k <= g::i34(ie); ++k) {
        const int ip = g::elnode(k, ie);
        for (int m = 1; m <= g::nne(ip); ++m) {
          const int e = g::indel(m, ip);
          if (e == 0) parallel_abort("msgp_tables: bomb (6)");
          const int r = iegrpv(e > 0 ? ielg(e) : -e);
          if (r != myrank) nbr_p[r] = 1;
        }
      }
    }
    make_set(nbr_p, nnbr_p, nbrrank_p, "nbrrank_p", ranknbr_p, "ranknbr_p");
  }
  rq.make(nnbr_p, " (2)");
  item_phase(ItemPhase{g::np, g::npa, &g::iplg, &g::ipgl, &nprecv, &mnprecv, &iprecv, &npsend,
                       &mnpsend, &ipsend, 20, 21, "nprecv", "iprecv", "ipgrecv", "npsend",
                       "ipsend", "ipgsend", "comm_table: error1 in ipgl: ",
                       "Failed to find a rank", "Failed to find a process",
                       "Failed to find a process (2)", "Failed to find a process (3)",
                       "send node not resident!", "send node is ghost!"},
             rq);

  // ---- Phase 3: sides, over the same neighbour set and requests.
  item_phase(ItemPhase{g::ns, g::nsa, &g::islg, &g::isgl, &nsrecv, &mnsrecv, &isrecv, &nssend,
                       &mnssend, &issend, 30, 31, "nsrecv", "isrecv", "isgrecv", "nssend",
                       "issend", "isgsend", "comm_table: error1 in isgl: ",
                       "Failed to find a rank for side", "Failed to find a processor for side (2)",
                       "Failed to find a process (4)", "Failed to find a process (5)",
                       "Send side not resident", "Send side is ghost"},
             rq);

  // ---- Phase 4: two-tier element neighbours.
  {
    std::vector<int> nbr = flags();
    bool any = false;
    for (int ie = ne + 1; ie <= nea2; ++ie) {
      const int r = iegrpv(g::ielg2(ie));
      if (r == myrank) parallel_abort("msgp_tables: bomb(1)");
      nbr[r] = 1;
      any = true;
    }
    // No ghost element at all is right for a subdomain that is a whole
    // disconnected block of the grid: it exchanges nothing.  It is a fault
    // only when the lists say another process shares one of our nodes, for
    // that process then expects messages that no table here would post.
    if (!any) {
      for (int ip = 1; ip <= g::np; ++ip)
        if (g::ipgl(g::iplg(ip)).next != nullptr) parallel_abort("msgp_tables: nnbr_2t=0");
    }
    make_set(nbr, nnbr_2t, nbrrank_2t, "nbrrank_2t", ranknbr_2t, "ranknbr_2t");
  }
  alloc(nerecv_2t, "nerecv_2t", nnbr_2t);
  nerecv_2t = 0;
  for (int ie = ne + 1; ie <= nea2; ++ie) ++nerecv_2t(ranknbr_2t(iegrpv(g::ielg2(ie))));
  for (int i = 1; i <= nnbr_2t; ++i)
    if (nerecv_2t(i) == 0) parallel_abort("msgp_tables: 0  recv");
  mnerecv_2t = max_count(nerecv_2t);
  {
    FArray2<int> iegrecv_2t, iegsend_2t;
    alloc(ierecv_2t, "ierecv_2t", mnerecv_2t, nnbr_2t);
    alloc(iegrecv_2t, "iegrecv_2t", mnerecv_2t, nnbr_2t);
    std::vector<int> fill(static_cast<std::size_t>(nnbr_2t) + 1, 0);
    for (int ie = ne + 1; ie <= nea2; ++ie) {
      const int i = ranknbr_2t(iegrpv(g::ielg2(ie)));
      const int j = ++fill[i];
      ierecv_2t(j, i) = ie;
      iegrecv_2t(j, i) = g::ielg2(ie);
    }
    rq.make(nnbr_2t, "");
    alloc(nesend_2t, "nesend_2t", nnbr_2t);
    count_handshake(15, nnbr_2t, nbrrank_2t, nesend_2t, nerecv_2t, rq);
    for (int i = 1; i <= nnbr_2t; ++i)
      if (nesend_2t(i) < 1) parallel_abort("msgp_tables: 0 send");
    mnesend_2t = max_count(nesend_2t);
    alloc(iesend_2t, "iesend_2t", mnesend_2t, nnbr_2t);
    alloc(iegsend_2t, "iegsend_2t", mnesend_2t, nnbr_2t);
    list_handshake(16, nnbr_2t, nbrrank_2t, iegsend_2t, nesend_2t, iegrecv_2t, nerecv_2t, false,
                   rq);
    for (int i = 1; i <= nnbr_2t; ++i) {
      for (int j = 1; j <= nesend_2t(i); ++j) {
        const int gnum = iegsend_2t(j, i);
        if (gnum < 1 || gnum > g::ne_global || g::iegl2(1, gnum) != myrank)
          parallel_abort("send 2-element not resident!");
        iesend_2t(j, i) = g::iegl2(2, gnum);
      }
    }
  }
  rq.free();
}

void msgp_release_tables() {
  for (FArray1<int>* a : {&nbrrank, &ranknbr, &nerecv, &nesend, &nbrrank_p, &ranknbr_p, &nprecv,
                          &npsend, &nsrecv, &nssend, &nbrrank_2t, &ranknbr_2t, &nerecv_2t,
                          &nesend_2t})
    a->deallocate();
  for (FArray2<int>* a : {&ierecv, &iesend, &iprecv, &ipsend, &isrecv, &issend, &ierecv_2t,
                          &iesend_2t})
    a->deallocate();
  for (int* n : {&nnbr, &mnerecv, &mnesend, &nnbr_p, &mnprecv, &mnpsend, &mnsrecv, &mnssend,
                 &nnbr_2t, &mnerecv_2t, &mnesend_2t})
    *n = 0;
}

}  // namespace talvex_msgp
