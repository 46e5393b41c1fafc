//===-- Hydro/misc_subs/eos.h - density, stability functions, analytic fields -*- C++ -*-===//
/// \file
/// \brief The density of water (eqstate), the stability functions of the
/// generic-length-scale closure (asm_), the reference density profile of
/// the baroclinic force (mean_density), horizontal gradients at sides of a
/// nodal quantity (hgrad_nodes), and the analytic fields of test cases
/// (zonal flow on the sphere, a moving bed, a compact jet) with the
/// wave-current bottom boundary layer.
///
/// None of these routines is collective: each works on this process's items
/// only and exchanges nothing.
#pragma once

#include "Core/talvex_glbl.h"

namespace talvex {

// ---------------------------------------------------------------------------
// Density, stability functions and gradients
// ---------------------------------------------------------------------------

/// Density (kg/m3) of water at temperature `tem` (deg C), salinity `sal`
/// (psu) and height `zpos` (m, only its magnitude is used as depth): the
/// one-atmosphere seawater polynomial, with the secant bulk modulus when
/// ieos_pres != 0, or the linear law eos_a*tem + eos_b (ieos_type 1).
/// Values outside [tempmin, tempmax] x [saltmin, saltmax] are clamped after a
/// once-per-run warning on unit 12.  `itag` (caller) and `igb` (global item)
/// serve only in messages.
double eqstate(int itag, int igb, double tem, double sal, double zpos);

/// Stability functions of the closure at node j, level k: viscosity vd,
/// diffusivity td and the diffusivities qd1, qd2 of the two turbulence
/// quantities, by the variant in `stab` ("GA" or "KC").  (The name carries a
/// trailing underscore because `asm` is reserved in C++.)
void asm_(int j, int k, double& vd, double& td, double& qd1, double& qd2);

/// Reference density rho_mean(nvrt, nea) of every wet element from the mean
/// temperature and salinity profile of "ts.ic"; -99 in dry elements.
void mean_density();

/// x and y derivatives dvar_dxy(1:2, k, j) at the centres and levels of the
/// resident wet sides of the nodal quantity var_nd(nvrt, npa), from vertical
/// splines at the nodes and differences along and across each side.  imet 1
/// drops the cross difference next to a dry node; ibnd_mode 0 gives a
/// boundary side zero normal derivative, otherwise the gradient of the
/// linear field of its element.  Other sides and levels get 0.
void hgrad_nodes(int imet, int ibnd_mode, int nvrt, int npa, int nsa,
                 const FArray2<double>& var_nd, FArray3<double>& dvar_dxy);

// ---------------------------------------------------------------------------
// Analytic test fields
// ---------------------------------------------------------------------------

/// Initial elevation and velocities of the steady zonal flow on the sphere:
/// su2, sv2 at all sides, eta2, uu2, vv2 at all nodes; ww2 and we set to 0.
void zonal_flow();

/// Depth `dep` (m) and bed velocity bdvel(1:3) (m/s) of the moving-bed test
/// at time `time` (s) and position (x, y); y is not used.
void update_bdef(double time, double x, double y, double& dep, double* bdvel);

/// Zonal velocity at latitude `rlat` (radians) of a jet that is non-zero
/// between -pi/6 and pi/2 and peaks at `umax` at pi/6.
double u_compactzonal(double rlat, double umax);

/// Wave-current bottom boundary layer: from the current bottom stress
/// (taubx, tauby), the bed roughness z0_bed, the wave orbital velocity ubm,
/// angular frequency wfr and direction wdir (degrees), the apparent roughness
/// z0b, the wave friction factor fw, the layer thickness delta, the
/// iteration count and a status (0 normal, 1 waves negligible, 2 no
/// convergence).
void wbl_gm(double taubx, double tauby, double z0_bed, double ubm, double wfr,
            double wdir, double& z0b, double& fw, double& delta, int& icount,
            int& iabnormal);

}  // namespace talvex
