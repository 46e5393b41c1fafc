//===-- Hydro/talvex_step/baroclinic.cpp - second preparation ---*- C++ -*-===//
/// \file
/// \brief The baroclinic force at side levels and the explicit part of the
/// new depth-integrated velocity of every element.
///
/// The density gradient of an element is found level by level from the
/// anomaly differences towards its neighbours (vertical cubic splines carry
/// each neighbour's profile to the element's half levels), interpolated to
/// the side half levels and integrated down from the surface.  The explicit
/// flux gathers what the depth-integrated momentum equation knows before the
/// new elevation: advected velocity, Coriolis, viscosity, wind, air
/// pressure, tidal potential, baroclinic and non-hydrostatic gradients, each
/// with its bottom-friction coupling.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/glbl/surface.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/surface.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

constexpr double rho0 = 1000;
/// Sine of one degree: direction pairs closer to parallel give no gradient.
constexpr double sin_one_degree = 0.01745240643728351;

}  // namespace

void baroclinic_force() {
  using namespace talvex_glbl;
  // Half-level heights and density anomalies of every element, refilled
  // every step for the wet elements.
  BaroclinicWorkspace& w = step_workspace().baroclinic;
  FArray2<double>&zc_e = w.zc_e, &anom_e = w.anom_e;
  std::vector<double>&slopes = w.slopes, &nbr = w.nbr;
  talvex_msgp::keep_or_allocate(zc_e, "STEP: baroclinic work allocation failure", nvrt, nea);
  talvex_msgp::keep_or_allocate(anom_e, "STEP: baroclinic work allocation failure", nvrt, nea);
  slopes.resize(nvrt + 1);
  nbr.resize(3 * static_cast<std::size_t>(nvrt + 1));

  // 1. Splines of the anomaly over the half levels of every wet element.
  talvex_msgp::keep_or_allocate(hp_int, "STEP: other allocation failure", nvrt, nea, 2);
  for (long k = 0, n = hp_int.size(); k < n; ++k) hp_int.data()[k] = 0;
  for (int e = 1; e <= nea; ++e) {
    if (idry_e(e) == 1 || kbe(e) < 1) continue;
    const int b = kbe(e);
    for (int k = b + 1; k <= nvrt; ++k) {
      zc_e(k, e) = (ze(k - 1, e) + ze(k, e)) / 2;
      anom_e(k, e) = erho(k, e) - rho_mean(k, e);
    }
    if (b + 1 == nvrt) {
      hp_int(nvrt, e, 1) = anom_e(nvrt, e);
    } else {
      cubic_spline(nvrt - b, &zc_e(b + 1, e), &anom_e(b + 1, e), 0, 0, &hp_int(b + 1, e, 1),
                   slopes.data());
    }
  }

  // 2. Density gradient in the prisms of the wet resident elements.
  dr_dxy = 0.0;
  for (int e = 1; e <= ne; ++e) {
    if (idry_e(e) == 1 || kbe(e) < 1) continue;
    const int b = kbe(e);
    const auto a = anom_e.column(e);
    bool wet_nb[3];
    for (int j = 1; j <= 3; ++j) {
      const int e2 = ic3(j, e);
      if (e2 < 0) talvex_msgp::parallel_abort("MAIN: bcc neighbor outside");
      wet_nb[j - 1] = e2 > 0 && idry_e(e2) != 1 && kbe(e2) >= 1;
      if (!wet_nb[j - 1]) continue;
      double* nv = nbr.data() + static_cast<std::size_t>(j - 1) * (nvrt + 1);  // nv[k]
      const int b2 = kbe(e2);
      if (b2 + 1 == nvrt) {
        // A single-layer neighbour has one anomaly; it stands for its whole
        // (one-layer) column at every half level of this element.
        for (int k = b + 1; k <= nvrt; ++k) nv[k] = hp_int(nvrt, e2, 1);
      } else {
        const double zlo = std::max(zc_e(b + 1, e), zc_e(b2 + 1, e2));
        const double zhi = std::min(zc_e(nvrt, e), zc_e(nvrt, e2));
        eval_cubic_spline(nvrt - b2, &zc_e(b2 + 1, e2), &anom_e(b2 + 1, e2), &hp_int(b2 + 1, e2, 1),
                          nvrt - b, &zc_e(b + 1, e), 1, zlo, zhi, nv + b + 1);
      }
      // Where this element reaches well below the neighbour's bed the
      // neighbour adds no gradient.
      const double zb = ze(b, e), zb2 = ze(b2, e2);
      if (zb < zb2 && -zb >= hw_depth && std::abs(zb - zb2) >= -zb * hw_ratio)
        for (int k = b + 1; k <= nvrt; ++k)
          if (zc_e(k, e) < zb2) nv[k] = a(k);
    }
    // Directions do not depend on the level.
    double dx[3], dy[3];
    for (int j = 1; j <= 3; ++j) {
      const int e2 = ic3(j, e);
      if (wet_nb[j - 1]) {
        dx[j - 1] = xctr(e2) - xctr(e);
        dy[j - 1] = yctr(e2) - yctr(e);
      } else {
        const int u = elnode(nxq(1, j, 3), e), w = elnode(nxq(2, j, 3), e);
        dx[j - 1] = ynd(w) - ynd(u);
        dy[j - 1] = xnd(u) - xnd(w);
      }
    }
    for (int k = b + 1; k <= nvrt; ++k) {
      double c[3];
      for (int j = 0; j < 3; ++j)
        c[j] = wet_nb[j] ? nbr[static_cast<std::size_t>(j) * (nvrt + 1) + k] - a(k) : 0.0;
      double gx = 0, gy = 0;
      int npair = 0;
      for (int j = 1; j <= 3; ++j) {
        const int j2 = nxq(1, j, 3);
        const double a1 = dx[j - 1], b1 = dy[j - 1], a2 = dx[j2 - 1], b2 = dy[j2 - 1];
        const double l1 = magnitude(a1, b1), l2 = magnitude(a2, b2);
        if (l1 == 0 || l2 == 0) talvex_msgp::abort_with("MAIN: baroc. failure (2):", ielg(e), j, k);
        const double det = a1 * b2 - b1 * a2;
        if (std::abs(det) / (l1 * l2) > sin_one_degree) {
          const double c1 = c[j - 1], c2 = c[j2 - 1];
          gx += (b2 * c1 - b1 * c2) / det;
          gy += (a1 * c2 - c1 * a2) / det;
          ++npair;
        }
      }
      if (npair == 0) talvex_msgp::abort_with("MAIN: baroc. failure (3):", ielg(e), k);
      dr_dxy(1, k, e) = gx / npair;
      dr_dxy(2, k, e) = gy / npair;
    }
  }
  talvex_msgp::exchange_e3d_2(dr_dxy);

  // 3. Force at the side levels of the wet resident sides.
  const double fac = rampbc * kGrav / rho0;
  double* gk = nbr.data();  // gk[2*k + c - 1]: gradient at side half level k
  for (int s = 1; s <= ns; ++s) {
    if (idry_s(s) == 1 || kbs(s) < 1) continue;
    const int bs = kbs(s);
    for (int k = bs + 1; k <= nvrt; ++k) {
      const double zh = (zs(k - 1, s) + zs(k, s)) / 2;
      double sx = 0, sy = 0;
      int nel = 0;
      for (int l = 1; l <= 2; ++l) {
        const int e = isdel(l, s);
        if (e == 0 || idry_e(e) == 1 || kbe(e) < 1) continue;
        double out[2];
        int ibelow = 0;
        vinter(2, nvrt, 2, zh, kbe(e) + 1, nvrt, k, &zc_e(1, e), &dr_dxy(1, 1, e), out, ibelow);
        sx += out[0];
        sy += out[1];
        ++nel;
      }
      if (nel == 0) talvex_msgp::parallel_abort("MAIN: impossible 101");
      gk[2 * k] = sx / nel;
      gk[2 * k + 1] = sy / nel;
    }
    bcc(1, nvrt, s) = bcc(2, nvrt, s) = 0;
    for (int k = nvrt - 1; k >= bs; --k) {
      const double dz = zs(k + 1, s) - zs(k, s);
      bcc(1, k, s) = bcc(1, k + 1, s) - fac * dz * gk[2 * (k + 1)];
      bcc(2, k, s) = bcc(2, k + 1, s) - fac * dz * gk[2 * (k + 1) + 1];
    }
  }
  talvex_msgp::exchange_s3d_2(bcc);
}

