//===-- Hydro/talvex_step/budgets.h - budgets and regional fluxes -*- C++ -*-===//
/// \file
/// \brief The domain budgets and regional fluxes of one step.
#pragma once

#include <array>

namespace talvex {

/// This process's part of the budget of the step over its resident wet
/// elements: volume, mass, potential and kinetic energy, friction loss and
/// energy leak through the open boundaries.
std::array<double, 6> local_energy_budget();

/// Fills fluxes_vol (max_flreg) with this process's net volume flux from
/// each region j into region j-1, each interface side counted on the lowest
/// process where it is resident.
void local_regional_fluxes();

}  // namespace talvex
