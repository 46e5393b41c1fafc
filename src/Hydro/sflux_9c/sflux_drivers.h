//===-- Hydro/sflux_9c/sflux_drivers.h - atmospheric forcing drivers -*- C++ -*-===//
/// \file
/// \brief The entry points of the gridded-atmosphere reader: wind, pressure,
/// air temperature and humidity; downward radiation; precipitation; and the
/// whole surface heat and momentum budget, all at the local nodes 1..npa for
/// a model time in seconds.  Each driver prepares its two data sets on its
/// first call and keeps them for the run.
#pragma once

namespace talvex {

/// u, v (m/s, eastward and northward after the rotation into the model's
/// projection), p (Pa), T (deg C), q (kg/kg) at the npa local nodes.
void get_wind(double t, double* u, double* v, double* p, double* T, double* q);
/// Downward short-wave radiation net of the albedo (negative or not-a-number
/// values become 0) and downward long-wave radiation, W/m2.
void get_rad(double t, double* sw, double* lw);
/// Precipitation rate, in the units of the data files.
void get_precip_flux(double t, double* prate);
/// Radiation, bulk turbulent fluxes and the long-wave emission of the
/// surface; with nws = 3 the heat fluxes come from "sflux.gr3" times the
/// uniform heat flux f0 and solar radiation s0.
void surf_fluxes(double t, const double* u, const double* v, const double* p, const double* T,
                 const double* q, double* sw, double* sen, double* lat, double* lw_up,
                 double* lw_down, double* tau_x, double* tau_y, int nws, double f0, double s0);
/// Turns the geographic wind of the n local nodes clockwise by the angle of
/// "windrot_geo2proj.gr3" (read at the first call), keeping its speed.
void rotate_winds(double* u, double* v, int n);

/// Forgets every driver's data sets and rotation angles and the inputs file
/// (for tests that prepare several run directories in one process).
void reset_sflux_drivers();

}  // namespace talvex
