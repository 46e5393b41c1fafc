//===-- Hydro/talvex_step/obc_velocities.cpp - open-boundary velocities -*- C++ -*-===//
/// \file
/// \brief Phase 7 of the step: the wet cross-section of every flow boundary
/// (its wet sides, summed over all processes) and the prescribed velocities uth, vth at
/// every level of every open-boundary side held, from the flow condition of
/// its boundary.
///
/// The side loop covers the ghost sides too, from values every process
/// holds alike, so no exchange follows; the one all-reduce is that of the
/// cross-sections.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/boundary.h"
#include "Core/glbl/step.h"
#include "Core/msgp/exact_sum.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_step/forcing.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;

namespace {

/// Position of node n in global open boundary b, 0 when it is not on it.
int position_in_boundary(int n, int b) {
  if (isbnd(1, n) == b) return isbnd(-1, n);
  if (isbnd(2, n) == b) return isbnd(-2, n);
  return 0;
}

/// Local side joining nodes p and q, searched in the elements held around p,
/// 0 when none is found.
int side_between(int p, int q) {
  for (int m = 1; m <= nne(p); ++m) {
    const int e = indel(m, p);
    if (e < 1) continue;
    for (int l = 1; l <= i34(e); ++l) {
      const int s = elside(l, e);
      const int a = isidenode(1, s), b = isidenode(2, s);
      if ((a == p && b == q) || (a == q && b == p)) return s;
    }
  }
  return 0;
}

}  // namespace

void obc_cross_sections() {
  const int nb = nope_global;
  std::vector<talvex_msgp::ExactSum>& cross_local = step_workspace().obc.cross_local;
  std::vector<double>& cross_global = step_workspace().obc.cross_global;
  if (cross_local.size() != 2 * static_cast<std::size_t>(nb)) cross_local.resize(2 * nb);
  for (talvex_msgp::ExactSum& c : cross_local) c.clear();
  cross_global.assign(2 * static_cast<std::size_t>(nb), 0.0);
  for (int p = 1; p <= nope; ++p) {
    const int b = iopelg(p);
    if (ifltype(b) == 0) continue;
    for (int j = 1; j < nond(p); ++j) {
      const int pn = iond(p, j), qn = iond(p, j + 1);
      const int s = side_between(pn, qn);
      if (s < 1 || s > ns) continue;  // not found here, or counted by its owner
      // A dry side carries no flow (the free-surface equation gives it
      // none), so only wet sides share the discharge; the length is that
      // of the whole boundary.
      if (idry_s(s) != 1) {
        const double h = std::max(h0, dps(s) + (eta2(pn) + eta2(qn)) / 2);
        cross_local[b - 1].add(h * distj(s));
      }
      cross_local[nb + b - 1].add(distj(s));
    }
  }
  if (nb > 0)
    talvex_msgp::exact_reduce(cross_local.data(), 2 * nb, cross_global.data(), true,
                              "STEP: allreduce of the boundary cross-sections");
  for (int b = 1; b <= nb; ++b) {
    carea(b) = 0;
    clen(b) = 0;
  }
  for (int b = 1; b <= nb; ++b) {
    if (ifltype(b) == 0) continue;
    carea(b) = cross_global[b - 1];
    clen(b) = cross_global[nb + b - 1];
    if (clen(b) <= 0) abort_with("cross lenth<=0:", b, clen(b));
  }
}

void step_obc_velocities(int) {
  const double time = time_stamp;
  if (lflbc) obc_cross_sections();

  for (int i = 1; i <= nsa; ++i) {
    const int b = isbs(i);
    if (b < 1) continue;
    const int n1 = isidenode(1, i), n2 = isidenode(2, i);
    const int p1 = position_in_boundary(n1, b), p2 = position_in_boundary(n2, b);
    if (p1 == 0 || p2 == 0)
      abort_with("Open bnd side has non-bnd node:", i, b, iplg(n1), iplg(n2));

    const int type = ifltype(b);
    switch (type) {
      case 1:
      case 2: {
        if (carea(b) == 0) abort_with("Dry bnd side 2", b, carea(b));
        const double v = ramp * qthcon(b) / carea(b);
        for (int k = 1; k <= nvrt; ++k) {
          uth(k, i) = v * snx(i);
          vth(k, i) = v * sny(i);
        }
        break;
      }
      case -1:
        for (int k = 1; k <= nvrt; ++k) {
          if (uthnd(k, p1, b) < -98 || uthnd(k, p2, b) < -98)
            abort_with("MAIN: Problem with Flather:", iplg(n1), iplg(n2));
          const double v = (uthnd(k, p1, b) + uthnd(k, p2, b)) / 2;
          uth(k, i) = v * snx(i);
          vth(k, i) = v * sny(i);
        }
        break;
      case 3: {
        double v = 0;
        for (int j = 1; j <= nbfr; ++j) {
          const double theta = reduce_turns(amig(j) * time) + face(j) - vfa(b, 1, j);
          v += ramp * ff(j) * vmo(b, 1, j) * std::cos(theta);
        }
        for (int k = 1; k <= nvrt; ++k) {
          uth(k, i) = v * snx(i);
          vth(k, i) = v * sny(i);
        }
        break;
      }
      case 4:
      case -4:
      case 5:
      case -5: {
        for (int k = 1; k <= nvrt; ++k) {
          if (uthnd(k, p1, b) < -98 || uthnd(k, p2, b) < -98 || vthnd(k, p1, b) < -98 ||
              vthnd(k, p2, b) < -98)
            talvex_msgp::parallel_abort("Wrong time series of vel.");
          uth(k, i) = (uthnd(k, p1, b) + uthnd(k, p2, b)) * ramp * 0.5;
          vth(k, i) = (vthnd(k, p1, b) + vthnd(k, p2, b)) * ramp * 0.5;
        }
        if (type == 5 || type == -5) {
          double u = 0, v = 0;
          for (int p : {p1, p2})
            for (int j = 1; j <= nbfr; ++j) {
              u += ff(j) * umo(b, p, j) * std::cos(amig(j) * time + face(j) - ufa(b, p, j));
              v += ff(j) * vmo(b, p, j) * std::cos(amig(j) * time + face(j) - vfa(b, p, j));
            }
          for (int k = 1; k <= nvrt; ++k) {
            uth(k, i) += u * ramp * 0.5;
            vth(k, i) += v * ramp * 0.5;
          }
        }
        break;
      }
      default: break;
    }
  }
  if (talvex_msgp::myrank == 0) fio::write_list(16, "done flow b.c.");
}

}  // namespace talvex
