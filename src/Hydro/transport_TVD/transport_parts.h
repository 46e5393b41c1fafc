//===-- Hydro/transport_TVD/transport_parts.h - pieces of both transports -*- C++ -*-===//
/// \file
/// \brief What the explicit and the implicit transport share: the work
/// arrays' creation, the Courant-limited sub-step length with its global
/// minimum, the horizontal-face terms of a prism with the open-boundary
/// values, the Courant check and the explicit horizontal diffusion.
///
/// Prism k of element ie has volume V = (ze(k) - ze(k-1)) x area; a side
/// flux q of side elside(m,ie) enters ie when q x ssign(m,ie) < 0.  Per-tracer
/// vectors (r, p, b) hold tracer itr at [itr-1].
#pragma once

#include <new>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex::tvd_parts {

/// The message of a work array of the transport that cannot be had.
inline constexpr const char* kTransportAlloc = "Transport: fail to allocate";

/// Sizes the work arrays both schemes keep between calls (their storage is
/// kept when the extents are the same): the concentrations of the sub-step
/// (ntr, nvrt, nea), the face fluxes (nvrt, nsa), the limited horizontal
/// fluxes (nfm, nvrt, ns: one set when every tracer shares them), the
/// horizontal ratios when `ratios`, exchanged and so over the whole tracer
/// dimension (ntracers, nvrt, nsa), and the upwind flags (nea).
void size_shared_work(int ntr, int nfm, bool ratios, FArray3<double>& trel_tmp, FArray2<double>& fh, FArray3<double>& fmh,
                      FArray3<double>& rh, FArray1<int>& iupwind);

/// Volume of prism k of element ie.
inline double prism_volume(int ie, int k) {
  using namespace talvex_glbl;
  return (ze(k, ie) - ze(k - 1, ie)) * area(ie);
}

/// Which prism set the shortest sub-step of a call: its length, the rank
/// that found it (-1 before the first sub-step) and, on that rank only, the
/// element (0 when no prism limited it), level and tracer.
struct SubstepLog {
  double dtb = 0;
  int writer = -1, ie = 0, k = 0, itr = 0;
};

/// The most sub-steps one call may take; a flow that needs more (a
/// vanishing prism or an absurd velocity) ends the run instead of running
/// without end.
constexpr int kMaxSubsteps = 100000;

/// Volume of prism k of element ie a fraction `frac` of the step on from
/// the previous levels toward the new levels `zn` (the previous volume when
/// zn is null).
inline double prism_volume_after(int ie, int k, const FArray2<double>* zn, double frac) {
  using namespace talvex_glbl;
  const double v0 = (ze(k, ie) - ze(k - 1, ie)) * area(ie);
  if (!zn) return v0;
  const double v1 = ((*zn)(k, ie) - (*zn)(k - 1, ie)) * area(ie);
  return frac == 1.0 ? v1 : v0 + frac * (v1 - v0);
}

/// The sub-step length allowed by the inflows of every wet resident prism,
/// min over prisms and tracers of 0.999999 V / (sum of inflow magnitudes),
/// starting from `left`; the global minimum, ties to the lowest rank.  Side
/// inflows always count (open boundary sides and sides to wet neighbours,
/// direction from tracer 1's flux); vertical inflows only when `vertical`
/// and the element is not upwind.  `log` keeps the shortest sub-step of the
/// call and its prism.  The volume is the smaller of the prism's at the start
/// and at the end of the stage: the end is `end_volume(ie, k, zn)` when
/// given, else the volume on the new levels `zn`.  `more_inflow(ie, k, itr)`,
/// when given, adds to a prism's inflow sum (a prism that also takes its
/// vertical faces in these sub-steps adds their net inflow, which may be
/// negative); a sum that is not positive sets no limit.  Collective.
using EndVolume = double (*)(int ie, int k, const FArray2<double>* zn);
using MoreInflow = double (*)(int ie, int k, int itr);
double substep_length(int ntr, double left, bool vertical, const FArray1<int>& iupwind,
                      const FArray3<double>& fmh, const FArray3<double>* fmv, SubstepLog& log,
                      const FArray2<double>* zn = nullptr, EndVolume end_volume = nullptr,
                      MoreInflow more_inflow = nullptr);

