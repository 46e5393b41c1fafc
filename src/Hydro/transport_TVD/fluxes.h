//===-- Hydro/transport_TVD/fluxes.h - TVD face fluxes, ratios, limiter -*- C++ -*-===//
/// \file
/// \brief The pieces both TVD tracer-transport routines build their scheme
/// from: volume fluxes through the horizontal faces, per-element upwind
/// flags, ratios of successive gradients at every face, the van Leer limiter
/// and the limited (modified) face fluxes.
///
/// Faces: prism k of element ie lies between levels k-1 and k; vertical face
/// k is the face at level k, its flux flux_adv_vface(k,1,ie) positive upward;
/// horizontal face (j,k) is the part of side j between levels k-1 and k, its
/// flux positive along the side normal (snx, sny, from isdel(1,j) towards
/// isdel(2,j)).  A flux q of side elside(m,e) leaves e when q*ssign(m,e) > 0.
///
/// Markers: face fluxes and ratios that are not set hold tvd_unset (-1e34);
/// anything below tvd_unset_below (-1e33) counts as not set.  A wet face
/// without a ratio holds -1 (full ratios) or 0 (horizontal-only ratios), and
/// every face of an upwind element holds 0; all of these make the limiter 0.
///
/// The concentrations are those of tr_el at the time of the call.  The ratio
/// routines refresh ghost copies and are collective: every process calls them
/// together, in the same order.  The work arrays belong to the caller:
///   flux_adv_hface (nvrt, nsa)        up_rat_hface (ntr, nvrt, nsa)
///   up_rat_vface   (ntr, nvrt, nea)   flux_mod_hface (ntr, nvrt, ns)
///   flux_mod_vface (ntr, nvrt, ne)    upwind flags (ne or nea), 1 = upwind
/// The arrays exchanged carry all ntracers tracers (ntr = ntracers).
#pragma once

#include "Core/talvex_glbl.h"

namespace talvex {

/// A face flux or ratio that has not been set.
inline constexpr double tvd_unset = -1e34;
/// Values below this count as not set.
inline constexpr double tvd_unset_below = -1e33;

/// The van Leer limiter (r + |r|) / (1 + |r|): 0 for r <= 0, 1 at r = 1,
/// tending to 2 for large r.
inline double flux_lim(double r) {
  const double a = r < 0 ? -r : r;
  return (r + a) / (1 + a);
}

/// Horizontal face fluxes (m^3/s), once per transport call: tvd_unset
/// everywhere, then at every wet resident side the side length x layer
/// thickness x mean normal velocity of the two bounding levels (0 at closed
/// boundary sides), from level kbs+1 up, plus the share of the layer of the
/// side correction of step `it` that makes the columns close with the
/// elevation solve (none when that step has none); ghost sides are refreshed
/// from their owners.  Collective.
void tvd_hface_fluxes(int it, talvex_glbl::FArray2<double>& flux_adv_hface);

/// Upwind flags of elements 1..nel: 1 where itvd_e is 0 or a node's total
/// depth eta2 + dp is below h_tvd, else 0.
void tvd_upwind_flags(int nel, talvex_glbl::FArray1<int>& iupwind);

/// Ratios of successive gradients at every vertical and horizontal face of
/// the wet resident items (tracers 1..ntr), 0 at every face of an upwind
/// element, ghost copies refreshed.  The flags cover at least 1..ne; held
/// elements beyond them are judged by the rule of tvd_upwind_flags, so a
/// side shared with a ghost upwind element is 0 on every process.  Unset
/// fluxes where a ratio needs them end the run.  Collective.
void tvd_full_ratios(int ntr, const talvex_glbl::FArray2<double>& flux_adv_hface,
                     const talvex_glbl::FArray1<int>& iupwind,
                     talvex_glbl::FArray3<double>& up_rat_hface,
                     talvex_glbl::FArray3<double>& up_rat_vface);

/// Limited fluxes from the full ratios: at the interior vertical faces of
/// wet resident elements and the horizontal faces of interior resident sides
/// between two wet elements, q x (1 - phi(r)/2 + S), S the sum of
/// phi(r)/(2r) over the outflow faces of the upwind prism.  Other entries of
/// flux_mod_hface and flux_mod_vface are left as they are.
void tvd_full_limited_fluxes(int ntr, const talvex_glbl::FArray2<double>& flux_adv_hface,
                             const talvex_glbl::FArray3<double>& up_rat_hface,
                             const talvex_glbl::FArray3<double>& up_rat_vface,
                             talvex_glbl::FArray3<double>& flux_mod_hface,
                             talvex_glbl::FArray3<double>& flux_mod_vface);

/// Ratios at horizontal faces only, from the side inflows of the upwind
/// element: 0 at wet resident sides that get none (boundary, a dry or an
/// upwind element on either side, flags over 1..nea), ghost copies
/// refreshed.  Collective.
void tvd_hface_ratios(int ntr, const talvex_glbl::FArray2<double>& flux_adv_hface,
                      const talvex_glbl::FArray1<int>& iupwind,
                      talvex_glbl::FArray3<double>& up_rat_hface);

/// Limited horizontal fluxes from the horizontal-only ratios, at interior
/// resident sides between two wet elements of which at least one is not
/// upwind (flags over 1..nea); S sums over the side outflows of the upwind
/// element only.
void tvd_hface_limited_fluxes(int ntr, const talvex_glbl::FArray2<double>& flux_adv_hface,
                              const talvex_glbl::FArray1<int>& iupwind,
                              const talvex_glbl::FArray3<double>& up_rat_hface,
                              talvex_glbl::FArray3<double>& flux_mod_hface);

}  // namespace talvex
