//===-- Dod2i/dod2i_transport.h - sediment transport formulae -------*- C++ -*-===//
/// \file
/// \brief Point routines turning the local depth-averaged flow, depth and
/// grain size into a transport vector (x, y) in m^2/s, bulk grain volume per
/// unit width.  They read the module's `s` and `islope`.
///
/// dpdxy is the depth gradient (d dp/dx, d dp/dy), dp positive downward;
/// slope is the bed-slope factor of the total-load formulae.
#pragma once

namespace talvex {

/// Total load after Engelund and Hansen (1967).  cd <= 0 ends the run.
void eh67(double cd, double d50, double u, double v, double slope, double q[2]);

/// Total load after Ackers and White (1973).  D* < 1 ends the run.
void aw73(double cd, double d50, double u, double v, double htot, double slope, double dstar,
          double q[2]);

/// Bedload after Soulsby and van Rijn (1997), bed-slope factors included.
void svr97_bedl(double cd, double d50, double u, double v, double htot, const double dpdxy[2],
                double ucr, double tau_cr, double urms, double qb[2]);

/// Suspended load after Soulsby and van Rijn (1997).
void svr97_susp(double cd, double d50, double u, double v, double dstar, double ucr,
                double urms, double qs[2]);

/// Bedload after van Rijn (2007), speed capped at 1.8 m/s.
void vr07_bedl(double cd, double d50, double u, double v, double htot, const double dpdxy[2],
               double urms, double ucr_c, double ucr_w, double tau_cr, double qb[2]);

/// Suspended load after van Rijn (2007).
void vr07_susp(double d50, double u, double v, double urms, double dstar, double ucr_c,
               double ucr_w, double qs[2]);

/// Bed-slope factors after Lesser (2004): longitudinal alpha_s and
/// transverse alpha_n (1 and 0 unless islope = 2).  d50 is not used.
void lesser04_slope(double cd, double d50, double u, double v, const double dpdxy[2],
                    double tau_cr, double& alpha_s, double& alpha_n);

}  // namespace talvex
