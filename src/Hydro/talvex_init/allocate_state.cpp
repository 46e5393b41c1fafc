//===-- Hydro/talvex_init/allocate_state.cpp - the state catalogue -*- C++ -*-===//
/// \file
/// \brief Phase 4 of set-up: sizing and allocation of the model state.
///
/// The arrays are allocated group by group, A to H; a failure reports the
/// message of its group, and what was allocated before stays allocated.  An
/// allocation fails when the memory is not there or when the array's byte
/// count does not fit in a 4-byte signed integer.  Only qnon is filled here.
#include <algorithm>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/phases.h"

namespace talvex {

using namespace talvex_glbl;

namespace {

/// Allocates `a` with the extents, or ends the run with the group's message.
template <class T, int R, class... E>
void alloc(FArray<T, R>& a, const char* name, const char* group_msg, E... ext) {
  if (name == setup_detail::refuse_allocation) talvex_msgp::parallel_abort(group_msg);
  talvex_msgp::allocate_fitting_or_abort(a, group_msg, ext...);
}

#define ALLOC(arr, msg, ...) alloc(arr, #arr, msg, __VA_ARGS__)

constexpr const char* msg_b = "MAIN: grid geometry arrays allocation failure";
constexpr const char* msg_c = "MAIN: dynamical arrays allocation failure";
constexpr const char* msg_d = "MAIN: 1st bnd forcings allocation failure";
constexpr const char* msg_e = "MAIN: other allocation failure";
constexpr const char* msg_f = "INIT: alloc failed (56)";
constexpr const char* msg_g = "MAIN: Nonhydro allocation failure (1)";
constexpr const char* msg_h = "MAIN: Nonhydro allocation failure";

}  // namespace

void allocate_state() {
  const Range ranks{0, talvex_msgp::nproc - 1};
  const int nope1 = std::max(1, nope_global);
  const int nt = ntracers;

  // A: requests and status records of the hydraulic-block exchange.
  ALLOC(rrqst, "main: rrqst allocation failure", ranks);
  ALLOC(rstat, "main: rstat allocation failure", ranks);
  ALLOC(srqst, "main: srqst allocation failure", ranks);
  ALLOC(sstat, "main: sstat allocation failure", ranks);

  // B: grid, levels and per-element flags.
  ALLOC(kbe, msg_b, nea);
  ALLOC(idry_e, msg_b, nea);
  ALLOC(idry_e_2t, msg_b, nea2);
  ALLOC(ie_kr, msg_b, nea);
  ALLOC(krvel, msg_b, nea);
  ALLOC(itvd_e, msg_b, nea);
  ALLOC(ze, msg_b, nvrt, nea);
  ALLOC(dldxy, msg_b, 4, 2, nea);
  ALLOC(dp00, msg_b, npa);
  ALLOC(kfp, msg_b, npa);
  ALLOC(kbp, msg_b, npa);
  ALLOC(kbp00, msg_b, npa);
  ALLOC(kbp_e, msg_b, np);
  ALLOC(idry, msg_b, npa);
  ALLOC(hmod, msg_b, npa);
  ALLOC(znl, msg_b, nvrt, npa);
  ALLOC(kbs, msg_b, nsa);
  ALLOC(idry_s, msg_b, nsa);
  ALLOC(isidenei2, msg_b, 4, ns);
  ALLOC(zs, msg_b, nvrt, nsa);
  ALLOC(delj, msg_b, ns);
  ALLOC(pframe, msg_b, 3, 3, npa);
  ALLOC(sigma_lcl, msg_b, nvrt, npa);
  ALLOC(shape_c2, msg_b, 4, 2, nea);
  ALLOC(snx, msg_b, nsa);
  ALLOC(sny, msg_b, nsa);

  // C: hydrodynamic state, turbulence, tracer fluxes.
  ALLOC(eta1, msg_c, npa);
  ALLOC(eta2, msg_c, npa);
  ALLOC(we, msg_c, nvrt, nea);
  ALLOC(su2, msg_c, nvrt, nsa);
  ALLOC(sv2, msg_c, nvrt, nsa);
  ALLOC(prho, msg_c, nvrt, npa);
  ALLOC(uu2, msg_c, nvrt, npa);
  ALLOC(vv2, msg_c, nvrt, npa);
  ALLOC(ww2, msg_c, nvrt, npa);
  ALLOC(bdef, msg_c, npa);
  ALLOC(bdef1, msg_c, npa);
  ALLOC(bdef2, msg_c, npa);
  ALLOC(q2, msg_c, nvrt, npa);
  ALLOC(xl, msg_c, nvrt, npa);
  ALLOC(xlmin2, msg_c, npa);
  ALLOC(dfh, msg_c, nvrt, npa);
  ALLOC(bdy_frc, msg_c, nt, nvrt, nea);
  ALLOC(flx_sf, msg_c, nt, nea);
  ALLOC(flx_bt, msg_c, nt, nea);
  ALLOC(flux_adv_vface, msg_c, nvrt, nt, nea);
  ALLOC(wsett, msg_c, nt);
  ALLOC(albedo, msg_c, npa);

  // D: open boundaries and the bracketing records of the time histories.
  ALLOC(iettype, msg_d, nope1);
  ALLOC(ifltype, msg_d, nope1);
  ALLOC(itrtype, msg_d, 10, nope1);
  ALLOC(trobc, msg_d, 10, nope_global);
  ALLOC(vobc1, msg_d, nope_global);
  ALLOC(vobc2, msg_d, nope_global);
  ALLOC(eth, msg_d, mnond_global, nope_global);
  ALLOC(qthcon, msg_d, nope_global);
  ALLOC(carea, msg_d, nope_global);
  ALLOC(clen, msg_d, nope_global);
  ALLOC(th_dt, msg_d, nt, 5);
  ALLOC(th_time, msg_d, nt, 2, 5);
  ALLOC(uth, msg_d, nvrt, nsa);
  ALLOC(vth, msg_d, nvrt, nsa);
  ALLOC(ath, msg_d, nope_global, nt, 2, 5);
  ALLOC(ath2, msg_d, nt, nvrt, neta_global, 2, 5);
  ALLOC(uthnd, msg_d, nvrt, mnond_global, nope_global);
  ALLOC(vthnd, msg_d, nvrt, mnond_global, nope_global);
  ALLOC(eta_mean, msg_d, npa);
  ALLOC(trth, msg_d, nt, nvrt, mnond_global, nope1);

  // E: work arrays of the step, maxima, mixing, friction, tracers, forcing.
  ALLOC(sdbt, msg_e, 2, nvrt, nsa);
  ALLOC(d2uv, msg_e, 2, nvrt, nsa);
  ALLOC(bcc, msg_e, 2, nvrt, nsa);
  ALLOC(sparsem, msg_e, Range{0, mnei_p}, np);
  ALLOC(dr_dxy, msg_e, 2, nvrt, nea);
  ALLOC(dav, msg_e, 2, npa);
  ALLOC(elevmax, msg_e, npa);
  ALLOC(dav_max, msg_e, 2, npa);
  ALLOC(dav_maxmag, msg_e, npa);
  ALLOC(rho_mean, msg_e, nvrt, nea);
  ALLOC(erho, msg_e, nvrt, nea);
  ALLOC(etaic, msg_e, npa);
  ALLOC(dfv, msg_e, nvrt, npa);
  ALLOC(dfq1, msg_e, nvrt, npa);
  ALLOC(dfq2, msg_e, nvrt, npa);
  ALLOC(diffmax, msg_e, npa);
  ALLOC(diffmin, msg_e, npa);
  ALLOC(hdif, msg_e, nvrt, npa);
  ALLOC(shapiro, msg_e, nsa);
  ALLOC(iadv, msg_e, npa);
  ALLOC(chi, msg_e, nsa);
  ALLOC(cd, msg_e, nsa);
  ALLOC(cdp, msg_e, npa);
  ALLOC(rmanning, msg_e, npa);
  ALLOC(rough_p, msg_e, npa);
  ALLOC(tr_nudge, msg_e, 10, npa);
  ALLOC(iwater_type, msg_e, npa);
  ALLOC(tr_el, msg_e, nt, nvrt, nea2);
  ALLOC(tr_nd0, msg_e, nt, nvrt, npa);
  ALLOC(tr_nd, msg_e, nt, nvrt, npa);
  ALLOC(windx1, msg_e, npa);
  ALLOC(windy1, msg_e, npa);
  ALLOC(windx2, msg_e, npa);
  ALLOC(windy2, msg_e, npa);
  ALLOC(windx, msg_e, npa);
  ALLOC(windy, msg_e, npa);
  ALLOC(tau, msg_e, 2, npa);
  ALLOC(windfactor, msg_e, npa);
  ALLOC(pr1, msg_e, npa);
  ALLOC(airt1, msg_e, npa);
  ALLOC(shum1, msg_e, npa);
  ALLOC(pr2, msg_e, npa);
  ALLOC(airt2, msg_e, npa);
  ALLOC(shum2, msg_e, npa);
  ALLOC(pr, msg_e, npa);
  ALLOC(sflux, msg_e, npa);
  ALLOC(srad, msg_e, npa);
  ALLOC(fluxsu, msg_e, npa);
  ALLOC(fluxlu, msg_e, npa);
  ALLOC(hradu, msg_e, npa);
  ALLOC(hradd, msg_e, npa);
  ALLOC(tauxz, msg_e, npa);
  ALLOC(tauyz, msg_e, npa);
  ALLOC(fluxprc, msg_e, npa);
  ALLOC(fluxevp, msg_e, npa);
  ALLOC(cori, msg_e, nsa);
  ALLOC(fun_lat, msg_e, Range{0, 2}, npa);
  ALLOC(elev_nudge, msg_e, npa);
  ALLOC(uv_nudge, msg_e, npa);

  // F: three-dimensional tracer nudging values and the record buffer.
  ALLOC(trnd_nu1, msg_f, nt, nvrt, npa);
  ALLOC(trnd_nu2, msg_f, nt, nvrt, npa);
  ALLOC(trnd_nu, msg_f, nt, nvrt, npa);
  ALLOC(trnd_rec4, msg_f, nt, nvrt);

  // G: non-hydrostatic pressure, zero until the correction sets it.
  ALLOC(qnon, msg_g, nvrt, npa);
  qnon = 0.0;

  // H: per-node hydrostatic flags, only with the non-hydrostatic correction.
  if (nonhydro == 1) ALLOC(ihydro, msg_h, npa);
}

}  // namespace talvex
