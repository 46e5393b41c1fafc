//===-- Core/msgp/exchange.cpp - ghost-exchange datatypes and family -*- C++ -*-===//
/// \file
/// \brief msgp_init and the one exchange engine behind every exchange_ kind.
///
/// For each kind the table below gives its neighbour set, base type, values
/// per item and tag.  msgp_init makes, per kind, a contiguous type of the B
/// values of one item and, per neighbour and direction, an indexed block of
/// that item type at the listed items (displacements in items, never in
/// values, so they stay within 4 bytes on any grid whose local numbers do).
/// An exchange posts every receive, then every send, then waits for the
/// receives and the sends; node and side kinds skip a neighbour with nothing
/// to move in one direction.
#include "Core/msgp/exchange.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <string_view>

#include "Core/talvex_glbl.h"

namespace talvex_msgp {

namespace {

struct Kind {
  const char* name;       // kind name, as in "p3d_tr"
  const char* send_name;  // prefix of the send arrays, as in "p3d_tr_send"
  const char* recv_name;  // prefix of the receive arrays
  nbr_set set;
  bool is_int;
  int factor;    // values per item: factor x nvrt (levels) x ntracers (tracers)
  bool levels, tracers;
  int tag;
  bool tracer_return;  // built and exchanged only when ntracers > 0
  std::vector<MPI_Datatype>* send_type;
  std::vector<MPI_Datatype>* recv_type;
  std::vector<MPI_Request>* send_rqst;
  std::vector<MPI_Request>* recv_rqst;
  std::vector<MPI_Status>* send_stat;
  std::vector<MPI_Status>* recv_stat;
  // Fixed by msgp_init.
  int block = 0;
  bool built = false;
  std::string routine, irecv_msg, isend_msg, waitr_msg, waits_msg;
};

Kind kinds[nxkind] = {
#define TALVEX_X(k, s, r, set_, isint, fac, lev, trc, tag_, trret)                          \
  {#k, #s, #r, nbr_set::set_, isint != 0, fac, lev != 0, trc != 0, tag_, trret != 0,       \
   &s##_type, &r##_type, &s##_rqst, &r##_rqst, &s##_stat, &r##_stat},
    TALVEX_EXCHANGE_KINDS(TALVEX_X)
#undef TALVEX_X
};

/// The neighbour set and lists of one kind.
struct Lists {
  int n;
  const FArray1<int>* rank;
  const FArray1<int>* scnt;
  const FArray2<int>* slist;
  const FArray1<int>* rcnt;
  const FArray2<int>* rlist;
  int nitems;      // largest local number the lists may hold
  bool skip_zero;  // node and side kinds move nothing for a zero count
};

Lists lists(nbr_set s) {
  namespace g = talvex_glbl;
  switch (s) {
    case nbr_set::elements:
      return {nnbr, &nbrrank, &nesend, &iesend, &nerecv, &ierecv, g::nea, false};
    case nbr_set::two_tier:
      return {nnbr_2t, &nbrrank_2t, &nesend_2t, &iesend_2t, &nerecv_2t, &ierecv_2t, g::nea2,
              false};
    case nbr_set::nodes:
      return {nnbr_p, &nbrrank_p, &npsend, &ipsend, &nprecv, &iprecv, g::npa, true};
    case nbr_set::sides:
      break;
  }
  return {nnbr_p, &nbrrank_p, &nssend, &issend, &nsrecv, &isrecv, g::nsa, true};
}

/// Moves one exchange: a receive and a send a neighbour, each through that
/// neighbour's datatype over `data`, then waits for them all.  A node or
/// side neighbour with nothing to move gets no message.
void post_and_wait(const Lists& L, void* data, const MPI_Datatype* send_type,
                   const MPI_Datatype* recv_type, MPI_Request* send_rqst, MPI_Request* recv_rqst,
                   MPI_Status* send_stat, MPI_Status* recv_stat, int tag, std::string_view irecv_msg,
                   std::string_view isend_msg, std::string_view waitr_msg,
                   std::string_view waits_msg) {
  for (int i = 1; i <= L.n; ++i) {
    MPI_Request& rq = recv_rqst[i - 1];
    rq = MPI_REQUEST_NULL;
    if (L.skip_zero && (*L.rcnt)(i) == 0) continue;
    check_mpi(MPI_Irecv(data, 1, recv_type[i - 1], (*L.rank)(i), tag, comm, &rq), irecv_msg);
  }
  for (int i = 1; i <= L.n; ++i) {
    MPI_Request& rq = send_rqst[i - 1];
    rq = MPI_REQUEST_NULL;
    if (L.skip_zero && (*L.scnt)(i) == 0) continue;
    check_mpi(MPI_Isend(data, 1, send_type[i - 1], (*L.rank)(i), tag, comm, &rq), isend_msg);
  }
  check_mpi(MPI_Waitall(L.n, recv_rqst, recv_stat), waitr_msg);
  check_mpi(MPI_Waitall(L.n, send_rqst, send_stat), waits_msg);
}

/// Builds and commits the datatype of `count` items at list(1..count, i).
void make_type(int count, const FArray2<int>& list, int i, MPI_Datatype item,
               std::vector<int>& dspl, MPI_Datatype& type, const std::string& create_msg,
               const std::string& commit_msg) {
  for (int j = 1; j <= count; ++j) dspl[j - 1] = list(j, i) - 1;
  check_mpi(MPI_Type_create_indexed_block(count, 1, dspl.data(), item, &type), create_msg);
  check_mpi(MPI_Type_commit(&type), commit_msg);
}

}  // namespace

void msgp_init() {
  if (nproc == 1) return;
  namespace g = talvex_glbl;
  const int m = std::max({1, mnesend, mnerecv, mnpsend, mnprecv, mnssend, mnsrecv, mnesend_2t,
                          mnerecv_2t});
  std::vector<int> sdspl, rdspl;
  allocate_or_abort(sdspl, "msgp_init: dspl allocation failure", m);
  allocate_or_abort(rdspl, "msgp_init: dspl allocation failure", m);

  for (Kind& k : kinds) {
    if (k.tracer_return && g::ntracers <= 0) continue;
    const std::string s = k.send_name, r = k.recv_name;
    if (k.built) parallel_abort("msgp_init: " + s + "_rqst allocation failure");
    const Lists L = lists(k.set);
    const std::size_t n = static_cast<std::size_t>(L.n);
    allocate_or_abort(*k.send_rqst, "msgp_init: " + s + "_rqst allocation failure", n);
    allocate_or_abort(*k.send_stat, "msgp_init: " + s + "_stat allocation failure", n);
    allocate_or_abort(*k.recv_rqst, "msgp_init: " + r + "_rqst allocation failure", n);
    allocate_or_abort(*k.recv_stat, "msgp_init: " + r + "_stat allocation failure", n);
    allocate_or_abort(*k.send_type, "msgp_init: " + s + "_type allocation failure", n);
    const std::string recv_type = std::string(k.name) == "p2d_9" ? "p2d_9_drecv_type" : r + "_type";
    allocate_or_abort(*k.recv_type, "msgp_init: " + recv_type + " allocation failure", n);

    const long b = static_cast<long>(k.factor) * (k.levels ? g::nvrt : 1) *
                   (k.tracers ? g::ntracers : 1);
    if (b < 0 || b > INT_MAX)
      abort_with("msgp_init: too many values per item for kind", k.name, b);
    k.block = static_cast<int>(b);
    const bool named_twice = std::string(k.name) == "e3dw" || std::string(k.name) == "p3dw" ||
                             std::string(k.name) == "s3dw";
    // The creation messages of e3dw, p3dw and s3dw carry the kind name twice.
    const std::string create =
        std::string("msgp_init: create ") + (named_twice ? std::string(k.name) + " " : "");
    const std::string commit = "msgp_init: commit ";
    const MPI_Datatype base = k.is_int ? itype : rtype;
    MPI_Datatype item;
    check_mpi(MPI_Type_contiguous(k.block, base, &item), create + s + "_type");

    for (int i = 1; i <= L.n; ++i) {
      MPI_Datatype& st = (*k.send_type)[i - 1];
      MPI_Datatype& rt = (*k.recv_type)[i - 1];
      st = rt = MPI_DATATYPE_NULL;
      const int sc = (*L.scnt)(i), rc = (*L.rcnt)(i);
      if (!(L.skip_zero && sc == 0))
        make_type(sc, *L.slist, i, item, sdspl, st, create + s + "_type", commit + s + "_type");
      if (!(L.skip_zero && rc == 0))
        make_type(rc, *L.rlist, i, item, rdspl, rt, create + r + "_type", commit + r + "_type");
    }
    MPI_Type_free(&item);

    k.routine = std::string("exchange_") + k.name;
    const std::string tag = std::to_string(k.tag);
    k.irecv_msg = k.routine + ": irecv tag=" + tag;
    k.isend_msg = k.routine + ": isend tag=" + tag;
    k.waitr_msg = k.routine + ": waitall recv";
    k.waits_msg = k.routine + ": waitall send";
    k.built = true;
  }
}

int exchange_block(xkind kind) { return kinds[static_cast<int>(kind)].block; }

void exchange_raw(xkind kind, void* data, bool is_int, long per_item, long nitems, long lbound) {
  if (nproc == 1) return;
  Kind& k = kinds[static_cast<int>(kind)];
  if (k.tracer_return && talvex_glbl::ntracers <= 0) return;
  if (!k.built) parallel_abort(std::string("exchange_") + k.name + ": exchange datatypes not set up");
  const std::string& routine = k.routine;
  const Lists L = lists(k.set);
  // MPI reads and writes the array through the datatypes: an array of the
  // wrong shape would be read or written beyond its end.
  if (is_int != k.is_int || per_item != k.block || lbound != 1 || nitems < L.nitems)
    abort_with(routine + ": array does not fit; values per item", per_item, "expected", k.block,
               "items", nitems, "from", lbound, "needed", L.nitems);

  post_and_wait(L, data, k.send_type->data(), k.recv_type->data(), k.send_rqst->data(),
                k.recv_rqst->data(), k.send_stat->data(), k.recv_stat->data(), k.tag, k.irecv_msg,
                k.isend_msg, k.waitr_msg, k.waits_msg);
}

namespace {

/// Datatypes of the batched exchange for one neighbour set and number of
/// values per item, built at first use.
struct BatchTypes {
  std::vector<MPI_Datatype> send, recv;
  std::vector<MPI_Request> send_rqst, recv_rqst;
  std::string irecv_msg, isend_msg;  // failure messages, with the set's tag
};

/// The batched exchanges' state: the datatypes by (set, values per item)
/// and the buffer the values travel in, kept between calls.
struct BatchState {
  std::vector<std::pair<std::pair<int, int>, BatchTypes>> types;
  std::vector<double> buf;
} batch_state;

// The datatype and request slots of one neighbour each; `routine` names the
// exchange in the message of a failed allocation.
void allocate_types(BatchTypes& t, std::size_t n, std::string_view routine) {
  const std::string types = std::string(routine) + ": type allocation failure";
  const std::string requests = std::string(routine) + ": request allocation failure";
  allocate_or_abort(t.send, types, n);
  allocate_or_abort(t.recv, types, n);
  allocate_or_abort(t.send_rqst, requests, n);
  allocate_or_abort(t.recv_rqst, requests, n);
}

BatchTypes& batch_types(nbr_set s, int per_item) {
  const std::pair<int, int> key{static_cast<int>(s), per_item};
  for (auto& [k, t] : batch_state.types)
    if (k == key) return t;
  const Lists L = lists(s);
  BatchTypes t;
  const std::size_t n = static_cast<std::size_t>(L.n);
  allocate_types(t, n, "exchange_columns");
  const int m = std::max({1, mnesend, mnerecv, mnpsend, mnprecv, mnssend, mnsrecv, mnesend_2t,
                          mnerecv_2t});
  std::vector<int> dspl;
  allocate_or_abort(dspl, "exchange_columns: dspl allocation failure", m);
  MPI_Datatype item;
  check_mpi(MPI_Type_contiguous(per_item, rtype, &item), "exchange_columns: create item type");
  for (int i = 1; i <= L.n; ++i) {
    t.send[i - 1] = t.recv[i - 1] = MPI_DATATYPE_NULL;
    const int sc = (*L.scnt)(i), rc = (*L.rcnt)(i);
    if (!(L.skip_zero && sc == 0))
      make_type(sc, *L.slist, i, item, dspl, t.send[i - 1], "exchange_columns: create send type",
                "exchange_columns: commit send type");
    if (!(L.skip_zero && rc == 0))
      make_type(rc, *L.rlist, i, item, dspl, t.recv[i - 1], "exchange_columns: create recv type",
                "exchange_columns: commit recv type");
  }
  MPI_Type_free(&item);
  const std::string tag = std::to_string(42 + static_cast<int>(s));
  t.irecv_msg = "exchange_columns: irecv tag=" + tag;
  t.isend_msg = "exchange_columns: isend tag=" + tag;
  batch_state.types.emplace_back(key, std::move(t));
  return batch_state.types.back().second;
}

}  // namespace

xcolumn::xcolumn(FArray1<double>& a)
    : data(a.data()), nitems(a.lbound(1) == 1 ? a.size(1) : -1) {}

xcolumn::xcolumn(FArray2<double>& a, long k)
    : data(&a(a.lbound(1), k)), nitems(a.lbound(1) == 1 ? a.size(1) : -1) {}

void exchange_columns(nbr_set s, const std::vector<xcolumn>& cols) {
  if (nproc == 1 || cols.empty()) return;
  const Lists L = lists(s);
  // MPI would read and write the buffer of every item in the lists: an
  // array shorter than the set would be read and written beyond its end.
  for (std::size_t c = 0; c < cols.size(); ++c)
    if (cols[c].nitems < L.nitems)
      abort_with("exchange_columns: arrays do not fit; array", static_cast<long>(c) + 1, "items", cols[c].nitems,
                 "needed", L.nitems);
  const int per = static_cast<int>(cols.size());
  BatchTypes& t = batch_types(s, per);
  std::vector<double>& buf = batch_state.buf;
  const std::size_t need = static_cast<std::size_t>(per) * static_cast<std::size_t>(L.nitems);
  if (buf.size() < need) allocate_or_abort(buf, "exchange_columns: buffer allocation failure", need);
  for (long i = 0; i < L.nitems; ++i)
    for (int c = 0; c < per; ++c) buf[i * per + c] = cols[c].data[i];

  const int tag = 42 + static_cast<int>(s);
  post_and_wait(L, buf.data(), t.send.data(), t.recv.data(), t.send_rqst.data(), t.recv_rqst.data(),
                MPI_STATUSES_IGNORE, MPI_STATUSES_IGNORE, tag, t.irecv_msg, t.isend_msg,
                "exchange_columns: waitall recv",
                "exchange_columns: waitall send");
  // Only received items changed: put back those.
  for (int i = 1; i <= L.n; ++i) {
    const int rc = (*L.rcnt)(i);
    for (int j = 1; j <= rc; ++j) {
      const long it = (*L.rlist)(j, i) - 1;
      for (int c = 0; c < per; ++c) cols[c].data[it] = buf[it * per + c];
    }
  }
}

namespace {

/// The ghost-node refresh's state: per node neighbour the leading entries
/// of its send and receive lists that the receiver holds as ghosts, and
/// the datatypes by values per node.
struct GhostNodes {
  bool counted = false;
  FArray1<int> nsend, nrecv;  // (nnbr_p)
  std::vector<std::pair<int, BatchTypes>> types;
} ghost_nodes;

/// Whether resident node ip is resident on `rank` too: its list names
/// every rank on which it is resident.
bool resident_on(int ip, int rank) {
  namespace g = talvex_glbl;
  for (const g::llist_type* e = g::ipgl(g::iplg(ip)).next; e != nullptr; e = e->next)
    if (e->rank == rank) return true;
  return false;
}

/// Counts the ghost part of every node list and agrees it with the
/// neighbours: what this process sends to one must be what that one takes
/// for its ghosts.
void count_ghost_nodes() {
  namespace g = talvex_glbl;
  GhostNodes& s = ghost_nodes;
  const int n = nnbr_p;
  s.nsend.allocate(std::max(n, 1));
  s.nrecv.allocate(std::max(n, 1));
  s.nsend = 0;
  s.nrecv = 0;
  for (int i = 1; i <= n; ++i) {
    int r = 0, c = 0;
    while (r < nprecv(i) && iprecv(r + 1, i) > g::np) ++r;
    for (int j = r + 1; j <= nprecv(i); ++j)
      if (iprecv(j, i) > g::np)
        parallel_abort("exchange_ghost_nodes: a ghost node follows a resident one in a receive list");
    while (c < npsend(i) && !resident_on(ipsend(c + 1, i), nbrrank_p(i))) ++c;
    for (int j = c + 1; j <= npsend(i); ++j)
      if (!resident_on(ipsend(j, i), nbrrank_p(i)))
        parallel_abort("exchange_ghost_nodes: a neighbour's ghost node follows a shared one in a send list");
    s.nrecv(i) = r;
    s.nsend(i) = c;
  }
  std::vector<int> theirs(static_cast<std::size_t>(n), -1);
  std::vector<MPI_Request> rq(2 * static_cast<std::size_t>(n), MPI_REQUEST_NULL);
  for (int i = 1; i <= n; ++i)
    check_mpi(MPI_Irecv(&theirs[i - 1], 1, itype, nbrrank_p(i), 46, comm, &rq[i - 1]),
              "exchange_ghost_nodes: irecv tag=46");
  for (int i = 1; i <= n; ++i)
    check_mpi(MPI_Isend(&s.nsend(i), 1, itype, nbrrank_p(i), 46, comm, &rq[n + i - 1]),
              "exchange_ghost_nodes: isend tag=46");
  check_mpi(MPI_Waitall(2 * n, rq.data(), MPI_STATUSES_IGNORE), "exchange_ghost_nodes: waitall counts");
  for (int i = 1; i <= n; ++i)
    if (theirs[i - 1] != s.nrecv(i))
      abort_with("exchange_ghost_nodes: ghost nodes from rank", nbrrank_p(i), "sent",
                 theirs[i - 1], "expected", s.nrecv(i));
  s.counted = true;
}

BatchTypes& ghost_node_types(int per_item, const Lists& L) {
  for (auto& [k, t] : ghost_nodes.types)
    if (k == per_item) return t;
  BatchTypes t;
  const std::size_t n = static_cast<std::size_t>(L.n);
  allocate_types(t, n, "exchange_ghost_nodes");
  std::vector<int> dspl;
  allocate_or_abort(dspl, "exchange_ghost_nodes: dspl allocation failure",
                    std::max({1, mnpsend, mnprecv}));
  MPI_Datatype item;
  check_mpi(MPI_Type_contiguous(per_item, rtype, &item), "exchange_ghost_nodes: create item type");
  for (int i = 1; i <= L.n; ++i) {
    t.send[i - 1] = t.recv[i - 1] = MPI_DATATYPE_NULL;
    const int sc = (*L.scnt)(i), rc = (*L.rcnt)(i);
    if (sc > 0)
      make_type(sc, *L.slist, i, item, dspl, t.send[i - 1], "exchange_ghost_nodes: create send type",
                "exchange_ghost_nodes: commit send type");
    if (rc > 0)
      make_type(rc, *L.rlist, i, item, dspl, t.recv[i - 1], "exchange_ghost_nodes: create recv type",
                "exchange_ghost_nodes: commit recv type");
  }
  MPI_Type_free(&item);
  t.irecv_msg = "exchange_ghost_nodes: irecv tag=47";
  t.isend_msg = "exchange_ghost_nodes: isend tag=47";
  ghost_nodes.types.emplace_back(per_item, std::move(t));
  return ghost_nodes.types.back().second;
}

}  // namespace

void exchange_ghost_nodes(talvex::FArray3<double>& a) {
  if (nproc == 1) return;
  const long per_item = a.size(1) * a.size(2);
  if (a.lbound(3) != 1 || a.size(3) < talvex_glbl::npa || per_item < 1 || per_item > INT_MAX)
    abort_with("exchange_ghost_nodes: array does not fit; values per item", per_item, "items",
               a.size(3), "from", a.lbound(3), "needed", talvex_glbl::npa);
  if (!ghost_nodes.counted) count_ghost_nodes();
  Lists L = lists(nbr_set::nodes);
  L.scnt = &ghost_nodes.nsend;
  L.rcnt = &ghost_nodes.nrecv;
  BatchTypes& t = ghost_node_types(static_cast<int>(per_item), L);
  post_and_wait(L, a.data(), t.send.data(), t.recv.data(), t.send_rqst.data(), t.recv_rqst.data(),
                MPI_STATUSES_IGNORE, MPI_STATUSES_IGNORE, 47, t.irecv_msg, t.isend_msg,
                "exchange_ghost_nodes: waitall recv", "exchange_ghost_nodes: waitall send");
}

void msgp_release_types() {
  for (auto& [k, t] : ghost_nodes.types)
    for (auto* v : {&t.send, &t.recv})
      for (MPI_Datatype& d : *v)
        if (d != MPI_DATATYPE_NULL) MPI_Type_free(&d);
  ghost_nodes.types.clear();
  ghost_nodes.counted = false;
  for (auto& [k, t] : batch_state.types)
    for (auto* v : {&t.send, &t.recv})
      for (MPI_Datatype& d : *v)
        if (d != MPI_DATATYPE_NULL) MPI_Type_free(&d);
  batch_state.types.clear();
  for (Kind& k : kinds) {
    for (auto* v : {k.send_type, k.recv_type}) {
      for (MPI_Datatype& t : *v)
        if (t != MPI_DATATYPE_NULL) MPI_Type_free(&t);
      v->clear();
    }
    k.send_rqst->clear(), k.recv_rqst->clear(), k.send_stat->clear(), k.recv_stat->clear();
    k.block = 0;
    k.built = false;
  }
}

// The exchange family: one line per kind over the engine.
void exchange_e2d(FArray1<double>& a) { exchange(xkind::e2d, a); }
void exchange_e3dw(FArray2<double>& a) { exchange(xkind::e3dw, a); }
void exchange_e3d_2(talvex::FArray3<double>& a) { exchange(xkind::e3d_2, a); }
void exchange_e3d_tr2(talvex::FArray3<double>& a) { exchange(xkind::e3d_tr2, a); }
void exchange_e2di(FArray1<int>& a) { exchange(xkind::e2di, a); }
void exchange_e2di_2t(FArray1<int>& a) { exchange(xkind::e2di_2t, a); }
void exchange_e3d_2t_tr(talvex::FArray3<double>& a) { exchange(xkind::e3d_2t_tr, a); }
void exchange_p2d(FArray1<double>& a) { exchange(xkind::p2d, a); }
void exchange_p3dw(FArray2<double>& a) { exchange(xkind::p3dw, a); }
void exchange_p2d_9(talvex::FArray3<double>& a) { exchange(xkind::p2d_9, a); }
void exchange_p2di(FArray1<int>& a) { exchange(xkind::p2di, a); }
void exchange_p3d_2(talvex::FArray3<double>& a) { exchange(xkind::p3d_2, a); }
void exchange_p3d_tr(talvex::FArray3<double>& a) { exchange(xkind::p3d_tr, a); }
void exchange_p3d_3(talvex::FArray3<double>& a) { exchange(xkind::p3d_3, a); }
void exchange_p3d_4(talvex::FArray3<double>& a) { exchange(xkind::p3d_4, a); }
void exchange_s2d(FArray1<double>& a) { exchange(xkind::s2d, a); }
void exchange_s3dw(FArray2<double>& a) { exchange(xkind::s3dw, a); }
void exchange_s3d_4(talvex::FArray3<double>& a) { exchange(xkind::s3d_4, a); }
void exchange_s3d_2(talvex::FArray3<double>& a) { exchange(xkind::s3d_2, a); }
void exchange_s3d_tr2(talvex::FArray3<double>& a) { exchange(xkind::s3d_tr2, a); }
void exchange_s2di(FArray1<int>& a) { exchange(xkind::s2di, a); }
void exchange_s2d_9(FArray2<double>& a) { exchange(xkind::s2d_9, a); }
void exchange_s3d_5(talvex::FArray3<double>& a) { exchange(xkind::s3d_5, a); }

}  // namespace talvex_msgp
