//===-- Hydro/talvex_step/workspace.cpp - work buffers of the step -*- C++ -*-===//
/// \file
/// \brief Sizing and size of the work buffers the step keeps from step to
/// step.
#include "Hydro/talvex_step/workspace.h"

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex {

namespace {

// Counts the elements in use, not the spare capacity. Memory that an element itself owns on the
// heap would not show in sizeof(T).
template <class T>
std::size_t bytes_of(const std::vector<T>& v) {
  return v.size() * sizeof(T);
}
// The same count for arrays of any rank R; overload resolution picks this one or the vector one
// for each buffer that bytes() passes.
template <class T, int R>
std::size_t bytes_of(const FArray<T, R>& a) {
  return a.size() * sizeof(T);
}

}  // namespace

// With n + 2 entries both entry 0 and entry n + 1 exist, so for n = 30 the valid indices are 0 to
// 31. The ghost6 buffer is not sized here.
void TurbulenceWorkspace::size(int n) {
  for (auto* w :
       {&dz, &s2, &gb, &qm, &lm, &c2, &c3, &lmax, &psi, &qn, &psin, &a, &b, &c, &r, &u, &gam})
    talvex_msgp::keep_or_allocate(*w, "STEP: turbulence work allocation failure", n + 2);
}

void MomentumWorkspace::size_for(int n) {
  // The stored nvrt stands for the extents of all the buffers below, so they must not be resized
  // elsewhere. It starts at -1, which makes the first call allocate.
  if (nvrt == n) return;
  nvrt = n;
  const char* msg = "STEP: momentum work allocation failure";
  for (auto* v : {&dzz, &dfz, &a, &b, &c, &gam}) talvex_msgp::allocate_or_abort(*v, msg, n + 1);
  // Row r of R() starts at (r - 1) * nvec, so n + 1 rows are held. With n = 30 that is 3100
  // entries, and the last, R(100, 31), lies at 99 + 3000 = 3099. The cast has the product formed
  // in long rather than int.
  talvex_msgp::allocate_or_abort(rhs, msg, static_cast<long>(nvec) * (n + 1));
  talvex_msgp::allocate_or_abort(sol, msg, static_cast<long>(nvec) * (n + 1));
}

void NonhydroWorkspace::grow_columns(int nvrt) {
  for (auto* v : {&ta, &tb, &tc, &tr, &tx, &tgam, &dzk, &nuk, &lnx, &lny, &lnz, &larea})
    talvex_msgp::keep_or_allocate(*v, "STEP: Nonhydro allocation failure", nvrt + 2);
}

std::size_t StepWorkspace::bytes() const {
  std::size_t n = 0;
  // The fold over the comma operator adds the arguments one by one, so a single call can mix
  // vectors and FArrays of different element types and ranks. A buffer counts only if it is named
  // in one of the calls below.
  auto add = [&n](const auto&... a) { ((n += bytes_of(a)), ...); };
  add(nudging.rec);
  add(hydraulic.face_area, hydraulic.face_area_gb);
  add(history.record_buf, history.sources_in_element, history.own_in_element);
  add(obc.cross_local, obc.cross_global);
  const TurbulenceWorkspace& t = turbulence;
  add(t.dz, t.s2, t.gb, t.qm, t.lm, t.c2, t.c3, t.lmax, t.psi, t.qn, t.psin, t.a, t.b, t.c, t.r,
      t.u, t.gam, t.ghost6);
  add(viscosity.uv, viscosity.swild98, viscosity.lap2);
  add(backtrack.over, backtrack.smooth, backtrack.bounds, backtrack.btlist, backtrack.grad_norm,
      backtrack.zfoot, backtrack.zwork);
  add(upwind.uv_side, upwind.wbar);
  add(baroclinic.zc_e, baroclinic.anom_e, baroclinic.slopes, baroclinic.nbr, baroclinic.work_i);
  const MomentumWorkspace& m = momentum;
  add(m.dzz, m.dfz, m.a, m.b, m.c, m.gam, m.rhs, m.sol, m.computed);
  const NonhydroWorkspace& q = nonhydro;
  add(q.ta, q.tb, q.tc, q.tr, q.tx, q.tgam, q.dzk, q.nuk, q.lnx, q.lny, q.lnz, q.larea, q.swild98);
  add(tracer.swild98, tracer.sum);
  add(bed.mine, bed.all);
  add(budget.flux_work);
  add(result.buf, result.plane);
  add(depth_integrated.eta_mid, depth_integrated.side_eta);
  const step_fluxes::Workspace& f = fluxes;
  add(f.part, f.g, f.dq, f.ze_new, f.qlayer, f.qball, f.scratch.ball, f.scratch.sides,
      f.scratch.psi, f.scratch.half, f.z_nodes, f.z_known);
  const LevelSurfaces& ls = vertical_velocity.surfaces;
  add(ls.a, ls.nx, ls.ny, ls.nz);
  const ForcingWorkspace& fw = forcing;
  add(fw.cf_field, fw.cf_global, fw.sflux_record, fw.sflux_later, fw.sflux_grid, fw.sflux_1,
      fw.sflux_2);
  const LevelsWorkspace& l = levels;
  add(l.part, l.before, l.src, l.swild, l.side_uv, l.swild1, l.nodal_uvw, l.nwet, l.slist, l.col,
      l.su_src, l.sv_src, l.eta_src, l.raise_share, l.idry2, l.idry_e2, l.idry_s2, l.idry_e3,
      l.nmark, l.smark, l.contribs);
  add(transport.num_buf, transport.sum_buf);
  const SplineWork& sw = splines.work;
  add(sw.a, sw.b, sw.c, sw.r, sw.gam, splines.ypp, splines.yp);
  const DensityWorkspace& d = density;
  add(d.zm, d.tt, d.ss, d.sp.ypp, d.sp.yp, d.fa, d.fb, d.fc, d.fd);
  return n;
}

void size_step_workspace(StepWorkspace& w) {
  using namespace talvex_glbl;
  using talvex_msgp::keep_or_allocate;
  w.momentum.size_for(nvrt);
  // The two momentum advection schemes exclude each other, so only the buffers of the chosen one
  // are sized.
  if (iupwind_mom == 0) {
    // The ELAD filter alone reads these three.
    if (inter_mom != 0) {
      const char* msg = "MAIN: fail to allocate swild98 (3.2)";
      keep_or_allocate(w.backtrack.over, msg, 2, nvrt, nsa);
      keep_or_allocate(w.backtrack.smooth, msg, 2, nvrt, nsa);
      keep_or_allocate(w.backtrack.bounds, msg, 4, nvrt, nsa);
    }
  } else {
    // Same extents as in step_upwind_momentum, whose own call then finds the array already
    // fitting.
    keep_or_allocate(w.upwind.uv_side, "STEP: upwind allocation failure", 2, nvrt, nsa);
  }
  if (ihorcon != 0) {
    const char* msg = "MAIN: fail to allocate swild98 (3)";
    keep_or_allocate(w.viscosity.uv, msg, 2, nvrt, nsa);
    keep_or_allocate(w.viscosity.swild98, msg, 2, nvrt, nsa);
    // The second Laplacian is needed for ihorcon = 2 alone; other nonzero values do with the two
    // arrays above.
    if (ihorcon == 2) keep_or_allocate(w.viscosity.lap2, msg, 2, nvrt, nsa);
  }
}

}  // namespace talvex
