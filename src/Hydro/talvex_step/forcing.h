//===-- Hydro/talvex_step/forcing.h - routines of the forcing phases -*- C++ -*-===//
/// \file
/// \brief The pieces of the forcing phases of the step (ramps and tidal
/// potential, atmospheric forcing, boundary and source histories,
/// open-boundary velocities) that can be called on their own.
#pragma once

namespace talvex {

/// tanh(2 t / 86400 / d): the ramp reached at time t (s) of a ramp of d days.
double ramp_function(double t, double days);

/// a - 2 pi n with n = a / (2 pi) truncated toward zero: an angle reduced by
/// whole turns (the sign of a kept).
double reduce_turns(double a);

/// Drag coefficient of the wind at 10 m of speed |W| (m/s), bounded to the
/// range of the bulk formula; a coefficient that is not a number becomes the
/// lower bound.
double wind_drag_coefficient(double wspeed);

/// The wet cross-section area and length of every open boundary with a flow
/// condition, summed over all processes, into carea and clen.  Collective.
void obc_cross_sections();


}  // namespace talvex
