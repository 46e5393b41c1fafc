//===-- Core/held.h - is a global item held on this process -----*- C++ -*-===//
/// \file
/// \brief Local numbers of global elements, nodes and sides held here.
///
/// The head of an item's global-to-local list names the process that holds
/// it and its local number there; an empty head (id 0) holds nothing.
/// "Held" means resident or ghost on this process.
#pragma once

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex_glbl {

/// True when the list head names this process.
inline bool held_here(const llist_type& h) { return h.id != 0 && h.rank == talvex_msgp::myrank; }

/// Local number of the item whose list head is h when it is held here, else 0.
inline int held_index(const llist_type& h) { return held_here(h) ? h.id : 0; }

/// Local number of global node g when it is held here, else 0 (also for a
/// number outside 1..np_global).
inline int held_node(long long g) {
  return g >= 1 && g <= np_global ? held_index(ipgl(static_cast<int>(g))) : 0;
}

/// Local number of global element g when it is held here, else 0.
inline int held_elem(int g) { return held_index(iegl(g)); }

/// True when this process owns resident side s: no lower rank has it
/// resident too.  The list of a held item has this process's entry in
/// front and the other ranks' behind it in rank order, and a side is
/// resident on two ranks at the most.
inline bool owns_side(int s) {
  const llist_type* next = isgl(islg(s)).next;
  return next == nullptr || next->rank > talvex_msgp::myrank;
}

}  // namespace talvex_glbl
