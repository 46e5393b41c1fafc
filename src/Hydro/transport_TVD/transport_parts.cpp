//===-- Hydro/transport_TVD/transport_parts.cpp - pieces of both transports -*- C++ -*-===//
/// \file
/// \brief Sub-step length, horizontal-face terms with the open-boundary
/// values, Courant check, horizontal diffusion and the clipping shared by
/// the explicit and the implicit tracer transport.
#include "Hydro/transport_TVD/transport_parts.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/transport_TVD/fluxes.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex::tvd_parts {

using namespace talvex_glbl;
using talvex_msgp::abort_with;

namespace {

/// Position of node n in open segment ib (its index in the segment's node
/// list).
int segment_position(int n, int ib) {
  if (isbnd(1, n) == ib) return isbnd(-1, n);
  if (isbnd(2, n) == ib) return isbnd(-2, n);
  abort_with("Transport: open-boundary node not in its segment:", iplg(n), ib);
}

/// Outside values b(1..ntr) of the open-boundary face of side isd at level
/// k of element ie: the own value C nudged by trobc towards the boundary
/// value of each tracer module's boundary type.
void open_boundary_values(int ie, int isd, int k, int ntr, const FArray3<double>& c,
                          double* b) {
  for (int itr = 1; itr <= ntr; ++itr) b[itr - 1] = c(itr, k, ie);
  const int ib = isbs(isd);
  for (int im = 1; im <= ntr_modules; ++im) {
    if (ntrs(im) <= 0) continue;
    const int type = itrtype(im, ib);
    if (type < 0 || type > 4) abort_with("TRASNPORT: INVALID VALUE FOR ITRTYPE:", im, ib);
    if (type == 0) continue;
    const double a = trobc(im, ib);
    int p1 = 0, p2 = 0;
    if (type == 4) {
      p1 = segment_position(isidenode(1, isd), ib);
      p2 = segment_position(isidenode(2, isd), ib);
    }
    const int last = std::min(irange_tr(2, im), ntr);
    for (int itr = irange_tr(1, im); itr <= last; ++itr) {
      double bnd = 0;
      if (type <= 2) {
        bnd = trth(itr, 1, 1, ib);
      } else if (type == 3) {
        for (int m = 1; m <= i34(ie); ++m) {
          const int n = elnode(m, ie);
          bnd += (tr_nd0(itr, k, n) + tr_nd0(itr, k - 1, n)) / 2;
        }
        bnd /= i34(ie);
      } else {
        bnd = (trth(itr, k, p1, ib) + trth(itr, k, p2, ib) + trth(itr, k - 1, p1, ib) +
               trth(itr, k - 1, p2, ib)) / 4;
      }
      b[itr - 1] = (1 - a) * c(itr, k, ie) + a * bnd;
    }
  }
}

// substep_length for a tracer count ntr given as an int or, so that the
// loops over the tracers unroll, fixed at compile time.
template <class Count>
double substep_length_of(Count ntr, double left, bool vertical, const FArray1<int>& iupwind,
                         const FArray3<double>& fmh, const FArray3<double>* fmv,
                         SubstepLog& log, const FArray2<double>* zn, EndVolume end_volume,
                         MoreInflow more_inflow) {
  std::vector<double>& sum_buf = step_workspace().transport.sum_buf;
  if (static_cast<int>(sum_buf.size()) < ntr) sum_buf.resize(ntr);
  double* s = sum_buf.data();
  // Prisms compete among themselves; the time left caps the result after
  // the reduction, so only a prism below it is recorded.
  double best = std::numeric_limits<double>::max();
  int rec_e = 0, rec_k = 0, rec_t = 0;
  for (int ie = 1; ie <= ne; ++ie) {
    if (idry_e(ie) != 0) continue;
    const int kb = kbe(ie);
    const bool vert = vertical && iupwind(ie) == 0;
    ElementFaces f;
    element_faces(ie, f);
    for (int k = kb + 1; k <= nvrt; ++k) {
      // One sum (fluxes held once) is set without a library call.
      if (ntr == 1)
        s[0] = 0;
      else
        std::fill_n(s, ntr, 0.0);
      if (vert) {
        if (k != nvrt && (*fmv)(1, k, ie) < 0)
          for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += std::fabs((*fmv)(itr, k, ie));
        if (k - 1 != kb && (*fmv)(1, k - 1, ie) > 0)
          for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += std::fabs((*fmv)(itr, k - 1, ie));
      }
      for (int m = 0; m < f.n; ++m) {
        if (f.kbs[m] >= k || f.dead[m]) continue;
        const auto fm = fmh.column(k, f.isd[m]);
        if (fm(1) * f.sign[m] >= 0) continue;
        for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += std::fabs(fm(itr));
      }
      // The smaller of the volumes at the ends of the stage bounds every
      // sub-step's.
      const double vend = end_volume ? end_volume(ie, k, zn) : prism_volume_after(ie, k, zn, 1.0);
      const double vol = std::min(prism_volume(ie, k), vend);
      if (more_inflow)
        for (int itr = 1; itr <= ntr; ++itr) s[itr - 1] += more_inflow(ie, k, itr);
      for (int itr = 1; itr <= ntr; ++itr) {
        if (!(s[itr - 1] > 0)) continue;
        const double cand = vol / s[itr - 1] * 0.999999;
        if (cand < best) best = cand, rec_e = ie, rec_k = k, rec_t = itr;
      }
    }
  }

  struct {
    double v;
    int rank;
  } in{best, talvex_msgp::myrank}, out{};
  talvex_msgp::check_mpi(MPI_Allreduce(&in, &out, 1, MPI_DOUBLE_INT, MPI_MINLOC, talvex_msgp::comm),
                         "Transport: sub-step all-reduce");
  // Every rank sees the same global minimum and rank, so all agree on the
  // sub-step the call will report and on who reports it.
  if (!(out.v < left)) return left;
  if (log.writer < 0 || out.v < log.dtb) {
    log.dtb = out.v;
    log.writer = out.rank;
    log.ie = out.rank == talvex_msgp::myrank ? rec_e : 0;
    log.k = rec_k, log.itr = rec_t;
  }
  return out.v;
}

}  // namespace

