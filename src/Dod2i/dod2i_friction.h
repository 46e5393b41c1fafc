//===-- Dod2i/dod2i_friction.h - thresholds, bedforms and drag ------*- C++ -*-===//
/// \file
/// \brief Point routines the sediment steps call once per wet element or
/// side before the transport formulae: the threshold of motion, the bedform
/// roughness predictors and the drag coefficient of the sediment model.
/// They read the module's specific gravity `s` and viscosity `wvisco`.
#pragma once

namespace talvex {

/// Grain size number D*, critical depth-averaged velocity for currents,
/// critical orbital velocity for waves (0 without waves, tp = 0), critical
/// Shields number and critical bed shear stress (Pa) of grains d50 (d90) in
/// a depth htot.  A d50 outside 0.00005..0.002 m ends the run.
void compute_thresh(double d50, double d90, double htot, double tp, double& dstar,
                    double& ucr_c, double& ucr_w, double& theta_cr, double& tau_cr);

/// Current ripples, sand waves and wave ripples of a depth-averaged flow
/// (u, v) with near-bed orbital velocity urms and wave period tp.  The
/// roughness lengths z0cr, z0wr, z0sw keep their entry values where the
/// flow is below the threshold; z0 is the total roughness length.
void bedform_predictor_s97(double d50, double htot, double u, double v, double urms,
                           double tp, double tau_cr, double theta_cr, double& z0cr,
                           double& z0wr, double& z0sw, double& z0);

/// Ripple (z0cr), mega-ripple (z0wr) and dune (z0sw) roughness lengths of
/// a combined wave-current flow, and the total z0.
void bedform_predictor_vr07(double d50, double htot, double u, double v, double urms,
                            double& z0cr, double& z0wr, double& z0sw, double& z0);

/// Quadratic drag coefficient from the roughness length z0: |idrag| = 2
/// log law, |idrag| = 3 alluvial formula; other values leave cd as it was.
void compute_drag(double d50, double htot, double z0, double u, double v, int idrag,
                  double& cd);

}  // namespace talvex
