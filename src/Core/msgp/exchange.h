//===-- Core/msgp/exchange.h - ghost-exchange datatypes and family -*- C++ -*-===//
/// \file
/// \brief Refresh of ghost and interface copies for every kind of array.
///
/// An exchanged array holds B contiguous values per item (element, node or
/// side) with the items in local order, item index last.  For every kind
/// and neighbour `msgp_init` commits one datatype selecting in the caller's
/// array exactly what is sent to that neighbour and one selecting exactly
/// what is received from it, so an exchange posts one receive and one send
/// per neighbour directly on the caller's array: no packing.  Every kind
/// runs through one engine driven by the table of kinds below.
///
/// A datatype is an indexed block of per-item types (B values each) with
/// displacements counted in items, so no displacement grows with levels x
/// tracers x items and none can overflow 4 bytes on a large grid.
///
/// The per-kind state keeps the names of the model: `<kind>send_type`,
/// `<kind>recv_rqst`, ... for e2d, e2di, e3dw, p2d, p2di, p3dw, s2d, s2di,
/// s3dw; `<kind>_send_type`, `<kind>_recv_stat`, ... for the others.
#pragma once

#include <mpi.h>

#include <type_traits>
#include <vector>

#include "Core/farray.h"
#include "Core/msgp/tables.h"

namespace talvex_msgp {

/// The neighbour set and lists a kind travels with (tables.h).
enum class nbr_set { elements, two_tier, nodes, sides };

/// X(kind, send prefix, receive prefix, set, integer?, values per item as
/// factor x nvrt^levels x ntracers^tracers, tag, returns when ntracers<=0)
#define TALVEX_EXCHANGE_KINDS(X)                                                   \
  X(e2d, e2dsend, e2drecv, elements, 0, 1, 0, 0, 10, 0)                            \
  X(e3dw, e3dwsend, e3dwrecv, elements, 0, 1, 1, 0, 11, 0)                         \
  X(e3d_2, e3d_2_send, e3d_2_recv, elements, 0, 2, 1, 0, 13, 0)                    \
  X(e3d_tr2, e3d_tr2_send, e3d_tr2_recv, elements, 0, 1, 1, 1, 14, 1)              \
  X(e2di, e2disend, e2direcv, elements, 1, 1, 0, 0, 41, 0)                         \
  X(e2di_2t, e2di_2t_send, e2di_2t_recv, two_tier, 1, 1, 0, 0, 17, 0)              \
  X(e3d_2t_tr, e3d_2t_tr_send, e3d_2t_tr_recv, two_tier, 0, 1, 1, 1, 18, 0)        \
  X(p2d, p2dsend, p2drecv, nodes, 0, 1, 0, 0, 20, 0)                               \
  X(p3dw, p3dwsend, p3dwrecv, nodes, 0, 1, 1, 0, 21, 0)                            \
  X(p2d_9, p2d_9_send, p2d_9_recv, nodes, 0, 9, 0, 0, 22, 0)                       \
  X(p2di, p2disend, p2direcv, nodes, 1, 1, 0, 0, 23, 0)                            \
  X(p3d_2, p3d_2_send, p3d_2_recv, nodes, 0, 2, 1, 0, 24, 0)                       \
  X(p3d_tr, p3d_tr_send, p3d_tr_recv, nodes, 0, 1, 1, 1, 25, 1)                    \
  X(p3d_3, p3d_3_send, p3d_3_recv, nodes, 0, 3, 1, 0, 26, 0)                       \
  X(p3d_4, p3d_4_send, p3d_4_recv, nodes, 0, 4, 1, 0, 27, 0)                       \
  X(s2d, s2dsend, s2drecv, sides, 0, 1, 0, 0, 30, 0)                               \
  X(s3dw, s3dwsend, s3dwrecv, sides, 0, 1, 1, 0, 31, 0)                            \
  X(s3d_4, s3d_4_send, s3d_4_recv, sides, 0, 4, 1, 0, 32, 0)                       \
  X(s3d_2, s3d_2_send, s3d_2_recv, sides, 0, 2, 1, 0, 33, 0)                       \
  X(s3d_tr2, s3d_tr2_send, s3d_tr2_recv, sides, 0, 1, 1, 1, 34, 1)                 \
  X(s2di, s2disend, s2direcv, sides, 1, 1, 0, 0, 35, 0)                            \
  X(s2d_9, s2d_9_send, s2d_9_recv, sides, 0, 9, 0, 0, 37, 0)                       \
  X(s3d_5, s3d_5_send, s3d_5_recv, sides, 0, 5, 1, 0, 40, 0)

/// The kinds of exchanged arrays, in table order.
enum class xkind : int {
#define TALVEX_X(k, ...) k,
  TALVEX_EXCHANGE_KINDS(TALVEX_X)
#undef TALVEX_X
};
inline constexpr int nxkind = 23;

// Per-kind state: for each neighbour of the kind's set its send and receive
// datatypes, and the requests and statuses of one exchange.
#define TALVEX_X(k, s, r, ...)                           \
  inline std::vector<MPI_Datatype> s##_type, r##_type;   \
  inline std::vector<MPI_Request> s##_rqst, r##_rqst;    \
  inline std::vector<MPI_Status> s##_stat, r##_stat;
TALVEX_EXCHANGE_KINDS(TALVEX_X)
#undef TALVEX_X

/// Builds and commits every datatype from the tables of msgp_tables.  Once,
/// on every process, right after msgp_tables; sends no message.  The
/// values per item of the level and tracer kinds are fixed here from nvrt
/// and ntracers; the tracer kinds e3d_tr2, p3d_tr, s3d_tr2 are built only
/// when ntracers > 0.
void msgp_init();

/// Values per item of a kind, as msgp_init fixed it (0 before).
int exchange_block(xkind k);

/// The engine: refreshes the ghost and interface copies of `data`, an array
/// of `per_item` values of the kind's base type per item and `nitems` items
/// numbered from `lbound`.  Aborts when that shape does not fit the kind.
void exchange_raw(xkind k, void* data, bool is_int, long per_item, long nitems, long lbound);

/// Checked exchange of an array of any rank whose last index is the item.
template <class T, int R>
void exchange(xkind k, talvex::FArray<T, R>& a) {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, int>,
                "exchanged arrays hold 8-byte reals or 4-byte integers");
  long per_item = 1;
  for (int d = 1; d < R; ++d) per_item *= a.size(d);
  exchange_raw(k, a.data(), std::is_same_v<T, int>, per_item, a.size(R), a.lbound(R));
}