/// Ends the run when sub-step `nsub` of step `it` is beyond kMaxSubsteps.
void check_substep_count(int it, int nsub, double dtb);

/// One "TVD-upwind dtb info:" line per call, from the rank whose prism set
/// the shortest sub-step: step, sub-step count, that prism and its length.
void write_substep_log(int it, int nsub, const SubstepLog& log);

/// Adds the horizontal faces of prism k (volume vol) of wet resident
/// element ie for sub-step dtb: inflows put |limited flux| into p and the
/// upwind difference (B - C) |flux| dtb / vol into r; with `limited` the
/// correction 0.5 phi(ratio) (C - B) |flux| dtb / vol at every face (open
/// boundary faces on inflow only).  B is the neighbour's value or the
/// open-boundary value; `c` holds the concentrations of the sub-step; `b`
/// is scratch of ntr values.  `fmh` of one tracer serves all ntr (the
/// upwind scheme's fluxes, the same for every tracer).
void hface_terms(int ie, int k, int ntr, double dtb, double vol, bool limited,
                 const FArray3<double>& c, const FArray2<double>& fh,
                 const FArray3<double>& fmh, const FArray3<double>& rh, double* r, double* p,
                 double* b);

/// The horizontal faces of one element as hface_terms visits them, looked
/// up once for all the element's levels: side, neighbour (0 on the grid
/// boundary), bottom level of the side, sign of the outward normal, and
/// whether the face never takes part (a dry neighbour, or a grid-boundary
/// side that is not open).
struct ElementFaces {
  int n = 0;
  int isd[4] = {}, nb[4] = {}, kbs[4] = {};
  double sign[4] = {};
  bool dead[4] = {};
};
void element_faces(int ie, ElementFaces& f);

/// hface_terms with the element's faces looked up beforehand.
void hface_terms(const ElementFaces& f, int ie, int k, int ntr, double dtb, double vol,
                 bool limited, const FArray3<double>& c, const FArray2<double>& fh,
                 const FArray3<double>& fmh, const FArray3<double>& rh, double* r, double* p,
                 double* b);

/// Ends the run when an inflow sum p would take more than the prism holds.
/// Inline: it is asked of every prism in every sub-step.
inline void courant_check(int ie, int k, int ntr, double dtb, double vol, const double* p) {
  for (int itr = 1; itr <= ntr; ++itr) {
    const double margin = 1 - p[itr - 1] * dtb / vol;
    if (margin < 0) talvex_msgp::abort_with("Courant # condition violated:", ie, k, margin, itr);
  }
}

/// Adds the explicit horizontal diffusion of prism k of ie over dtt to
/// r[itr - i1] for tracers i1..i2 (concentrations `c`); returns the largest
/// diffusion number.  A side layer of no thickness ends the run with
/// `height_msg`.
double hdif_terms(int ie, int k, int i1, int i2, double dtt, double vol,
                  const FArray3<double>& c, double* r, const char* height_msg);

/// Mean over the nodes of element ie of dfh at level k.
inline double dfh_mean(int ie, int k) {
  using namespace talvex_glbl;
  double s = 0;
  for (int m = 1; m <= i34(ie); ++m) s += dfh(k, elnode(m, ie));
  return s / i34(ie);
}

/// Clips temperature (tracer 1) and salinity (tracer 2) of the prisms of
/// element ie to their ranges when their budgets ask for it, and gives the
/// levels below the bottom the values of the bottom prism.
void clip_and_fill(int ie, int ntr);

}  // namespace talvex::tvd_parts
