//===-- Dod2i/dod2i_filter.h - filters of the sediment model --------*- C++ -*-===//
/// \file
/// \brief Diffusive smoothing of node, element or side fields, the
/// critical-slope limiter and the pit-and-bump filter of the bed.  All are
/// collective and read the set-up's vc_area, bc_flag and slope_cr.  Input
/// and output are different arrays.
///
/// The two bed filters are sweeps in which every change is seen by the
/// items processed after it, so their result depends on the order of the
/// items.  They run in global-number order on the whole grid, on rank 0,
/// from the depths that the owners of the nodes hold, and every process
/// then takes the filtered depths of all its nodes: the result does not
/// depend on the partition, bit for bit, and a change to a node that
/// several processes hold is made once.
#pragma once

#include <vector>

#include "Core/farray.h"

namespace talvex {

/// The kind of item a field of the diffusive filter is held at.
enum class dod2i_item { node, element, side };

/// Averages the field to the neighbouring kind of item and back: node
/// values via elements, element values via nodes, side values via nodes.
/// A field whose length is not the count of its kind (npa, nea, nsa) ends
/// the run.  Sums over neighbours run in a partition-independent order.
void dod2i_filter_diffu(const FArray1<double>& val_in, FArray1<double>& val_out,
                        dod2i_item kind);

/// Lowers the slope of every element steeper than its critical slope (by
/// more than 0.01) to that slope, keeping the element's control-volume
/// weighted volume; at most 10 passes over the grid.  Collective.
void dod2i_filter_slope(const FArray1<double>& val_in, FArray1<double>& val_out);

/// Merges every node more than 0.1 m shallower (bump) or deeper (pit) than
/// all its neighbours with one neighbour, until no node is found.
/// Collective.
void dod2i_filter_extrema(const FArray1<double>& val_in, FArray1<double>& val_out);

/// The whole grid as the bed filters work on it, built by
/// dod2i_filter_setup.  Every process keeps the lists of its nodes; rank 0
/// also keeps the tables of the whole grid, by global number (index
/// global number - 1).
struct dod2i_filter_grid {
  bool built = false;         ///< the tables below describe the current grid
  // Every process.
  std::vector<int> own_ip;    ///< resident nodes this process owns (local numbers)
  // Rank 0 only.
  std::vector<int> own_cnt, own_displ;    ///< owned nodes per process and offsets
  std::vector<int> own_gid;               ///< their global numbers, process by process
  std::vector<int> held_cnt, held_displ;  ///< held nodes (1..npa) per process and offsets
  std::vector<int> held_gid;              ///< their global numbers, process by process
  std::vector<double> x, y, vc, slope_cr;  ///< per node
  std::vector<int> bc;                     ///< per node: 1 on an open boundary
  std::vector<int> nbr_start, nbr;         ///< neighbours of node i: nbr[nbr_start[i] ..)
  std::vector<int> i34, enode;             ///< per element: node count, 3 nodes (0-based)
  std::vector<double> dldxy;               ///< per element: (j, c) at 6 e + 2 j + c
};

inline dod2i_filter_grid filter_grid;

/// Builds filter_grid from the local grid, vc_area, bc_flag and slope_cr.
/// Collective; the bed filters call it at their first use after a set-up.
void dod2i_filter_setup();

/// Forgets filter_grid; the sediment set-up calls it, so that the next bed
/// filter describes the grid and fields of that set-up.
void dod2i_filter_reset();

}  // namespace talvex