double substep_length(int ntr, double left, bool vertical, const FArray1<int>& iupwind,
                      const FArray3<double>& fmh, const FArray3<double>* fmv, SubstepLog& log,
                      const FArray2<double>* zn, EndVolume end_volume,
                      MoreInflow more_inflow) {
  if (ntr == 1)
    return substep_length_of(std::integral_constant<int, 1>{}, left, vertical, iupwind, fmh, fmv,
                             log, zn, end_volume, more_inflow);
  if (ntr == 2)
    return substep_length_of(std::integral_constant<int, 2>{}, left, vertical, iupwind, fmh, fmv,
                             log, zn, end_volume, more_inflow);
  return substep_length_of(ntr, left, vertical, iupwind, fmh, fmv, log, zn, end_volume,
                           more_inflow);
}

void check_substep_count(int it, int nsub, double dtb) {
  if (nsub > kMaxSubsteps)
    abort_with("Transport: more sub-steps than allowed:", it, nsub, kMaxSubsteps, dtb);
}

void write_substep_log(int it, int nsub, const SubstepLog& log) {
  if (log.writer == talvex_msgp::myrank && log.ie != 0)
    fio::write(12, "(a20,5(1x,i10),1x,f14.3,1x,e22.10)", "TVD-upwind dtb info:", it, nsub,
               ielg(log.ie), log.k, log.itr, log.dtb, it * dt);
}

void element_faces(int ie, ElementFaces& f) {
  f.n = i34(ie);
  for (int m = 1; m <= f.n; ++m) {
    const int isd = elside(m, ie), nb = ic3(m, ie);
    f.isd[m - 1] = isd;
    f.nb[m - 1] = nb;
    f.kbs[m - 1] = kbs(isd);
    f.sign[m - 1] = ssign(m, ie);
    f.dead[m - 1] = nb == 0 ? isbs(isd) <= 0 : idry_e(nb) != 0;
  }
}

void hface_terms(int ie, int k, int ntr, double dtb, double vol, bool limited,
                 const FArray3<double>& c, const FArray2<double>& fh,
                 const FArray3<double>& fmh, const FArray3<double>& rh, double* r, double* p,
                 double* b) {
  ElementFaces f;
  element_faces(ie, f);
  hface_terms(f, ie, k, ntr, dtb, vol, limited, c, fh, fmh, rh, r, p, b);
}