namespace {

/// Depth integrals of side s over its levels (bottom level bs): of the
/// viscosity term d2uv and of the advected velocity sdbt, into in[0..1] and
/// in[2..3]; a single-layer side (single) carries them with the mid-step
/// depth ratio r.
void side_integrals(int s, int bs, bool single, double r, double* in) {
  using namespace talvex_glbl;
  double vx = 0, vy = 0, ix = 0, iy = 0;
  for (int k = bs + 1; k <= nvrt; ++k) {
    const double dz = zs(k, s) - zs(k - 1, s);
    vx += dz * (d2uv(1, k, s) + d2uv(1, k - 1, s)) / 2;
    vy += dz * (d2uv(2, k, s) + d2uv(2, k - 1, s)) / 2;
    if (!single) {
      ix += dz * (sdbt(1, k, s) + sdbt(1, k - 1, s)) / 2;
      iy += dz * (sdbt(2, k, s) + sdbt(2, k - 1, s)) / 2;
    }
  }
  if (single) {
    const double dz = (zs(nvrt, s) - zs(nvrt - 1, s)) * r;
    ix = dz * sdbt(1, nvrt, s);
    iy = dz * sdbt(2, nvrt, s);
    vx *= r;
    vy *= r;
  }
  in[0] = vx, in[1] = vy, in[2] = ix, in[3] = iy;
}

}  // namespace

