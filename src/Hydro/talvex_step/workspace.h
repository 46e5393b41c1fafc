//===-- Hydro/talvex_step/workspace.h - work buffers of the step -*- C++ -*-===//
/// \file
/// \brief The work buffers that live from one time step to the next, one
/// struct per phase, all held by the one StepWorkspace of the run.
///
/// Each buffer keeps its storage between steps to spare the allocation; a
/// phase resizes its own when the grid extents differ (keep_or_allocate),
/// so a phase called on its own, as in a test, sizes what it needs.  The
/// step sizes the buffers whose extents set-up has fixed before the first
/// step, and StepWorkspace::bytes() tells how much they hold.  A fresh
/// StepWorkspace (step_workspace() = {}) empties them all.
#pragma once

#include <cstddef>
#include <vector>

#include "Core/farray.h"
#include "Core/msgp/exact_sum.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/talvex_step/surface.h"

namespace talvex {

/// Phase 6: boundary and source values from the time histories.
struct HistoryWorkspace {
  std::vector<float> record_buf;        ///< one direct-access record
  std::vector<int> sources_in_element;  ///< (0..nea) point sources of each element held
  /// Of those, the sources with a concentration of their own for the
  /// tracer at hand (not ambient water).
  std::vector<int> own_in_element;
};

/// Phase 5: hydraulic-structure flows.
struct HydraulicWorkspace {
  /// Wet cross-sections of the two faces of every structure (m2): exact sums
  /// over the owned sides of this process, face f of structure m at
  /// 2 (m - 1) + f - 1.
  std::vector<talvex_msgp::ExactSum> face_area;
  FArray2<double> face_area_gb;  ///< (2, nhtblocks) their totals over the processes
};

/// Phase 7: open-boundary cross-sections, exact so that every decomposition
/// gives the same discharge velocities: areas of all boundaries, then
/// lengths.
struct ObcWorkspace {
  std::vector<talvex_msgp::ExactSum> cross_local;  ///< (2 nope_global) this process's part
  std::vector<double> cross_global;                ///< (2 nope_global) the totals
};

/// Phase 8: one node's column of the two-equation closure, entry k for
/// level or layer k (rows of the systems from entry 1).
struct TurbulenceWorkspace {
  std::vector<double> dz, s2, gb, qm, lm, c2, c3, lmax, psi, qn, psin;
  std::vector<double> a, b, c, r, u, gam;
  /// (6, nvrt, npa): the closure's six fields of the resident nodes on
  /// their way to the ghost copies.
  FArray3<double> ghost6;
  void size(int n);
};

/// Phase 9: horizontal viscosity, each (2, nvrt, nsa).
struct ViscosityWorkspace {
  FArray3<double> uv;       ///< side velocities packed u, v
  FArray3<double> swild98;  ///< their Laplacian
  FArray3<double> lap2;     ///< the Laplacian of the Laplacian (ihorcon = 2)
};

/// Phase 10: momentum backtracking and its ELAD filter.
struct BacktrackWorkspace {
  FArray3<double> over;    ///< (2, nvrt, nsa) over/undershoot of u and v
  FArray3<double> smooth;  ///< (2, nvrt, nsa) filtered velocities of one pass
  /// (4, nvrt, nsa) largest u, smallest u, largest v, smallest v at the foot
  FArray3<double> bounds;
  std::vector<talvex_glbl::bt_type> btlist;  ///< paths handed to other processes
  /// (nvrt, nea) norm of the velocity gradient of each element, -1 until
  /// a side asks for it in the step
  FArray2<double> grad_norm;
  FArray1<double> zfoot;  ///< (nvrt) level heights at the foot of a path
  FArray2<double> zwork;  ///< (nvrt, 4) level heights of the end element's nodes
};

/// Phase 11: upwind momentum advection.
struct UpwindWorkspace {
  FArray3<double> uv_side;   ///< (2, nvrt, nsa) su2, sv2 packed as vinter reads them
  std::vector<double> wbar;  ///< column work of the vertical term
};

/// Phase 13: baroclinic gradient and explicit free-surface terms.
struct BaroclinicWorkspace {
  FArray2<double> zc_e;    ///< (nvrt, nea) half-level heights of the elements
  FArray2<double> anom_e;  ///< (nvrt, nea) density anomalies at them
  std::vector<double> slopes, nbr, work_i;
  /// (4, nsa) depth integrals of one side for the explicit fluxes, and
  /// whether each side's are formed in the present step.
  FArray2<double> side_int;
  std::vector<char> side_int_done;
};

/// Phase 15: one side's column of the momentum equation, sized once for
/// nvrt and reused by every side.
struct MomentumWorkspace {
  static constexpr int nvec = 100;  ///< room for right-hand sides of the column solve
  int nvrt = -1;
  std::vector<double> dzz, dfz, a, b, c, gam, rhs, sol;
  /// (nsa + 1) 1 for a side the phase computes, by its local number (see
  /// momentum_sides).
  std::vector<unsigned char> computed;
  void size_for(int n);
  double& R(int c_, int r) { return rhs[static_cast<std::size_t>((c_ - 1) + (r - 1) * nvec)]; }
  double S(int c_, int r) const { return sol[static_cast<std::size_t>((c_ - 1) + (r - 1) * nvec)]; }
};

/// Phase 4: one node record of a nudging input.
struct NudgingWorkspace {
  std::vector<float> rec;
};

/// Phase 16: non-hydrostatic correction.
struct NonhydroWorkspace {
  /// Column work of the interim solve, (nvrt + 2), grown with nvrt.
  std::vector<double> ta, tb, tc, tr, tx, tgam, dzk, nuk;
  /// Level normals and areas of one element, levels 1..nvrt.
  std::vector<double> lnx, lny, lnz, larea;
  FArray3<double> swild98;  ///< (2, nvrt, nsa) corrected velocities to exchange
  /// Sizes the column work for nvrt levels.
  void grow_columns(int nvrt);
};

/// Phase 18: prism values to node values.
struct TracerWorkspace {
  /// (ntracers, nvrt, nea) its own buffer: the momentum phases reshape the
  /// shared scratch of this name every step, and trading shapes would
  /// reallocate it twice a step.
  FArray3<double> swild98;
  std::vector<double> sum;  ///< (ntracers) one node's weighted sums
};

/// Phase 19: tracer totals, exact so that they are the same on any
/// decomposition.
struct BedWorkspace {
  std::vector<talvex_msgp::ExactSum> mine;  ///< (ntracers) this process's sums
  std::vector<double> all;                  ///< (ntracers) the totals
};

/// Phase 20: budgets and regional fluxes.
struct BudgetWorkspace {
  std::vector<talvex_msgp::ExactSum> flux_work;
};

/// Phase 21: global result stacks and custom outputs.
struct ResultWorkspace {
  std::vector<float> buf;  ///< one record of a result stack
  FArray2<double> plane;   ///< one tracer's (level, element) values
};

/// Area and unit upward normal of the level surfaces of one element,
/// indexed by level (entry k - 1).
struct LevelSurfaces {
  std::vector<double> a, nx, ny, nz;
  void fit(int n) {
    if (static_cast<int>(a.size()) < n) a.resize(n), nx.resize(n), ny.resize(n), nz.resize(n);
  }
};

/// Phase 17: vertical velocity.
struct VerticalVelocityWorkspace {
  LevelSurfaces surfaces;  ///< one element's level surfaces
};

/// New levels, wetting and drying (levels0, levels1) and the nodal
/// velocities.
struct LevelsWorkspace {
  FArray1<double> part;          ///< (npa) water a dry node drains to its neighbours
  std::vector<double> before;    ///< (npa) elevations before the film drains
  std::vector<int> src;          ///< earlier-wet sides around one side
  FArray3<double> swild;         ///< (4, nvrt, max(npa, nsa)) exchange of levels0
  FArray3<double> side_uv;       ///< (2, nvrt, nsa) exchange of the side velocities
  FArray3<double> swild1;        ///< (4, nvrt, npa) exchange of levels1
  FArray3<double> nodal_uvw;     ///< (3, nvrt, npa) exchange of the nodal velocities
  FArray1<int> nwet;             ///< (npa) nodes touching a wet element
  std::vector<int> slist;        ///< marked sides of a wetting pass
  std::vector<double> col;       ///< one side's u, v column
  FArray2<double> su_src, sv_src;  ///< (nvrt, nsa) side velocities at the start of a pass
  FArray1<double> eta_src;       ///< (npa) elevations at the start of the final pass
  FArray1<double> raise_share;   ///< (npa) water a raised node takes from each donor (m^3)
  FArray1<double> donor_weight;  ///< (npa) a donor's ball third over the nodes it levels with (m^2)
  FArray1<double> level;         ///< (npa) common surface of a node levelled with its donors (m)
  FArray1<int> raise_kind;       ///< (npa) 0 not raised, 1 raised to 2 h0, 2 levelled with its donors
  FArray1<int> idry2, idry_e2, idry_s2;  ///< new flags of nodes, elements, sides of a pass
  FArray1<int> idry_e3;                  ///< element flags after the water test
  FArray1<int> nmark, smark;             ///< front marks (nodes also: raised)
  /// Side `to` receives the column of side `from` through element `elem`
  /// and frontier node `node` (global numbers, which fix the order of the sum).
  struct Contribution {
    int to, elem, node, from;
  };
  std::vector<Contribution> contribs;  ///< the columns handed on by one pass
};

/// Tracer transport: per-tracer sums of one face and of one boundary node.
struct TransportWorkspace {
  std::vector<double> num_buf;  ///< (ntracers) numerators, outflow shares
  std::vector<double> sum_buf;  ///< (ntracers) boundary sums
};

/// Work space of the spline fit, grown to the longest profile fitted.
struct SplineWork {
  std::vector<double> a, b, c, r, gam;
  void reserve(int n) {
    const std::size_t m = static_cast<std::size_t>(n);
    if (a.size() >= m) return;
    for (auto* v : {&a, &b, &c, &r, &gam}) v->resize(m);
  }
};

/// Cubic splines of vertical profiles.
struct SplineWorkspace {
  SplineWork work;              ///< the tridiagonal system of the fit
  std::vector<double> ypp, yp;  ///< derivatives of a fit and its evaluation
};

/// The vertical splines of a nodal quantity, fitted once per call of the
/// side gradients.
struct NodeSplines {
  const FArray2<double>* var = nullptr;
  FArray2<double> ypp;  // (nvrt, npa) second derivatives, levels kbp..nvrt
  std::vector<double> yp;

