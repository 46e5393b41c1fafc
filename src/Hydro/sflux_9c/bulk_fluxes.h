//===-- Hydro/sflux_9c/bulk_fluxes.h - bulk air-sea fluxes ------*- C++ -*-===//
/// \file
/// \brief Turbulent fluxes between air and water from the near-surface air
/// state and the surface level of the water, by the bulk algorithm of Zeng,
/// Zhao and Dickinson (1998): Charnock roughness with a smooth-flow term,
/// Monin-Obukhov stability with very unstable and very stable branches, a
/// convective gust velocity and at most ten iterations.
#pragma once

namespace talvex {

/// Stability function of momentum (unstable form, x = (1 - 16 zeta)^(1/4)).
double psi_m(double zeta);
/// Stability function of heat and moisture.
double psi_h(double zeta);
/// Saturation vapour pressure (Pa) over flat water at t_k kelvin.
double esat_flat_r(double t_k);

/// Sensible and latent heat fluxes (W/m2) and the momentum flux (N/m2), all
/// upward, at n nodes from wind (u, v, m/s at 10 m), pressure p (Pa), air
/// temperature t (deg C) and specific humidity q (kg/kg, at 2 m), with the
/// water's surface temperature, salinity and velocity taken from tr_nd,
/// uu2 and vv2 at level nvrt.  Dry nodes keep their previous outputs.
void turb_fluxes(int n, const double* u, const double* v, const double* p, const double* t,
                 const double* q, double* sen, double* lat, double* tau_x, double* tau_y);

}  // namespace talvex
