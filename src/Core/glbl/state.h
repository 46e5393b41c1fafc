//===-- Core/glbl/state.h - the allocated model state -----------*- C++ -*-===//
/// \file
/// \brief State arrays sized and allocated by set-up, live for the run.
///
/// Set-up allocates these arrays once, group by group (A to H), after the
/// local grid and the neighbour tables exist; the extents come from the local
/// sizes (ne, np, ns resident; nea, npa, nsa with the first ghost tier; nea2
/// with the second), nvrt, the open-boundary sizes of the whole grid,
/// ntracers, mnei_p and nproc.  The item index is always the last extent.
/// Nothing here is resized later; only set-up's own work buffers are freed
/// at the end of set-up.
#pragma once

#include <mpi.h>

#include <string>

#include "Core/glbl/grid_local.h"
#include "Core/glbl/params.h"
#include "Core/glbl/tables.h"
#include "Core/glbl/vgrid.h"

namespace talvex_glbl {

// ---------------------------------------------------------------------------
// Run identity and per-process names (set at the start of set-up)
// ---------------------------------------------------------------------------
inline constexpr int version_len = 48;
/// The program's version text, blank-padded to 48 characters; written into
/// the mapping file.
inline std::string version(version_len, ' ');
inline constexpr int fdb_len = 72;
/// Per-process warning-file name "nonfatal_" + four-digit rank, blank-padded
/// to 72 characters; the end of run reuses it.
inline std::string fdb(fdb_len, ' ');
inline int lfdb = 0;  ///< length of fdb without trailing blanks (13)
/// The step after which the loop of steps starts (copy of iths).
inline int iths_main = 0;


// ---------------------------------------------------------------------------
// Group A: requests and status records of the hydraulic-block elevation
// exchange, one per rank 0..nproc-1.  Held as the library's own request and
// status objects so they can be passed to the non-blocking calls directly.
// ---------------------------------------------------------------------------
inline FArray1<MPI_Request> rrqst;  // (0:nproc-1)
inline FArray1<MPI_Request> srqst;  // (0:nproc-1)
inline FArray1<MPI_Status> rstat;   // (0:nproc-1)
inline FArray1<MPI_Status> sstat;   // (0:nproc-1)

// ---------------------------------------------------------------------------
// Group B: grid, levels and per-element flags
// ---------------------------------------------------------------------------
inline FArray1<int> kbe;          // (nea) bottom level index of each element
inline FArray1<int> idry_e;       // (nea) element wet/dry flag, 1 dry
inline FArray1<int> idry_e_2t;    // (nea2) the same over the two-tier elements
inline FArray1<int> ie_kr;        // (nea) index among the Kriging elements, 0 otherwise
inline FArray1<int> krvel;        // (nea) 1: Kriging replaces backtracked velocities
inline FArray1<int> itvd_e;       // (nea) per-element TVD flag
inline FArray2<double> ze;        // (nvrt, nea) level heights at element centres
inline FArray3<double> dldxy;     // (4, 2, nea) x, y derivatives of the shape functions
inline FArray1<double> dp00;      // (npa) depth at the start of the run
inline FArray1<int> kfp;          // (npa) surface level index per node
inline FArray1<int> kbp;          // (npa) bottom level index of each node
inline FArray1<int> kbp00;        // (npa) bottom level index at the start of the run
inline FArray1<int> kbp_e;        // (np) lowest non-hydrostatic pressure level
inline FArray1<int> idry;         // (npa) node wet/dry flag, 1 dry
inline FArray1<double> hmod;      // (npa) depth limited by the S/Z transition depth
inline FArray2<double> znl;       // (nvrt, npa) level heights at nodes
inline FArray1<int> kbs;          // (nsa) bottom level index of each side
inline FArray1<int> idry_s;       // (nsa) side wet/dry flag, 1 dry
inline FArray2<int> isidenei2;    // (4, ns) the four neighbouring sides of a resident side
inline FArray2<double> zs;        // (nvrt, nsa) level heights at side centres
inline FArray1<double> delj;      // (ns) distance between the two element centres
inline FArray3<double> pframe;    // (3, 3, npa) local frame at each node
inline FArray2<double> sigma_lcl; // (nvrt, npa) sigma coordinate per level and node
inline FArray3<double> shape_c2;  // (4, 2, nea) side-to-centre weights, four-node elements
inline FArray1<double> snx, sny;  // (nsa) unit normal of each side

// ---------------------------------------------------------------------------
// Group C: hydrodynamic state, turbulence, tracer fluxes, albedo
// ---------------------------------------------------------------------------
inline FArray1<double> eta1, eta2;              // (npa) elevation, previous and new level
inline FArray2<double> we;                      // (nvrt, nea) vertical velocity
inline FArray2<double> su2, sv2;                // (nvrt, nsa) horizontal velocity at sides
inline FArray2<double> prho;                    // (nvrt, npa) density at nodes
inline FArray2<double> uu2, vv2, ww2;           // (nvrt, npa) nodal velocities
inline FArray1<double> bdef, bdef1, bdef2;      // (npa) bed deformation
inline FArray2<double> q2, xl;                  // (nvrt, npa) TKE and mixing length
inline FArray1<double> xlmin2;                  // (npa) lower limit of the mixing length
inline FArray2<double> dfh;                     // (nvrt, npa) vertical eddy diffusivity
inline FArray3<double> bdy_frc;                 // (ntracers, nvrt, nea) volumetric sources
inline FArray2<double> flx_sf, flx_bt;          // (ntracers, nea) surface, bottom fluxes
inline FArray3<double> flux_adv_vface;          // (nvrt, ntracers, nea) top-face fluxes
inline FArray1<double> wsett;                   // (ntracers) settling velocity
inline FArray1<double> albedo;                  // (npa) surface albedo

// ---------------------------------------------------------------------------
// Group D: open boundaries and the bracketing records of the time histories
// ---------------------------------------------------------------------------
inline FArray1<int> iettype, ifltype;     // (max(1, nope_global)) boundary types
inline FArray2<int> itrtype;              // (10, max(1, nope_global)) tracer boundary type
inline FArray2<double> trobc;             // (10, nope_global) tracer nudging factor
inline FArray1<double> vobc1, vobc2;      // (nope_global) inflow, outflow relaxation
inline FArray2<double> eth;               // (mnond_global, nope_global) elevation per node
inline FArray1<double> qthcon;            // (nope_global) discharge per boundary
inline FArray1<double> carea, clen;       // (nope_global) wet area and length
inline FArray2<double> th_dt;             // (ntracers, 5) record interval of text histories
inline FArray3<double> th_time;           // (ntracers, 2, 5) times of the two records
inline FArray2<double> uth, vth;          // (nvrt, nsa) prescribed boundary velocity
inline FArray4<double> ath;               // (nope_global, ntracers, 2, 5) text records
inline FArray5<float> ath2;               // (ntracers, nvrt, neta_global, 2, 5) binary records
inline FArray3<double> uthnd, vthnd;      // (nvrt, mnond_global, nope_global)
inline FArray1<double> eta_mean;          // (npa) mean elevation at Flather nodes
inline FArray4<double> trth;              // (ntracers, nvrt, mnond_global, max(1, nope_global))

// ---------------------------------------------------------------------------
// Group E: work arrays of the step, maxima, mixing, friction, tracers,
// atmospheric forcing, Coriolis and nudging
// ---------------------------------------------------------------------------
inline FArray3<double> sdbt;              // (2, nvrt, nsa) side velocities (u, v) after advection
inline FArray3<double> d2uv;              // (2, nvrt, nsa) horizontal viscosity term
inline FArray3<double> bcc;               // (2, nvrt, nsa) baroclinic force
inline FArray2<double> sparsem;           // (0:mnei_p, np) free-surface matrix rows
inline FArray3<double> dr_dxy;            // (2, nvrt, nea) density gradient of each element
inline FArray2<double> dav;               // (2, npa) depth-averaged velocity
inline FArray1<double> elevmax;           // (npa) running maximum elevation
inline FArray2<double> dav_max;           // (2, npa) velocity at the largest speed
inline FArray1<double> dav_maxmag;        // (npa) largest depth-averaged speed
inline FArray2<double> rho_mean;          // (nvrt, nea) mean density profile
inline FArray2<double> erho;              // (nvrt, nea) density at elements
inline FArray1<double> etaic;             // (npa) initial elevation
inline FArray2<double> dfv;               // (nvrt, npa) vertical eddy viscosity
inline FArray2<double> dfq1, dfq2;        // (nvrt, npa) turbulence-variable diffusivities
inline FArray1<double> diffmax, diffmin;  // (npa) limits of viscosity and diffusivity
inline FArray2<double> hdif;              // (nvrt, npa) horizontal tracer diffusivity
inline FArray1<double> shapiro;           // (nsa) Shapiro filter strength
inline FArray1<int> iadv;                 // (npa) momentum advection option
inline FArray1<double> chi, cd;           // (nsa) bottom friction factor, drag coefficient
inline FArray1<double> cdp, rmanning, rough_p;  // (npa) drag, Manning, roughness
inline FArray2<double> tr_nudge;          // (10, npa) nudging rate per module
inline FArray1<int> iwater_type;          // (npa) water type
inline FArray3<double> tr_el;             // (ntracers, nvrt, nea2) tracers in prisms
inline FArray3<double> tr_nd0, tr_nd;     // (ntracers, nvrt, npa) tracers at nodes
inline FArray1<double> windx1, windy1, windx2, windy2;  // (npa) wind, two records
inline FArray1<double> windx, windy;      // (npa) wind at the current step
inline FArray2<double> tau;               // (2, npa) wind stress / density
inline FArray1<double> windfactor;        // (npa) wind scaling factor
inline FArray1<double> pr1, airt1, shum1, pr2, airt2, shum2;  // (npa) air, two records
inline FArray1<double> pr;                // (npa) air pressure now
inline FArray1<double> sflux, srad, fluxsu, fluxlu, hradu, hradd;  // (npa) heat fluxes
inline FArray1<double> tauxz, tauyz;      // (npa) surface stress of the heat-flux model
inline FArray1<double> fluxprc, fluxevp;  // (npa) precipitation, evaporation
inline FArray1<double> cori;              // (nsa) Coriolis parameter
inline FArray2<double> fun_lat;           // (0:2, npa) latitude functions, tidal potential
inline FArray1<double> elev_nudge, uv_nudge;  // (npa) nudging rates

// ---------------------------------------------------------------------------
// Group F: three-dimensional tracer nudging values (4-byte reals), and
// set-up's buffer for one nudging record (released at the end of set-up)
// ---------------------------------------------------------------------------
inline FArray3<float> trnd_nu1, trnd_nu2, trnd_nu;  // (ntracers, nvrt, npa)
inline FArray2<float> trnd_rec4;                    // (ntracers, nvrt) set-up work

// ---------------------------------------------------------------------------
// Groups G and H: non-hydrostatic pressure and the per-node hydrostatic flag
// ---------------------------------------------------------------------------
inline FArray2<double> qnon;  // (nvrt, npa) set to 0 when allocated
inline FArray1<int> ihydro;   // (npa) only when nonhydro is 1

/// Local coordinates of the four corners of a four-node element:
/// xi = (-1, 1, 1, -1), eta = (-1, -1, 1, 1); filled by grid-derived set-up.
inline FArray1<int> ixi_n;  // (4)
inline FArray1<int> iet_n;  // (4)

/// Longitude and latitude of the nodes have been read from "hgrid.ll".
inline bool lreadll = false;

// ---------------------------------------------------------------------------
// Equation of state, closure constants, the mean profile of "ts.ic" and the
// once-per-run warning flags
// ---------------------------------------------------------------------------
/// Validity bounds of temperature (deg C) and salinity (psu) for the density
/// and the tracer clipping; set-up starts them at 0, 40, 0 and 42.
inline double tempmin = 0, tempmax = 40, saltmin = 0, saltmax = 42;
/// Schmidt numbers of the two turbulence quantities (closure constants).
inline double schk = 0, schpsi = 0;
/// The mean temperature and salinity profile of "ts.ic": nz_r points at
/// heights z_r (increasing, deepest first), and the spline second
/// derivatives (column 1 temperature, column 2 salinity).
inline int nz_r = 0;
inline FArray1<double> z_r, tem1, sal1;  // (nz_r)
inline FArray2<double> cspline_ypp;      // (nz_r, 2)
/// Once-per-run warning flags: a warning is written to unit 12 only while
/// its flag is 0, and the flag is then set to 1.
inline constexpr int nifort12 = 100;
inline FArray1<int> ifort12(nifort12);

// ---------------------------------------------------------------------------
// Inputs of the backtracking: the Kriging tables (built by the Kriging
// set-up), the side-to-structure table (hydraulic-block set-up, recomputed
// every step) and the once-per-run warning flags of the warning file.
// ---------------------------------------------------------------------------
inline int mnei_kr = 0;              ///< largest number of Kriging points of an element
inline FArray2<int> itier_nd;        // (0:mnei_kr, Kriging elements) count, then local nodes
inline FArray3<double> akrmat_nd;    // (mnei_kr+3, mnei_kr+3, Kriging elements) inverse matrices
inline FArray2<double> isblock_sd;   // (2, nsa) structure number of a side, 0 when none

}  // namespace talvex_glbl
