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

namespace talvex {

/// Bedload qb and suspended load qs of sand under a current with waves
/// after Camenen and Larson (2011); without waves (hs, tp or wlen not
/// positive) the current-only formulas.  qs is always written; qb is left
/// as it was without waves and without current stress.  wdir in the frame
/// of atan2(v, u); with iasym = 1 the crest and trough of the waves come
/// from wave_asymmetry_elfrink.
void cl11_tot(double d50, double dstar, const double dpdxy[2], double hs, double htot,
              double theta_cr, double tp, double u, double v, double wdir, double wlen,
              double qb[2], double qs[2]);

/// Near-bed orbital velocity of nonlinear waves (Elfrink, Hanes and
/// Ruessink 2006): nt - 1 samples of one period in uw_series, crest and
/// trough velocities uc, ut and durations tc, tt.
void wave_asymmetry_elfrink(double hs, double tp, double wdir, double htot, double slope_x,
                            double slope_y, int nt, double* uw_series, double& uc, double& ut,
                            double& tc, double& tt);

}  // namespace talvex
