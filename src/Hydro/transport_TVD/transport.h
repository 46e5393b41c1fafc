//===-- Hydro/transport_TVD/transport.h - tracer transport of one step -*- C++ -*-===//
/// \file
/// \brief The two tracer-transport routines of the time step.
///
/// Both advance every tracer of tr_el by one model step dt on the prisms of
/// the grid (prism k of element ie lies between levels k-1 and k) and return
/// tr_el current on resident and ghost elements; dry elements keep their
/// values.  Before the call the step has made current the side velocities,
/// elevations, level heights, bottom indices and dry flags of the new time
/// level, flux_adv_vface at every wet element 1..nea, the sources bdy_frc,
/// the surface and bottom fluxes flx_sf and flx_bt, the diffusivities dfh
/// (and hdif) and the open-boundary values trth; tr_el must be current on
/// resident and first-tier ghost elements.  Both routines are collective:
/// every process calls them at the same point of the step.
#pragma once

namespace talvex {

/// Explicit transport in Courant-limited sub-steps, each ending with an
/// implicit column solve (vertical diffusion, surface and bottom fluxes,
/// sources, optional horizontal diffusion).  `ltvd` false: upwind faces,
/// vertical advection implicit; true: the TVD scheme (van Leer limiter on
/// every face) in elements flagged for it, upwind elsewhere.  `ntr` tracers
/// (the step passes ntracers).  `difnum_max_l` returns the largest horizontal
/// diffusion number met (0 when horizontal diffusion is off).
void do_transport_tvd(int it, bool ltvd, int ntr, double& difnum_max_l);

/// Transport with implicit vertical advection: explicit horizontal
/// advection in Courant-limited sub-steps (limited at horizontal faces while
/// h_tvd < 1e5), then vertical advection implicit over dt per column
/// (space and time limiters, iterated), then one implicit column solve for
/// diffusion, settling, surface and bottom fluxes and sources.  `ltvd` is
/// not read.  Runs the horizontal stage of itr_met 3; itr_met 4 is refused.
void do_transport_tvd_imp(int it, bool ltvd, int ntr, double& difnum_max_l);

}  // namespace talvex
