//===-- Hydro/talvex_step/free_surface.cpp - the elevation equation -*- C++ -*-===//
/// \file
/// \brief Assembles and solves the free-surface equation of the step.
///
/// Each resident node owns one row: the Galerkin form of the depth-integrated
/// continuity equation with linear triangles, i.e. a consistent mass matrix
/// (lumped at dry elements) plus the implicit gravity-wave term
/// (thetai^2 g dt^2 hhat, only where water can flow), with the
/// previous elevation, bed motion, explicit and previous depth-integrated
/// velocities, sources and the open-boundary and structure-face fluxes on the
/// right.  Flather and stage-discharge boundaries add matrix terms too.  The
/// rows are stored over the node's neighbour list (sparsem) and solved by
/// the distributed conjugate gradient with the imposed boundary elevations
/// as fixed values.
#include <mpi.h>

#include <algorithm>
#include <cmath>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/glbl/surface.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/msgp/exact_sum.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/solver_subs.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/talvex_step/surface.h"

namespace talvex {

namespace {


/// Column of node n in the row of resident node i.
inline int column_of(int i, int n) {
  using namespace talvex_glbl;
  const int* nb = &indnd(1, i);
  for (int l = 0, m = nnp(i); l < m; ++l)
    if (nb[l] == n) return l + 1;
  talvex_msgp::parallel_abort("STEP: failed to find (9)");
}

/// The flow-condition and explicit-flux terms of open-boundary side s
/// between resident node i and its boundary neighbour o (column col).
void open_boundary_side(int i, int o, int col, int s) {
  using namespace talvex_glbl;
  const double th = thetai;
  if (isidenode(1, s) + isidenode(2, s) != i + o) talvex_msgp::parallel_abort("Impossible 79");
  if (isbs(s) < 1) return;
  const int b = isbs(s);
  if (ifltype(b) != 0) {
    if (idry_s(s) == 1) {
      kbs(s) = 1;
      for (int k = 1; k <= nvrt; ++k) uth(k, s) = vth(k, s) = 0;
    }
    double q = 0;
    const int bs = kbs(s);
    if (bs >= 1 && bs < nvrt) {
      for (int k = bs; k <= nvrt - 1; ++k) {
        const double un0 = snx(s) * uth(k, s) + sny(s) * vth(k, s);
        const double un1 = snx(s) * uth(k + 1, s) + sny(s) * vth(k + 1, s);
        q += (zs(k + 1, s) - zs(k, s)) * (un0 + un1) * 0.5;
      }
      q *= distj(s) * 0.5;
    }
    if (ifltype(b) == -1) {
      if (eta_mean(i) < -98 || eta_mean(o) < -98) talvex_msgp::parallel_abort("Mismatch 1");
      if (dps(s) <= 0) talvex_msgp::abort_with("Negative depth at Flather bnd:", i, dps(s));
      const double a = std::sqrt(kGrav * dps(s)) * distj(s) / 6;
      q -= a * (2 * eta_mean(i) + eta_mean(o));
      sparsem(0, i) += 2 * a * th * dt;
      sparsem(col, i) += a * th * dt;
    } else if (ifltype(b) == -2) {
      const double es = (eta2(i) + eta2(o)) / 2;
      const double f = (disch_coef(1, b) + disch_coef(2, b) * es + disch_coef(3, b) * es * es +
                        disch_coef(4, b) * es * es * es) / clen(b);
      if (f < 0) talvex_msgp::abort_with("bar{f}<0 at discharge bnd:", i, dps(s), f, es);
      const double a = distj(s) / 6 * f * th * dt;
      sparsem(0, i) += 2 * a;
      sparsem(col, i) += a;
      q = 0;
    }
    fs_rhs(i) -= th * dt * q;
  }
  if (idry_s(s) == 0)
    fs_rhs(i) -= (sny(s) * huv(2, s) + snx(s) * huv(1, s)) * (1 - th) * dt * distj(s) * 0.5;
}

/// The face-flux terms of structure side s at resident node i.
void structure_side(int i, int s) {
  using namespace talvex_glbl;
  namespace hs = hydraulic_structures;
  if (isidenode(1, s) != i && isidenode(2, s) != i) talvex_msgp::parallel_abort("MAIN: impossible 51");
  if (!(isblock_sd(1, s) > 0 && isblock_sd(2, s) > 0)) return;
  const double th = thetai;
  const int b = static_cast<int>(isblock_sd(1, s));
  const int f = static_cast<int>(isblock_sd(2, s));
  double dot = 0;
  for (int c = 1; c <= 3; ++c) dot += talvex_glbl::dir_block(c, b) * sframe(c, 1, s);
  double sig = std::signbit(dot) ? -1.0 : 1.0;
  if (f != 1) sig = -sig;
  const double un = sig * (sny(s) * huv(2, s) + snx(s) * huv(1, s));
  fs_rhs(i) -= (1 - th) * dt * distj(s) * un * 0.5;
  if (idry_s(s) == 0) {
    const double h = kbs(s) >= 1 ? zs(nvrt, s) - zs(kbs(s), s) : 0.0;
    if (h < h0) talvex_msgp::parallel_abort("MAIN: hydrau. dep<h0");
    fs_rhs(i) -= th * dt *
                 (hs::block_nudge * distj(s) * talvex_glbl::vnth_block(f, b) * (3 - 2 * f) * h * 0.5 +
                  (1 - hs::block_nudge) * distj(s) * un * 0.5);
  }
}

/// Whether the dry element e on the wet/dry front takes water: the surface
/// of its highest wet node stands above the surface of its highest dry node
/// (node flags of the last levels).  Only then does it carry the
/// gravity-wave and depth-integrated velocity terms.  A front element whose
/// dry nodes stand higher (dry land above the water) carries none: with
/// them, the surface at the dry nodes, which is their bed, would drive water
/// out of land that holds none, leaving the dry nodes below their bed.
bool dry_element_takes_water(int e) {
  using namespace talvex_glbl;
  double wet_top = 0, dry_top = 0;
  int nwet = 0, ndry = 0;
  for (int m = 1; m <= 3; ++m) {
    const int n = elnode(m, e);
    if (idry(n) == 0)
      wet_top = nwet++ == 0 ? eta2(n) : std::max(wet_top, eta2(n));
    else
      dry_top = ndry++ == 0 ? eta2(n) : std::max(dry_top, eta2(n));
  }
  return nwet > 0 && ndry > 0 && wet_top > dry_top;
}

}  // namespace

void assemble_free_surface(int it, double time) {
  using namespace talvex_glbl;
  const double th = thetai;
  const bool blocks = ihydraulics != 0 && hydraulic_structures::nhtblocks >= 1;
  // Each element's part of each row, kept to split the solved balance into
  // column gains afterwards (step_fluxes).
  FArray3<double>& part = step_fluxes::workspace().part;
  if (!part.allocated() || part.size(3) != nea) {
    part.deallocate();
    talvex_msgp::allocate_or_abort(part, "STEP: other allocation failure", 4, 3, nea);
  }
  for (int i = 1; i <= np; ++i) {
    double* row = &sparsem(0, i);
    for (int l = 0; l <= nnp(i); ++l) row[l] = 0;
    double rhs = 0;
    for (int j = 1; j <= nne(i); ++j) {
      const int e = indel(j, i), p = iself(j, i);
      if (blocks && talvex_glbl::isblock_el(e) >= 1) {
        part(1, p, e) = part(2, p, e) = part(3, p, e) = part(4, p, e) = 0;
        continue;
      }
      const double rhs0 = rhs;
      const int n1 = elside(1, e), n2 = elside(2, e), n3 = elside(3, e);
      // A dry element has a lumped mass, so that its dry nodes do not
      // follow their wet neighbours through the mass matrix, and carries
      // water only into its dry nodes.
      const bool lump = idry_e(e) == 1;
      const bool conducts = !lump || dry_element_takes_water(e);
      const double hbar = conducts ? (hhat(n1) + hhat(n2) + hhat(n3)) / 3 : 0.0;
      if (hbar < 0) {
        if (ihhat == 1) talvex_msgp::abort_with("Impossible hhat:", hbar);
        if (ifort12(1) == 0) {
          ifort12(1) = 1;
          fio::write_list(12, "Modified depth < 0:", it, iplg(i), j, hbar);
        }
      }
      const double ubx = conducts ? (huv(1, n1) + huv(1, n2) + huv(1, n3)) / 3 : 0.0;
      const double uby = conducts ? (huv(2, n1) + huv(2, n2) + huv(2, n3)) / 3 : 0.0;
      const double a = area(e);
      const int r = nxq(1, p, 3), t = nxq(2, p, 3);

      // Mass and gravity-wave terms.
      const double ex = xel(t, e) - xel(r, e), ey = yel(t, e) - yel(r, e);
      const double fx = xel(p, e) - xel(t, e), fy = yel(p, e) - yel(t, e);
      const double pp = ex * fx + ey * fy, ee = ex * ex + ey * ey;
      const double kk = th * th * kGrav * dt * dt * 0.25 / a * hbar;
      const double m_self = (lump ? a / 3 : a / 6) + ee * kk;
      const double m_next = (lump ? 0.0 : a / 12) + pp * kk;
      const double m_prev = (lump ? 0.0 : a / 12) + kk * (-ee - pp);
      row[0] += m_self;
      row[column_of(i, elnode(r, e))] += m_next;
      row[column_of(i, elnode(t, e))] += m_prev;
      part(1, p, e) = m_self;
      part(2, p, e) = m_next;
      part(3, p, e) = m_prev;

      // Explicit and previous depth-integrated velocities.
      const double phx = dldxy(p, 1, e), phy = dldxy(p, 2, e);
      rhs += a * dt * ((1 - th) * (phx * ubx + phy * uby) +
                       th * (phx * expl_flux(1, e) + phy * expl_flux(2, e)));

      // Previous elevation and bed motion.
      if (imm == 2) {
        double hx = 0, hy = 0;
        for (int m = 1; m <= 3; ++m) {
          hx += dp(elnode(m, e)) * dldxy(m, 1, e);
          hy += dp(elnode(m, e)) * dldxy(m, 2, e);
        }
        const double norm = std::sqrt(hx * hx + hy * hy + 1);
        for (int l = 1; l <= 3; ++l) {
          double dep = 0, bv[3];
          update_bdef(time, xctr(e), yctr(e), dep, bv);
          const double s = eta2(elnode(l, e)) + dt * (bv[2] + bv[1] * hy + bv[0] * hx) / norm;
          if (!lump)
            rhs += a / 12 * (l == p ? 2 : 1) * s;
          else if (l == p)
            rhs += a / 3 * s;
        }
      } else {
        for (int l = 1; l <= 3; ++l) {
          const int m = elnode(l, e);
          if (lump) {
            if (l == p) rhs += a / 3 * (eta2(m) + bdef2(m) - bdef1(m));
          } else {
            rhs += a / 12 * (l == p ? 2 : 1) * (eta2(m) + bdef2(m) - bdef1(m));
          }
        }
      }

      // Explicit part of the gravity-wave term.
      if (idry_e(e) == 0) {
        double gx = 0, gy = 0;
        for (int m = 1; m <= 3; ++m) {
          gx += eta2(elnode(m, e)) * dldxy(m, 1, e);
          gy += eta2(elnode(m, e)) * dldxy(m, 2, e);
        }
        rhs -= (phx * gx + phy * gy) * th * dt * dt * a * kGrav * (1 - th) * hbar;
      }
      rhs += dt / 3 * vsource(e);
      part(4, p, e) = rhs - rhs0;
    }
    fs_rhs(i) = rhs;

    if (isbnd(1, i) >= 1) {
      // The two boundary sides of the node: to its next node (first ball
      // element, column 1) and to its previous node (last, column nnp).
      int e = indel(1, i), p = iself(1, i);
      open_boundary_side(i, elnode(nxq(1, p, 3), e), 1, elside(nxq(2, p, 3), e));
      e = indel(nne(i), i);
      p = iself(nne(i), i);
      open_boundary_side(i, elnode(nxq(2, p, 3), e), nnp(i), elside(nxq(1, p, 3), e));
    }

    if (blocks && talvex_glbl::isblock_nd(1, i) >= 1) {
      for (int j = 1; j <= nne(i); ++j) {
        const int e = indel(j, i), p = iself(j, i);
        structure_side(i, elside(nxq(1, p, 3), e));
        if (j == 1 && isbnd(1, i) != 0) structure_side(i, elside(nxq(2, p, 3), e));
      }
    }
  }
}

void step_free_surface(int it) {
  using namespace talvex_glbl;
  if (!fs_rhs.allocated() || fs_rhs.size(1) != np)
    talvex_msgp::allocate_or_abort(fs_rhs, "STEP: other allocation failure", np);
  assemble_free_surface(it, time_stamp);
  eta1 = eta2;
  // The solver leaves every copy of eta2 with its owner's value.
  solve_jcg(it, moitn0, mxitn0, rtol0, sparsem, eta2, fs_rhs, etabnd, letabnd);
  step_fluxes::record_gains(it);

  talvex_msgp::ExactSum local;  // the same total on any decomposition
  const int me = talvex_msgp::myrank;
  for (int i = 1; i <= np; ++i) {
    if (ihydlg == 0 && eta2(i) > elevmax(i)) elevmax(i) = eta2(i);
    const llist_type* next = ipgl(iplg(i)).next;
    if (next == nullptr || next->rank >= me) local.add(std::abs(eta2(i)));
  }
  etatot = local.global(talvex_msgp::comm, "STEP: etatot sum");
  if (me == 0) fio::write_list(16, "done solver; ", "etatot=", etatot);
}

}  // namespace talvex