namespace {

// The terms of hface_terms for a tracer count ntr given as an int or, so that
// the loops over the tracers unroll, fixed at compile time.
template <class Count>
void hface_terms_of(const ElementFaces& f, int ie, int k, Count ntr, double dtb, double vol,
                    bool limited, const FArray3<double>& c, const FArray2<double>& fh,
                    const FArray3<double>& fmh, const FArray3<double>& rh, double* r,
                    double* p, double* b) {
  // Fluxes held once serve every tracer.
  const bool shared = fmh.size(1) == 1;
  const auto ce = c.column(k, ie);  // ce(itr): this prism's values
  for (int m = 0; m < f.n; ++m) {
    if (f.kbs[m] >= k || f.dead[m]) continue;
    const int isd = f.isd[m], nb = f.nb[m];
    const auto fm = fmh.column(k, isd);
    const bool inflow = fm(1) * f.sign[m] < 0;
    // An outflow face adds only the limited correction.
    if (!inflow && !limited) continue;
    const double w = std::fabs(fh(k, isd)) * dtb / vol;
    // The terms of the face from its outside values, got by out(itr).
    auto add = [&](auto&& out) {
      if (!limited) {
        // Upwind: inflows only.
        const double pin = std::fabs(fm(1));
        for (int itr = 1; itr <= ntr; ++itr) {
          p[itr - 1] += shared ? pin : std::fabs(fm(itr));
          r[itr - 1] += (out(itr) - ce(itr)) * w;
        }
        return;
      }
      const auto ratio = rh.column(k, isd);
      for (int itr = 1; itr <= ntr; ++itr) {
        const double bi = out(itr);
        if (inflow) {
          p[itr - 1] += std::fabs(fm(shared ? 1 : itr));
          r[itr - 1] += (bi - ce(itr)) * w;
        }
        r[itr - 1] += 0.5 * flux_lim(ratio(itr)) * (ce(itr) - bi) * w;
      }
    };
    // The outside values: the open-boundary values gathered in b, or the
    // neighbour's own.
    if (nb == 0) {
      if (!inflow) continue;
      open_boundary_values(ie, isd, k, ntr, c, b);
      add([b](int itr) { return b[itr - 1]; });
    } else {
      const auto cn = c.column(k, nb);
      add([&cn](int itr) { return cn(itr); });
    }
  }
}

}  // namespace

void hface_terms(const ElementFaces& f, int ie, int k, int ntr, double dtb, double vol,
                 bool limited, const FArray3<double>& c, const FArray2<double>& fh,
                 const FArray3<double>& fmh, const FArray3<double>& rh, double* r, double* p,
                 double* b) {
  if (ntr == 2)
    hface_terms_of(f, ie, k, std::integral_constant<int, 2>{}, dtb, vol, limited, c, fh, fmh,
                   rh, r, p, b);
  else if (ntr == 1)
    hface_terms_of(f, ie, k, std::integral_constant<int, 1>{}, dtb, vol, limited, c, fh, fmh,
                   rh, r, p, b);
  else
    hface_terms_of(f, ie, k, ntr, dtb, vol, limited, c, fh, fmh, rh, r, p, b);
}

double hdif_terms(int ie, int k, int i1, int i2, double dtt, double vol,
                  const FArray3<double>& c, double* r, const char* height_msg) {
  double dmax = 0;
  for (int m = 1; m <= i34(ie); ++m) {
    const int isd = elside(m, ie), nb = ic3(m, ie);
    if (nb == 0 || idry_e(nb) != 0 || kbs(isd) >= k) continue;
    const int n1 = isidenode(1, isd), n2 = isidenode(2, isd);
    const double h = (hdif(k, n1) + hdif(k, n2) + hdif(k - 1, n1) + hdif(k - 1, n2)) / 4;
    const double dz = zs(k, isd) - zs(k - 1, isd);
    if (dz <= 0) talvex_msgp::parallel_abort(height_msg);
    const double d = h * dz * distj(isd) / delj(isd) * dtt / vol;
    dmax = std::max(dmax, d);
    for (int itr = i1; itr <= i2; ++itr) r[itr - i1] += d * (c(itr, k, nb) - c(itr, k, ie));
  }
  return dmax;
}

void clip_and_fill(int ie, int ntr) {
  const int kb = kbe(ie);
  for (int k = kb + 1; k <= nvrt; ++k) {
    if (ihconsv != 0 && ntr >= 1) tr_el(1, k, ie) = std::max(tempmin, std::min(tempmax, tr_el(1, k, ie)));
    if (isconsv != 0 && ntr >= 2) tr_el(2, k, ie) = std::max(saltmin, std::min(saltmax, tr_el(2, k, ie)));
  }
  for (int k = 1; k <= kb; ++k)
    for (int itr = 1; itr <= ntr; ++itr) tr_el(itr, k, ie) = tr_el(itr, kb + 1, ie);
}

void size_shared_work(int ntr, int nfm, bool ratios, FArray3<double>& trel_tmp, FArray2<double>& fh, FArray3<double>& fmh,
                      FArray3<double>& rh, FArray1<int>& iupwind) {
  using talvex_msgp::keep_or_allocate;
  keep_or_allocate(trel_tmp, kTransportAlloc, ntr, nvrt, nea);
  keep_or_allocate(fh, kTransportAlloc, nvrt, nsa);
  keep_or_allocate(fmh, kTransportAlloc, nfm, nvrt, ns);
  if (ratios) keep_or_allocate(rh, kTransportAlloc, ntracers, nvrt, nsa);
  keep_or_allocate(iupwind, kTransportAlloc, nea);
}

}  // namespace talvex::tvd_parts
