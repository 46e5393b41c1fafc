//===-- Core/glbl/params.h - run parameters from "param.in" -----*- C++ -*-===//
/// \file
/// \brief The run parameters read from "param.in" at set-up.
///
/// Each value is set once, when set-up reads "param.in", and is read-only for
/// the rest of the run.  Most variables carry the name of their key; where
/// the key differs it is named in the comment ("key bfric").  Values of keys
/// that are read only under a condition keep the value given here when the
/// condition does not hold.  The group at the end holds values that only
/// later set-up phases consume (Coriolis, advection switches, mixing
/// constants, the calendar start).
#pragma once

#include <string>

#include "Core/glbl/run.h"

namespace talvex_glbl {

// --- Run mode, coordinates and momentum options ---------------------------
inline int msc2 = 0;           ///< frequency count of a coupled wave model
inline int mdc2 = 0;           ///< direction count of a coupled wave model
inline int ipre = 0;           ///< not 0: pre-processing only (one process)
inline int ics = 1;            ///< coordinates: 1 Cartesian (2 is refused)
inline int ihydlg = 0;         ///< 1: alternative wall offset and elevation maximum
inline double rearth_pole = 0; ///< polar Earth radius (m)
inline double rearth_eq = 0;   ///< equatorial Earth radius (m)
inline int nonhydro = 0;       ///< 1: non-hydrostatic pressure correction
inline int ihydro_region = 0;  ///< 1: hydrostatic flags from "hydro_region.gr3" (nonhydro = 1)
inline int indvel = 0;         ///< nodal velocities: <= 0 element vertices, 1 sides
inline int imm = 0;            ///< bed motion: 0 fixed, 1 "bdef.gr3", 2 analytical
inline int ibdef = 0;          ///< steps of the bed deformation (imm = 1), at least 1
inline int ihot = 0;           ///< 0 cold start, 1 hot start from time 0, 2 continued
inline int ihydraulics = 0;    ///< not 0: hydraulic structures
inline int iupwind_mom = 0;    ///< 0: momentum advection by backtracking, else upwind
inline int ihorcon = 0;        ///< horizontal viscosity: 0 off, 1 Laplacian, 2 bi-Laplacian
inline double hvis_coef0 = 0;  ///< dimensionless viscosity coefficient (ihorcon /= 0)
inline int ishapiro = 0;       ///< Shapiro filter: 1 constant, -1 "shapiro.gr3", 0 off
inline int ihdif = 0;          ///< not 0: horizontal tracer diffusivity from "hdif.gr3"
inline double thetai = 0;      ///< implicitness factor

// --- Baroclinicity, run length and time step ------------------------------
inline int ibc = 0;            ///< key ibcc: 0 baroclinic, 1 barotropic
inline int ibtp = 0;           ///< key itransport: with ibc = 1, 1 transports tracers
inline int nrampbc = 0;        ///< not 0: ramp the baroclinic force (ibc = 0)
inline double drampbc = 0;     ///< its ramp period (days)
inline double rnday = 0;       ///< run length (days)
inline int nramp = 0;          ///< 1: ramp tides and boundary forcing
inline double dramp = 0;       ///< its ramp period (days)
inline double dt = 0;          ///< time step (s)
inline double dtb_min = 0;     ///< smallest backtracking sub-step (s)
inline double dtb_max = 0;     ///< largest backtracking sub-step (s)
inline double h0 = 0;          ///< minimum total depth (m) of a wet node

// --- Friction, atmosphere and heat -----------------------------------------
inline int nchi = 0;           ///< key bfric: -1 Manning, 0 drag coefficient, 1 log law
inline double dzb_min = 0;     ///< smallest bottom-cell thickness (m) of the log law
inline double dzb_decay = 0;   ///< decay exponent below dzb_min
inline double hmin_man = 0;    ///< smallest total depth (m) of the Manning drag
inline int nws = 0;            ///< atmospheric forcing 0..6
inline double wtiminc = 0;     ///< record interval (s) of the atmospheric inputs
inline int iwind_form = 0;     ///< wind-stress formulation (nws = 2, 3), else 0
inline int nrampwind = 0;      ///< not 0: ramp the wind stress (nws > 0)
inline double drampwind = 0;   ///< its ramp period (days)
inline int ihconsv = 0;        ///< 1: heat-budget model
inline int isconsv = 0;        ///< 1: evaporation and precipitation (refused)

// --- Turbulence closure ------------------------------------------------------
inline int itur = 0;           ///< -2, -1 from files, 0 constants, 2 P&P, 3 GLS
inline double h1_pp = 0, h2_pp = 0;          ///< P&P shallow and deep depth limits (m)
inline double vdmax_pp1 = 0, vdmax_pp2 = 0;  ///< P&P largest viscosity, shallow, deep
inline double vdmin_pp1 = 0, vdmin_pp2 = 0;  ///< P&P smallest viscosity, shallow, deep
inline double tdmin_pp1 = 0, tdmin_pp2 = 0;  ///< P&P smallest diffusivity, shallow, deep
inline std::string mid = "  ";   ///< key turb_met: closure variant (itur = 3)
inline std::string stab = "  ";  ///< key turb_stab: stability function (itur = 3)
inline double xlsc0 = 0;       ///< scale of the surface and bottom mixing length

// --- Tracers -------------------------------------------------------------------
inline int ibcc_mean = 0;      ///< 1: mean density profile from "ts.ic"
inline int itr_met = 0;        ///< tracer transport: 1 upwind, 2 TVD, 3 implicit TVD
inline double h_tvd = 0;       ///< total depth (m) below which an element is upwind
inline double eps1_tvd_imp = 0;  ///< relative tolerance of the implicit TVD iteration
inline double eps2_tvd_imp = 0;  ///< absolute tolerance of that iteration
inline double step_nu_tr = 0;  ///< record interval (s) of the tracer nudging files

// --- Outputs, hot start and solver -----------------------------------------
inline int nspool = 0;         ///< output interval in steps
inline int ihfskip = 0;        ///< steps per output stack, a multiple of nspool
inline int nhot = 0;           ///< key hotout: 1 writes hot-start files
inline int nhot_write = 0;     ///< key hotout_write: hot-start interval in steps
inline int moitn0 = 0;         ///< key slvr_output_spool: solver log interval
inline int mxitn0 = 0;         ///< key mxitn: largest number of solver iterations
inline double rtol0 = 0;       ///< key tolerance: relative solver tolerance
inline int iflux = 0;          ///< key consv_check: not 0 writes regional fluxes

// --- Backtracking, baroclinic gradient, nudging and drag ------------------
inline int inter_mom = 0;      ///< foot velocity: 0 linear, 1 Kriging, -1 "krvel.gr3"
inline double h_bcc1 = 0;      ///< key depth_zsigma: extrapolation depth (m) of the gradient
inline double hw_depth = 0;    ///< depth threshold of the deep-neighbour rule
inline double hw_ratio = 0;    ///< bottom-difference ratio of that rule
inline int inu_elev = 0;       ///< 1: sponge nudging of elevation
inline int inu_uv = 0;         ///< 1: sponge nudging of velocity
inline int idrag = 0;          ///< bottom drag: 1 linear, 2 quadratic
inline int ihhat = 0;          ///< 1: modified depth clipped at 0
inline int kr_co = 0;          ///< generalised covariance of the Kriging, 1..4
inline double rmaxvel1 = 0;    ///< key rmaxvel: velocity cap
inline double rmaxvel2 = 0;    ///< rmaxvel times 1.013 (single precision)
inline double velmin_btrack = 0;  ///< smallest speed (m/s) for backtracking
inline double btrack_nudge = 0;   ///< start-point shift toward the element centre
inline int ibtrack_test = 0;   ///< 1: rotating-cone test of the backtracking

// --- Tests, initial elevation, boundary options, transfer buffers ---------
inline int irouse_test = 0;    ///< Rouse-profile test (refused)
inline int inunfl = 0;         ///< wetting and drying: 0 node criterion, 1 extrapolated
inline int nramp_elev = 0;     ///< 1: elevation ramps start from the initial elevation
inline int inv_atm_bnd = 0;    ///< 1: inverse-barometer boundary correction
inline double prmsl_ref = 0;   ///< reference sea-level pressure (Pa)
inline double s1_mxnbt = 0;    ///< scale of the inter-process backtracking buffers
inline double s2_mxnbt = 0;    ///< scale of the per-iteration backtracking queue
inline int iout_sta = 0;       ///< not 0: station outputs
inline int nspool_sta = 0;     ///< station output interval in steps (iout_sta /= 0)

// --- Wave coupling, sources and equation of state --------------------------
inline int iharind = 0;        ///< harmonic-analysis switch
inline int icou_ovik_wav = 0;  ///< coupling flag of a wave model, 0..7
inline int nstep_wav = 0;      ///< coupling interval of a wave model (steps)
inline double hmin_radstress = 0;  ///< smallest depth (m) of the radiation stress
inline int iwbl = 0;           ///< wave boundary layer
inline int if_source = 0;      ///< 1: point sources and sinks
inline int nramp_ss = 0;       ///< 1: ramp the sources and sinks (if_source = 1)
inline double dramp_ss = 0;    ///< their ramp period (days)
inline int ieos_type = 0;      ///< equation of state: 0 EOS-80, 1 linear
inline int ieos_pres = 0;      ///< not 0: pressure term of EOS-80 (ieos_type = 0)
inline double eos_a = 0;       ///< slope of the linear law (ieos_type = 1)
inline double eos_b = 0;       ///< intercept of the linear law (ieos_type = 1)

// --- Values consumed by later set-up phases --------------------------------
inline int izonal5 = 0;        ///< zonal-flow test case; must be 0
inline double cpp_lon = 0;     ///< projection centre longitude (degrees)
inline double cpp_lat = 0;     ///< projection centre latitude (degrees), beta plane
inline double shapiro0 = 0;    ///< key shapiro: constant filter strength (ishapiro = 1)
inline int nadv = 0;           ///< momentum advection of every node; 0 "adv.gr3"
inline int ncor = 0;           ///< Coriolis: -1 from latitude, 0 constant, 1 "hgrid.ll"
inline double latitude = 0;    ///< latitude (degrees) of ncor = -1
/// Constant Coriolis parameter (1/s): the key coriolis when ncor = 0, and
/// 1.4584e-4 sin(latitude) when ncor = -1.
inline double coriolis = 0;
inline int iwindoff = 0;       ///< not 0: wind scaling from "windfactor.gr3" (nws > 0)
inline double dfv0 = 0;        ///< constant vertical viscosity (m2/s), itur = 0
inline double dfh0 = 0;        ///< constant vertical diffusivity (m2/s), itur = 0
inline int ic_elev = 0;        ///< 1: initial elevation from "elev.ic"
/// Calendar start of the run (keys sim_year .. sim_second).
inline double sim_year = 0, sim_month = 0, sim_day = 0;
inline double sim_hour = 0, sim_minute = 0, sim_second = 0;

}  // namespace talvex_glbl
