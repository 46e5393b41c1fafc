//===-- Core/msgp/tables.h - neighbour tables and shared-item owners -*- C++ -*-===//
/// \file
/// \brief Which processes exchange ghost values, and which items travel.
///
/// `msgp_tables` builds, once at set-up, three neighbour sets and for each
/// neighbour a receive list (local items whose values come from it) and a
/// send list (local items whose values it needs), agreed with the neighbour
/// by a handshake of counts and global numbers so that both sides list the
/// same items in the same order.
///
/// Ownership: an element belongs to the rank `iegrpv` names; a node or side
/// belongs to the lowest rank on which it is resident.  The owner's value is
/// the true one; every other copy (interface copy or ghost) is received from
/// the owner and never sent.
///
/// Lists are (max count, neighbour): column i belongs to neighbour i and only
/// its first count(i) entries mean anything.  All numbers are 1-based local
/// numbers; ranks are 0-based.  With one process nothing is built and the
/// neighbour counts stay 0.
#pragma once

#include "Core/talvex_msgp.h"
#include "Core/farray.h"

namespace talvex_msgp {

using talvex::FArray1;
using talvex::FArray2;

// Element neighbours: owners of the first-tier ghost elements ne+1..nea.
inline int nnbr = 0;            ///< number of element neighbours
inline FArray1<int> nbrrank;    // (nnbr) their ranks, ascending
inline FArray1<int> ranknbr;    // (0:nproc-1) index in nbrrank, 0 for none
inline FArray1<int> nerecv;     // (nnbr) ghost elements owned by neighbour i
inline int mnerecv = 0;
inline FArray2<int> ierecv;     // (mnerecv, nnbr) their local numbers, ascending
inline FArray1<int> nesend;     // (nnbr) own elements neighbour i holds as ghosts
inline int mnesend = 0;
inline FArray2<int> iesend;     // (mnesend, nnbr) in neighbour i's receive order

// Node and side neighbours: one set, reaching the owner of every ghost or
// interface node and side.
inline int nnbr_p = 0;
inline FArray1<int> nbrrank_p;  // (nnbr_p)
inline FArray1<int> ranknbr_p;  // (0:nproc-1)
/// Nodes received from neighbour i: its ghost nodes ascending, then the
/// resident nodes it owns ascending.
inline FArray1<int> nprecv;     // (nnbr_p)
inline int mnprecv = 0;
inline FArray2<int> iprecv;     // (mnprecv, nnbr_p)
/// Resident nodes owned here that neighbour i receives, in its order.
inline FArray1<int> npsend;     // (nnbr_p)
inline int mnpsend = 0;
inline FArray2<int> ipsend;     // (mnpsend, nnbr_p)
inline FArray1<int> nsrecv;     // (nnbr_p) sides, as for nodes
inline int mnsrecv = 0;
inline FArray2<int> isrecv;     // (mnsrecv, nnbr_p)
inline FArray1<int> nssend;     // (nnbr_p)
inline int mnssend = 0;
inline FArray2<int> issend;     // (mnssend, nnbr_p)

// Two-tier element neighbours: owners of the ghost elements ne+1..nea2.
inline int nnbr_2t = 0;
inline FArray1<int> nbrrank_2t;  // (nnbr_2t)
inline FArray1<int> ranknbr_2t;  // (0:nproc-1)
inline FArray1<int> nerecv_2t;   // (nnbr_2t)
inline int mnerecv_2t = 0;
inline FArray2<int> ierecv_2t;   // (mnerecv_2t, nnbr_2t)
inline FArray1<int> nesend_2t;   // (nnbr_2t)
inline int mnesend_2t = 0;
inline FArray2<int> iesend_2t;   // (mnesend_2t, nnbr_2t)

/// Builds every table above from the local grid and its global-to-local
/// lists.  Collective over comm; called once, after the final local grid
/// and before msgp_init.  A process whose elements touch no other process
/// (a disconnected block of the grid) gets empty sets and exchanges nothing.
void msgp_tables();

/// Testing support: frees every table and resets the counts, so that a test
/// can build the tables of another partition.  The run never calls it.
void msgp_release_tables();

}  // namespace talvex_msgp
