//===-- Hydro/talvex_step/step_fluxes.h - volume fluxes of the step -*- C++ -*-===//
/// \file
/// \brief The volume fluxes the elevation solve moved in a step, as side
/// fluxes that close every element column, and the new level heights of
/// the elements, for a tracer transport that keeps what it carries.
///
/// The elevation equation is a Galerkin balance per node; the part of row i
/// that comes from element e, at the new elevation, is the volume g(p,e)
/// that column e gains through node i (p the position of i in e), and the
/// parts of a row sum to zero.  Around each node these gains are passed from
/// element to element across the sides at the node, which gives side fluxes
/// whose sum over an element's sides is exactly the change of its column
/// over the step.  `dq` is, per side, that flux minus the flux of the new
/// layer velocities on the previous levels (m^3/s, along the side normal);
/// the transport spreads it over the layers by thickness.
#pragma once

#include <vector>

#include "Core/farray.h"

namespace talvex::step_fluxes {

/// Per-node work vectors of the passage of one node's gains, indexed by walk
/// step 0..m.
struct BallScratch {
  std::vector<int> ball, sides;
  std::vector<double> psi, half;
};

struct Workspace {
  FArray3<double> part;    // (4, 3, nea) element e's part of the row of its node p:
                           // diagonal, next and previous node's columns, right side
  FArray2<double> g;       // (3, nea) column gain through each node over the step (m^3)
  FArray1<double> dq;      // (nsa) side flux correction (m^3/s)
  FArray2<double> ze_new;  // (nvrt, nea) level heights of the elements after the step
  FArray1<double> qlayer;  // (nsa) side flux of the layer velocities (m^3/s)
  FArray1<double> qball;   // (nsa) side flux passed around the balls (m^3/s)
  BallScratch scratch;     // one ball's walk
  FArray2<double> z_nodes;      // (nvrt, npa) the new levels of the nodes met so far
  std::vector<char> z_known;    // (npa + 1) 1: the node's column of z_nodes is set
  int it_gain = -1;        // step whose gains g holds
  int it = -1;             // step whose dq and ze_new are set (-1: none)
};

Workspace& workspace();

/// Records the gains of resident node i's ball after the solve of step it.
void record_gains(int it);

/// Whether the step works the vertical fluxes and new levels of the ghost
/// columns itself: the implicit transport solves the ghost columns too.
/// Otherwise they are made at the resident elements only and the ghosts
/// take their owners' vertical velocities (and fluxes) by exchange.
bool ghost_columns_worked();

/// The side corrections and new levels of step it (after the momentum
/// solve); without gains of this step the corrections are 0.  The new
/// levels cover the ghost elements when ghost_columns_worked().
void side_corrections(int it);

/// The new level heights of step it, or nullptr when this step has none
/// (the transport then keeps the prism volumes over the step).
const FArray2<double>* new_levels(int it);

/// For a loop over the layers of side j: true when step it has a
/// correction there, with the side's correction dq and the height h of its
/// column; layer k above kbs(j) then takes dq * (zs(k,j) - zs(k-1,j)) / h
/// (computed in that order).  Without a correction a layer takes none.
bool side_correction(int it, int j, double& dq, double& h);

}  // namespace talvex::step_fluxes
