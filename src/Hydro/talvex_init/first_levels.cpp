//===-- Hydro/talvex_init/first_levels.cpp - state at the start step -*- C++ -*-===//
/// \file
/// \brief Set-up phase 18, the last of set-up: the bottom position at the
/// start step, depths at sides and elements, the levels, nodal velocities
/// and densities of the start state, the heat flux of heat-budget runs and
/// the line that announces the time loop; set-up's work buffers go.
#include <algorithm>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_init/initial_state.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;

void first_levels_state(int iths) {
  const bool root = talvex_msgp::myrank == 0;

  // Bottom position: the share of the bed deformation applied by the start
  // step (all of it after ibdef steps), then the depth by the bed motion.
  double bdvel[3] = {0, 0, 0};
  for (int i = 1; i <= npa; ++i) {
    bdef1(i) = ibdef > 0 ? bdef(i) / ibdef * std::min(ibdef, iths) : 0.0;
    if (imm == 1) {
      dp(i) = dp00(i) - bdef1(i);
    } else if (imm == 2) {
      double dep = dp(i);
      update_bdef(iths * dt, xnd(i), ynd(i), dep, bdvel);
      dp(i) = dep;
    }
    if (ivcor == 2) hmod(i) = std::min(dp(i), h_s);
  }
  for (int j = 1; j <= nsa; ++j) dps(j) = (dp(isidenode(1, j)) + dp(isidenode(2, j))) / 2;
  for (int e = 1; e <= nea; ++e) {
    double d = dp(elnode(1, e));
    for (int l = 2; l <= i34(e); ++l) d = std::min(d, dp(elnode(l, e)));
    dpe(e) = d;
  }

  if (inunfl == 1)
    levels1(iths, iths);
  else
    levels0(iths, iths);
  if (root) fio::write_list(16, "done computing initial vgrid...");

  nodalvel();
  if (root) fio::write_list(16, "done computing initial nodal vel...");

  prho = -99.0;
  for (int i = 1; i <= npa; ++i) {
    if (idry(i) == 1) continue;
    for (int k = 1; k <= nvrt; ++k)
      prho(k, i) = eqstate(1, iplg(i), tr_nd(1, k, i), tr_nd(2, k, i), znl(std::max(k, kbp(i)), i));
  }
  erho = -99.0;
  for (int e = 1; e <= nea; ++e) {
    if (idry_e(e) == 1) continue;
    for (int k = 1; k <= nvrt; ++k)
      erho(k, e) = eqstate(2, ielg(e), tr_el(1, k, e), tr_el(2, k, e), ze(std::max(k, kbe(e)), e));
  }
  if (ibcc_mean == 1 || (ihot == 0 && flag_ic(1) == 2))
    mean_density();
  else
    rho_mean = 0.0;
  if (root) fio::write_list(16, "done computing initial density...");

  if (ihconsv != 0) {
    for (int i = 1; i <= npa; ++i) sflux(i) = -fluxsu(i) - fluxlu(i) - (hradu(i) - hradd(i));
    if (root) fio::write_list(16, "heat budge model completes...");
  }
}

void init_first_levels(int& iths, int ntime) {
  if (ihot == 0) iths = 0;
  first_levels_state(iths);
  if (talvex_msgp::myrank == 0) {
    fio::write_list(16, "time stepping begins...", iths + 1, ntime);
    fio::flush(16);
  }
  difnum_max_l2 = 0;
  iths_main = iths;
  // The record buffer of the nudging data belongs to set-up.
  trnd_rec4.deallocate();
}

}  // namespace talvex