void explicit_fluxes() {
  using namespace talvex_glbl;
  const bool blocks = ihydraulics != 0 && hydraulic_structures::nhtblocks >= 1;
  BaroclinicWorkspace& ws = step_workspace().baroclinic;
  std::vector<double>& work_i = ws.work_i;
  work_i.resize(2 * static_cast<std::size_t>(nvrt + 1));
  FArray2<double>& side_int = ws.side_int;
  std::vector<char>& side_int_done = ws.side_int_done;
  talvex_msgp::keep_or_allocate(side_int, "STEP: baroclinic work allocation failure", 4, nsa);
  side_int_done.assign(static_cast<std::size_t>(nsa), 0);
  for (int e = 1; e <= nea; ++e) {
    bool levelled = kbe(e) >= 1;
    for (int j = 1; j <= 3; ++j) levelled = levelled && kbs(elside(j, e)) >= 1;
    if (idry_e(e) == 1 || !levelled || (blocks && talvex_glbl::isblock_el(e) >= 1)) {
      // Dry, blocked, or without levels: no explicit flux.
      expl_flux(1, e) = expl_flux(2, e) = 0;
      continue;
    }
    double sh = 0, sm = 0, schi = 0, px = 0, py = 0, psx = 0, psy = 0, tx = 0, ty = 0;
    double bx = 0, by = 0, cx = 0, cy = 0, fx = 0, fy = 0, ax = 0, ay = 0;
    const bool tidal = dpe(e) >= tip_dp;
    for (int j = 1; j <= 3; ++j) {
      const int m = elnode(j, e), s = elside(j, e);
      const int u = isidenode(1, s), w = isidenode(2, s);
      const int bs = kbs(s);
      const bool single = bs == nvrt - 1;
      // A single-layer side carries its water with the depth of mid-step.
      const double r = single ? hmid(s) : 1.0;
      const double hs = ((eta2(u) + eta2(w)) / 2 + dps(s)) * r;
      const double hx = single ? hhat(s) : hs;
      const double lam = single ? 0.0 : 1.0;
      const double mu = single ? hhat(s) / hs : 1.0;
      sh += hx / 3;
      sm += mu / 3;
      schi += lam * chi(s) / 3;
      px += dldxy(j, 1, e) * pr(m);
      py += dldxy(j, 2, e) * pr(m);
      if (tidal) {
        psx += dldxy(j, 1, e) * tide_pot(m);
        psy += dldxy(j, 2, e) * tide_pot(m);
      }
      tx += mu * (tau(1, u) + tau(1, w)) / 2 / 3;
      ty += mu * (tau(2, u) + tau(2, w)) / 2 / 3;
      bx += lam * chi(s) * sdbt(1, bs + 1, s) / 3;
      by += lam * chi(s) * sdbt(2, bs + 1, s) / 3;
      // Depth integrals of the viscosity and of the advected velocity, the
      // side's own: formed once for the two elements of the side.
      double* in = side_int.col(s);  // the side's four values, in[0..3]
      if (!side_int_done[static_cast<std::size_t>(s - 1)]) {
        side_int_done[static_cast<std::size_t>(s - 1)] = 1;
        side_integrals(s, bs, single, r, in);
      }
      const double vx = in[0], vy = in[1], ix = in[2], iy = in[3];
      cx += (mu * cori(s) * huv(2, s) + mu * vx) / 3;
      cy += (-mu * cori(s) * huv(1, s) + mu * vy) / 3;
      fx += lam * chi(s) * (cori(s) * sv2(bs + 1, s) + d2uv(1, bs + 1, s)) / 3;
      fy += lam * chi(s) * (-cori(s) * su2(bs + 1, s) + d2uv(2, bs + 1, s)) / 3;
      ax += mu * ix / 3;
      ay += mu * iy / 3;
    }
    const double gx = kEarthTideGrav * psx - px / 1000;
    const double gy = kEarthTideGrav * psy - py / 1000;
    double f1 = dt * (gx * sh + cx + tx - bx - dt * (gx * schi + fx)) + ax;
    double f2 = dt * (gy * sh + cy + ty - by - dt * (gy * schi + fy)) + ay;

    if (ibc == 0) {
      for (int j = 1; j <= 3; ++j)
        if (prho(1, elnode(j, e)) < -98) talvex_msgp::parallel_abort("Impossible dry 5");
      const int b = kbe(e);
      double* ii = work_i.data();  // ii[2*k + c - 1] = I(c, k)
      ii[2 * nvrt] = ii[2 * nvrt + 1] = 0;
      for (int k = nvrt - 1; k >= b; --k) {
        const double dz = ze(k + 1, e) - ze(k, e);
        ii[2 * k] = ii[2 * (k + 1)] + dz * dr_dxy(1, k + 1, e);
        ii[2 * k + 1] = ii[2 * (k + 1) + 1] + dz * dr_dxy(2, k + 1, e);
      }
      double p1 = 0, p2 = 0;
      for (int k = b + 1; k <= nvrt; ++k) {
        const double d = ze(k, e) - ze(k - 1, e);
        p1 += d / 2 * (2 * ii[2 * k] + d * dr_dxy(1, k, e));
        p2 += d / 2 * (2 * ii[2 * k + 1] + d * dr_dxy(2, k, e));
      }
      p1 *= -kGrav / rho0;
      p2 *= -kGrav / rho0;
      f1 += dt * sm * rampbc * p1 + dt * dt * schi * rampbc * (kGrav / rho0) * ii[2 * (b + 1)];
      f2 += dt * sm * rampbc * p2 + dt * dt * schi * rampbc * (kGrav / rho0) * ii[2 * (b + 1) + 1];
    }

    if (nonhydro == 1) {
      double r1 = 0, r2 = 0;
      for (int j = 1; j <= 3; ++j) {
        const int s = elside(j, e), bs = kbs(s);
        double q1 = 0, q2 = 0;
        for (int k = bs + 1; k <= nvrt; ++k) {
          const double dz = zs(k, s) - zs(k - 1, s);
          q1 += dz * (dqnon_dxy(1, k, s) + dqnon_dxy(1, k - 1, s)) / 2;
          q2 += dz * (dqnon_dxy(2, k, s) + dqnon_dxy(2, k - 1, s)) / 2;
        }
        f1 -= dt * q1 / 3;
        f2 -= dt * q2 / 3;
        r1 += dqnon_dxy(1, bs + 1, s) / 3;
        r2 += dqnon_dxy(2, bs + 1, s) / 3;
      }
      f1 += dt * dt * schi * r1;
      f2 += dt * dt * schi * r2;
    }
    expl_flux(1, e) = f1;
    expl_flux(2, e) = f2;
  }
}

void step_baroclinic_explicit(int) {
  using namespace talvex_glbl;
  if (!expl_flux.allocated() || expl_flux.size(2) != nea)
    talvex_msgp::allocate_or_abort(expl_flux, "STEP: other allocation failure", 2, nea);
  bcc = 0.0;
  if (ibc == 0) baroclinic_force();
  if (nonhydro == 1) {
    hgrad_nodes(1, 0, nvrt, npa, nsa, qnon, dqnon_dxy);
    talvex_msgp::exchange_s3d_2(dqnon_dxy);
  }
  explicit_fluxes();
  if (talvex_msgp::myrank == 0) fio::write_list(16, "done 2nd preparation");
}

}  // namespace talvex
