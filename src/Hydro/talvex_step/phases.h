//===-- Hydro/talvex_step/phases.h - the phases of one step -----*- C++ -*-===//
/// \file
/// \brief Entry points of the phases that talvex_step runs, in its order.
///
/// Each phase reads the step index it and the model time of the new level
/// (talvex_glbl::time_stamp = it * dt) and works on the global state; each
/// is built in its own file of Hydro/talvex_step/.  The driver tests the
/// condition of the phases it may skip.  The phases it calls every step test
/// their own options: bottom drag (nchi), the turbulence closure (itur),
/// horizontal viscosity (ihorcon; d2uv is zeroed in every step) and the
/// histories (each file its own count); the hot-start output repeats the
/// driver's test of its interval.
#pragma once

namespace talvex {

// Phase 2: ramp factors, bed deformation of the step, element check,
// tidal potential.
void step_ramps_tide(int it);
// Phase 3: atmospheric forcing, wind scaling, wind stress.
void step_atmospheric_forcing(int it);
// Phase 4: three-dimensional nudging targets of the tracers.
void step_nudging_inputs(int it);
// Phase 5: hydraulic-structure flows between blocks.
void step_hydraulic_flows(int it);
// Phase 6: boundary, source and sink values from the time histories.
void step_history_values(int it);
// Phase 7: open-boundary cross-sections and side velocities.
void step_obc_velocities(int it);
// Phase 8: bottom drag, then the turbulence closure.
void step_bottom_drag(int it);
void step_turbulence(int it);
// Phase 9: horizontal viscosity.
void step_horizontal_viscosity(int it);
// Phase 10: backtracking of the momentum (iupwind_mom = 0).
void step_momentum_backtracking(int it);
// Phase 11: upwind momentum advection (iupwind_mom /= 0).
void step_upwind_momentum(int it);
// Phase 12: elevation boundary values; depth-integrated preparation.
void step_depth_integrated(int it);
// Phase 13: baroclinic gradient; explicit free-surface terms.
void step_baroclinic_explicit(int it);
// Phase 14: free-surface equation, assembly and solution.
void step_free_surface(int it);
// Phase 15: momentum at sides; then side velocity conditions and filter.
void step_momentum(int it);
void step_velocity_conditions(int it);
// Phase 16: non-hydrostatic correction (nonhydro = 1).
void step_nonhydro(int it);
// Phase 17: nudging of elevation and velocity; vertical velocity.
void step_vertical_velocity(int it);
// Phase 18: tracer step (ibc = 0 or ibtp = 1).
void step_tracers(int it);
// Phase 19: sediment step, bed, levels, nodal velocities, density.
void step_bed_levels(int it);
// Phase 20: budgets and regional fluxes; maximum elevation.
void step_budgets(int it);
// Phase 21: global result stacks and custom outputs.
void step_result_output(int it);
// Phase 22: station output (iout_sta /= 0).
void step_station_output(int it);
// Phase 23: hot-start output (nhot = 1 and it a multiple of nhot_write).
void step_hotstart_output(int it);

/// Phase 24 and the start of the step, built in talvex_step.cpp.
void step_allocate_work();
void step_end(int it);

}  // namespace talvex
