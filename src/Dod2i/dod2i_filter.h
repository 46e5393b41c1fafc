//===-- Dod2i/dod2i_filter.h - filters of the sediment model --------*- C++ -*-===//
/// \file
/// \brief Diffusive smoothing of node, element or side fields, the
/// critical-slope limiter and the pit-and-bump filter of the bed.  All run
/// on every process (ghost exchanges; the bed filters also reduce over all
/// processes to stop together) and read the set-up's vc_area, bc_flag and
/// slope_cr.  Input and output are different arrays.
#pragma once

#include "Core/farray.h"

namespace talvex {

/// Averages the field to the neighbouring kind of item and back: n = npa
/// node values (via elements), nea element values (via nodes), nsa side
/// values (via nodes); any other n ends the run.
void dod2i_filter_diffu(const FArray1<double>& val_in, FArray1<double>& val_out, int n);

/// Lowers the slope of every element steeper than its critical slope (by
/// more than 0.01) to that slope, keeping the element's control-volume
/// weighted volume; at most 10 passes over the grid.
void dod2i_filter_slope(const FArray1<double>& val_in, FArray1<double>& val_out);

/// Merges every node more than 0.1 m shallower (bump) or deeper (pit) than
/// all its neighbours with one neighbour, until no process finds any.
void dod2i_filter_extrema(const FArray1<double>& val_in, FArray1<double>& val_out);

}  // namespace talvex