  /// Value at the side's levels zs(kbs..nvrt, j) of node n's spline, into
  /// out[kbs..nvrt]; heights are cut at zmax and, with ixtr 0, raised to zmin.
  void at_side(int n, int j, double zmin, double zmax, int ixtr, double* out) const;
};

/// Reference density and horizontal gradients at sides.
struct DensityWorkspace {
  std::vector<double> zm, tt, ss;  ///< (nvrt + 1) one mean profile
  NodeSplines sp;                  ///< splines of the gradient's quantity
  std::vector<double> fa, fb, fc, fd;  ///< (nvrt + 1) one side's values
};

/// Atmospheric forcing: the fields read from the forcing files, kept for
/// the run.
struct ForcingWorkspace {
  std::vector<double> cf_field;   ///< one field of a CF file on the grid's nodes
  std::vector<double> cf_global;  ///< rank 0: (np_global, ncomp) values of a direct CF file
  std::vector<float> sflux_record;       ///< one (nx, ny) record of a forcing file
  FArray2<double> sflux_later;           ///< (nx, ny) the later record of a time bracket
  FArray2<double> sflux_grid;            ///< (nx, ny) a dataset's grid values
  std::vector<double> sflux_1, sflux_2;  ///< the two datasets' values at the output points
};

/// The work buffers of every phase of the step.
struct StepWorkspace {
  ForcingWorkspace forcing;
  NudgingWorkspace nudging;
  HydraulicWorkspace hydraulic;
  HistoryWorkspace history;
  ObcWorkspace obc;
  TurbulenceWorkspace turbulence;
  ViscosityWorkspace viscosity;
  BacktrackWorkspace backtrack;
  UpwindWorkspace upwind;
  BaroclinicWorkspace baroclinic;
  MomentumWorkspace momentum;
  NonhydroWorkspace nonhydro;
  TracerWorkspace tracer;
  BedWorkspace bed;
  BudgetWorkspace budget;
  ResultWorkspace result;
  DepthIntegratedWorkspace depth_integrated;
  step_fluxes::Workspace fluxes;
  VerticalVelocityWorkspace vertical_velocity;
  LevelsWorkspace levels;
  TransportWorkspace transport;
  SplineWorkspace splines;
  DensityWorkspace density;

  /// Bytes the buffers hold (their storage, not their capacity).
  std::size_t bytes() const;
};

/// The step's workspace, held for the run; defined with the step.
extern StepWorkspace the_step_workspace;
inline StepWorkspace& step_workspace() { return the_step_workspace; }

/// Sizes the buffers whose extents set-up has fixed (the grid, nvrt,
/// ntracers), as the phases that will use them under the run's switches
/// would; keeps those already sized.  Called at the start of every step.
void size_step_workspace(StepWorkspace& w);

}  // namespace talvex