// The exchange family: each refreshes one kind in place.
void exchange_e2d(talvex::FArray1<double>& a);      // (nea)            tag 10
void exchange_e3dw(talvex::FArray2<double>& a);     // (nvrt, nea)      tag 11
void exchange_e3d_2(talvex::FArray3<double>& a);    // (2, nvrt, nea)   tag 13
void exchange_e3d_tr2(talvex::FArray3<double>& a);  // (ntracers, nvrt, nea) tag 14
void exchange_e2di(talvex::FArray1<int>& a);        // (nea)            tag 41
void exchange_e2di_2t(talvex::FArray1<int>& a);     // (nea2)           tag 17
void exchange_e3d_2t_tr(talvex::FArray3<double>& a);  // (ntracers, nvrt, nea2) tag 18
void exchange_p2d(talvex::FArray1<double>& a);      // (npa)            tag 20
void exchange_p3dw(talvex::FArray2<double>& a);     // (nvrt, npa)      tag 21
void exchange_p2d_9(talvex::FArray3<double>& a);    // (9 values, npa)  tag 22
void exchange_p2di(talvex::FArray1<int>& a);        // (npa)            tag 23
void exchange_p3d_2(talvex::FArray3<double>& a);    // (2, nvrt, npa)   tag 24
void exchange_p3d_tr(talvex::FArray3<double>& a);   // (ntracers, nvrt, npa) tag 25
void exchange_p3d_3(talvex::FArray3<double>& a);    // (3, nvrt, npa)   tag 26
void exchange_p3d_4(talvex::FArray3<double>& a);    // (4, nvrt, npa)   tag 27
void exchange_s2d(talvex::FArray1<double>& a);      // (nsa)            tag 30
void exchange_s3dw(talvex::FArray2<double>& a);     // (nvrt, nsa)      tag 31
void exchange_s3d_4(talvex::FArray3<double>& a);    // (4, nvrt, nsa)   tag 32
void exchange_s3d_2(talvex::FArray3<double>& a);    // (2, nvrt, nsa)   tag 33
void exchange_s3d_tr2(talvex::FArray3<double>& a);  // (ntracers, nvrt, nsa) tag 34
void exchange_s2di(talvex::FArray1<int>& a);        // (nsa)            tag 35
void exchange_s2d_9(talvex::FArray2<double>& a);    // (9, nsa)         tag 37
void exchange_s3d_5(talvex::FArray3<double>& a);    // (5, nvrt, nsa)   tag 40

/// One array of one value per item for exchange_columns: where its values
/// begin and how many items it holds from item 1 (-1 for an array whose
/// items start elsewhere).
struct xcolumn {
  double* data;
  long nitems;
  /// A whole array of one value per item.
  xcolumn(talvex::FArray1<double>& a);  // implicit: a list of arrays converts
  /// Column k of an item-first array (items, columns).
  xcolumn(talvex::FArray2<double>& a, long k);
};

/// Refreshes several arrays of one value per item of one neighbour set at
/// once.  The values are gathered item by item into one buffer of
/// cols.size() values per item, which travels in one message per neighbour
/// and direction (tags 42 elements, 43 two-tier elements, 44 nodes, 45
/// sides), and are put back; every copy ends as the separate exchanges of
/// each array would leave it.  The datatypes of each number of values per
/// item are built at its first use and kept.  An array that starts at an
/// item other than 1 or holds fewer than the set's local items ends the run.
void exchange_columns(nbr_set s, const std::vector<xcolumn>& cols);

/// Refreshes the ghost nodes np+1..npa of `a`, an array of B values per
/// node (B the product of its leading extents) over the nodes 1..npa, with
/// their owners' values, and leaves every resident node as it is, interface
/// copies included: for fields that every process makes itself at all its
/// resident nodes, so that only the ghosts need their owners' values.  What
/// travels is the leading part of each node list that the receiver holds
/// as ghosts (a receive list names the ghosts first); at the first call the
/// neighbours agree these counts (tag 46), and a disagreement ends the run.
/// One message per neighbour and direction with ghosts to move (tag 47),
/// straight on the array through datatypes built at the first use of each
/// B and kept.  An array of fewer than npa nodes, or whose nodes do not
/// start at 1, ends the run.
void exchange_ghost_nodes(talvex::FArray3<double>& a);

/// Testing support: frees every datatype and per-kind array so that a test
/// can set up another partition.  The run never calls it.
void msgp_release_types();

}  // namespace talvex_msgp
