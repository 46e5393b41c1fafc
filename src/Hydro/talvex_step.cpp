//===-- Hydro/talvex_step.cpp - one time step -------------------*- C++ -*-===//
/// \file
/// \brief talvex_step: the semi-implicit step as a fixed sequence of phases.
///
/// Every process runs the same phases in the same order: the conditions
/// below depend only on run parameters and global counts, which are equal
/// on every process, so collective calls inside the phases always match.
/// The phases themselves live in Hydro/talvex_step/.
#include "Hydro/talvex_step.h"

#include <climits>
#include <cmath>

#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

StepWorkspace the_step_workspace;

namespace {

// Work arrays of the step keep their storage from step to step and start
// every step at zero.
template <class A, class... E>
void zeroed_work(A& a, const char* msg, E... ext) {
  talvex_msgp::keep_or_allocate(a, msg, ext...);
  a = 0;
}

bool any_nudged_module() {
  for (int k = 1; k <= talvex_glbl::ntr_modules; ++k)
    if (talvex_glbl::inu_tr(k) == 2) return true;
  return false;
}

}  // namespace

void step_allocate_work() {
  using namespace talvex_glbl;
  if (nonhydro == 1) {
    const char* msg = "STEP: Nonhydro allocation failure";
    zeroed_work(qhat, msg, nvrt, npa);
    zeroed_work(dqnon_dxy, msg, 2, nvrt, nsa);
    zeroed_work(qmatr, msg, nvrt, Range{-1, 1}, Range{0, mnei + 1}, np);
    zeroed_work(qir, msg, nvrt, np);
  }
  // Only the baroclinic force and the non-hydrostatic correction read it.
  if (ibc == 0 || nonhydro == 1) zeroed_work(hp_int, "STEP: other allocation failure", nvrt, nea, 2);
  zeroed_work(swild9, "STEP: alloc failure (3)", ntracers, nvrt);
  zeroed_work(tide_pot, "STEP: other allocation failure", npa);
  zeroed_work(vsource, "STEP: other allocation failure", nea);
  if (if_source == 1) zeroed_work(msource, "STEP: allocation failure (2)", ntracers, nea);
  if (ibtrack_test == 1) zeroed_work(tsd, "STEP: tsd allocation failure", nvrt, nsa);
  if (nws == 4) zeroed_work(wind_uvp, "MAIN: failed to alloc. (71)", np_global, 3);
  if (nws == 5 || nws == 6) zeroed_work(wind_uvp, "MAIN: failed to alloc. (72)", npa, 3);
  size_step_workspace(step_workspace());
}

void step_end(int it) {
  using namespace talvex_glbl;
  if (talvex_msgp::myrank == 0) {
    fio::write(16, "(a,i12,a,f20.6)", "TIME STEP= ", it, ";  TIME= ", time_stamp);
    fio::write(6, "(a,i12,a,f20.6)", "TIME STEP= ", it, ";  TIME(sec)= ", time_stamp);
    fio::flush(16);
  }
  talvex_msgp::parallel_barrier();
}

void step_check_finite_state(int it) {
  using namespace talvex_glbl;
  // etatot is the same on every process, so all of them take this branch.
  if (std::isfinite(etatot)) return;
  int first = INT_MAX;
  for (int i = 1; i <= np; ++i)
    if (!std::isfinite(eta2(i))) first = std::min(first, iplg(i));
  int gfirst = INT_MAX;
  talvex_msgp::check_mpi(
      MPI_Allreduce(&first, &gfirst, 1, talvex_msgp::itype, MPI_MIN, talvex_msgp::comm),
      "STEP: allreduce of the first non-finite elevation");
  if (gfirst == INT_MAX)
    talvex_msgp::abort_with("STEP: the sum of absolute elevations overflows at step", it);
  talvex_msgp::abort_with("STEP: the elevation is not finite at step", it,
                          "; first at global node", gfirst);
}

void talvex_step(const int& it) {
  using namespace talvex_glbl;
  step_allocate_work();
  it_main = it;
  time_stamp = it * dt;

  step_ramps_tide(it);                                       // 2
  step_atmospheric_forcing(it);                              // 3
  if (any_nudged_module()) step_nudging_inputs(it);          // 4
  if (ihydraulics != 0 && hydraulic_structures::nhtblocks >= 1) step_hydraulic_flows(it);  // 5
  step_history_values(it);     // 6 (each history file tests its own count)
  step_obc_velocities(it);                                   // 7
  step_bottom_drag(it);                                      // 8
  step_turbulence(it);
  step_horizontal_viscosity(it);                             // 9
  if (iupwind_mom == 0)
    step_momentum_backtracking(it);                          // 10
  else
    step_upwind_momentum(it);                                // 11
  step_depth_integrated(it);                                 // 12
  step_baroclinic_explicit(it);                              // 13
  step_free_surface(it);                                     // 14
  step_check_finite_state(it);
  step_momentum(it);                                         // 15
  step_velocity_conditions(it);
  if (nonhydro == 1) step_nonhydro(it);                      // 16
  step_vertical_velocity(it);                                // 17
  if (ibc == 0 || ibtp == 1)
    step_tracers(it);                                        // 18
  else if (talvex_msgp::myrank == 0)
    fio::write_list(16, "done solving transport equation");
  step_bed_levels(it);                                       // 19
  if (iflux != 0 || ihydlg != 0) step_budgets(it);           // 20
  step_result_output(it);                                    // 21
  if (iout_sta != 0) step_station_output(it);                // 22
  if (nhot == 1 && nhot_write > 0 && it % nhot_write == 0)
    step_hotstart_output(it);                                // 23
  step_end(it);                                              // 24
}

}  // namespace talvex
