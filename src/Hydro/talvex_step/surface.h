//===-- Hydro/talvex_step/surface.h - free-surface road of the step -*- C++ -*-===//
/// \file
/// \brief The pieces of the drag, depth-integrated preparation, explicit
/// terms and free-surface phases (phases 8 to 14 of the step), callable on
/// their own by the tests.  The phases themselves are declared in phases.h.
#pragma once

#include "Core/farray.h"

namespace talvex {

/// Elevation imposed at the open-boundary nodes held here at model time
/// `time` with ramp factor `r`: etabnd (-9999 where none) and letabnd.
void elevation_boundary_values(double time, double r);
/// chi, hhat, huv and hmid of every side held here (resident and ghost).
void depth_integrated_sides();

/// Work arrays of the depth-integrated preparation, kept between steps.
struct DepthIntegratedWorkspace {
  FArray1<double> eta_mid;  // (npa) elevation at mid-step of every node held
  FArray1<double> side_eta;  // (nsa) mid-step surface carried by each single-layer side
};
DepthIntegratedWorkspace& depth_integrated_workspace();

/// The baroclinic force bcc at side levels (with the density gradient
/// dr_dxy of the elements and the splines in hp_int); ibc = 0 only.
void baroclinic_force();
/// The explicit depth-integrated velocity expl_flux of every element held.
void explicit_fluxes();

/// Rows sparsem and right-hand side fs_rhs of the elevation system for
/// every resident node (step `it`, model time `time`).
void assemble_free_surface(int it, double time);

}  // namespace talvex
