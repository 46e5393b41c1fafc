//===-- Hydro/talvex_init/read_params.cpp - run parameters -------*- C++ -*-===//
/// \file
/// \brief Reads "param.in": every key in order, its checks, derived values.
///
/// Every process reads the whole file itself through get_param, one key at
/// a time, and runs the same checks, so all processes reach the same values
/// or end the run with the same message.  Keys are read in a fixed order
/// and each check runs right after the key (or group of keys) that it tests;
/// some checks wait for a later key that they involve.  Rank 0 writes the
/// progress lines to the run log (unit 16).
#include <climits>
#include <cmath>
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/params.h"

namespace talvex {

namespace {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::myrank;
using talvex_msgp::parallel_abort;

constexpr const char* kParamFile = "param.in";
constexpr double kPi = 3.141592653589793;
/// Twice the Earth's rotation rate (1/s).
constexpr double kTwoOmega = 1.4584e-4;

/// The three kinds of key of the parameter file.
int geti(const std::string& key) { return get_param_int(kParamFile, key); }
double getr(const std::string& key) { return get_param_real(kParamFile, key); }
std::string get_text(const std::string& key) { return get_param_text(kParamFile, key); }

bool is01(int v) { return v == 0 || v == 1; }

template <class... A>
void log_line(const A&... args) {
  if (myrank == 0) fio::write_list(16, args...);
}

/// Values of conditional keys that are not read: a second reading in the
/// same process (tests) starts from the same state as the first.
void reset_conditional_values() {
  ihydro_region = 0;
  ibdef = 0;
  hvis_coef0 = 0;
  ishapiro = 0;
  shapiro0 = 0;
  nrampbc = 0;
  drampbc = 0;
  dramp = 0;
  dzb_min = dzb_decay = hmin_man = 0;
  latitude = coriolis = 0;
  iwind_form = 0;
  nrampwind = 0;
  drampwind = 0;
  iwindoff = 0;
  h1_pp = h2_pp = vdmax_pp1 = vdmax_pp2 = vdmin_pp1 = vdmin_pp2 = tdmin_pp1 = tdmin_pp2 = 0;
  mid = stab = "  ";
  xlsc0 = dfv0 = dfh0 = 0;
  h_tvd = eps1_tvd_imp = eps2_tvd_imp = 0;
  flag_ic = -100;
  inu_tr = 0;
  nspool_sta = 0;
  nramp_ss = 0;
  dramp_ss = 0;
  ieos_pres = 0;
  eos_a = eos_b = 0;
}

void read_mode_and_momentum() {
  msc2 = geti("msc2");
  mdc2 = geti("mdc2");

  ipre = geti("ipre");
  if (talvex_msgp::nproc > 1 && ipre != 0) parallel_abort("ipre/=0 is not enabled for nproc>1");

  ics = geti("ics");
  if (ics != 1 && ics != 2) abort_with("Unknown ics", ics);

  ihydlg = geti("ihydlg");
  if (!is01(ihydlg)) parallel_abort("INIT: check ihydlg");
  if (ihydlg == 1 && ics == 2) parallel_abort("INIT: no latlon for ihydlg");

  rearth_pole = getr("rearth_pole");
  rearth_eq = getr("rearth_eq");
  if (ics == 2) parallel_abort("Some models cannot be run on lon/lat!");

  nonhydro = geti("nonhydro");
  if (!is01(nonhydro)) parallel_abort("INIT: check nonhydro");
  if (nonhydro == 1 && ics == 2) parallel_abort("ics=2 and nonhydro==1");
  if (nonhydro == 1) ihydro_region = geti("ihydro_region");

  indvel = geti("indvel");
  if (indvel < -1 || indvel > 1) abort_with("Illegal indvel:", indvel);

  imm = geti("imm");
  if (imm < 0 || imm > 2) abort_with("Unknown imm", imm);
  if (imm == 2 && ics == 2) parallel_abort("imm=ics=2");
  if (imm == 1) {
    ibdef = geti("ibdef");
    // The bed deformation is applied in ibdef parts: at least one.
    if (ibdef < 1) abort_with("INIT: ibdef must be at least 1:", ibdef);
  }

  ihot = geti("ihot");
  if (ihot < 0 || ihot > 2) abort_with("Unknown ihot", ihot);

  ihydraulics = geti("ihydraulics");

  izonal5 = geti("izonal5");
  if (izonal5 != 0 && ics == 1) parallel_abort("ics=1 and izonal5/=0");

  cpp_lon = getr("cpp_lon");
  cpp_lat = getr("cpp_lat");

  iupwind_mom = geti("iupwind_mom");
  ihorcon = geti("ihorcon");
  // Only the Laplacian (1) and the bi-Laplacian (2) have a limit on their
  // coefficient; any other value would run without one.
  if (ihorcon < 0 || ihorcon > 2) abort_with("INIT: ihorcon in param.in must be 0, 1 or 2:", ihorcon);
  if (ihorcon != 0) {
    hvis_coef0 = getr("hvis_coef0");
    if (ihorcon == 1 && hvis_coef0 > 0.125) parallel_abort("INIT: hvis_coef0>0.125");
    // The bi-Laplacian limit is the single-precision 0.025.
    if (ihorcon == 2 && hvis_coef0 > static_cast<double>(0.025f))
      parallel_abort("INIT: hvis_coef0>0.025");
  }

  if (indvel < 1) {
    ishapiro = geti("ishapiro");
    // Ranges are tested at both ends: the absolute value of the most
    // negative integer is itself negative and would pass.
    if (ishapiro < -1 || ishapiro > 1) abort_with("Illegal ishapiro:", ishapiro);
    if (ishapiro == 1) {
      shapiro0 = getr("shapiro");
      if (shapiro0 < 0 || shapiro0 > 0.5) abort_with("Illegal shapiro:", shapiro0);
    }
  }

  ihdif = geti("ihdif");
  thetai = getr("thetai");
  // Below 0.5 the elevation equation is unstable; above 1 it overshoots.
  if (!(thetai >= 0.5 && thetai <= 1))
    abort_with("INIT: thetai in param.in must be within 0.5..1:", thetai);
}

void read_run_length() {
  ibc = geti("ibcc");
  ibtp = geti("itransport");
  if (!is01(ibc)) parallel_abort("Unknown ibcc");
  if (!is01(ibtp)) parallel_abort("Unknown itransport");

  if (ibc == 0) {
    log_line("You are using baroclinic model");
    nrampbc = geti("nrampbc");
    if (nrampbc != 0) {
      drampbc = getr("drampbc");
      if (!(drampbc > 0)) abort_with("INIT: drampbc in param.in must be positive:", drampbc);
    }
  } else if (ibtp == 1) {
    log_line("Barotropic model with ST calculation");
  } else {
    log_line("Barotropic model without ST calculation");
  }

  rnday = getr("rnday");
  if (rnday < 0) abort_with("INIT: rnday must not be negative:", rnday);

  nramp = geti("nramp");
  if (nramp != 0) dramp = getr("dramp");
  if (!is01(nramp)) abort_with("Unknown nramp", nramp);
  // A ramp period divides the time: a negative one reverses the forcing.
  if (nramp == 1 && !(dramp > 0)) abort_with("INIT: dramp in param.in must be positive:", dramp);

  dt = getr("dt");
  // Every step count and ramp of the run divides by the time step.
  if (!(dt > 0)) abort_with("INIT: dt must be positive:", dt);

  nadv = geti("nadv");
  if (nadv < 0 || nadv > 2) abort_with("Unknown advection flag", nadv);

  dtb_min = getr("dtb_min");
  dtb_max = getr("dtb_max");
  if (dtb_min > dtb_max || dtb_min <= 0) parallel_abort("dtb_min>dtb_max");

  h0 = getr("h0");
  if (h0 <= 0) parallel_abort("h0 must be positive");
}

void read_friction_and_atmosphere() {
  nchi = geti("bfric");
  if (nchi < -1 || nchi > 1) parallel_abort("INIT: unknown nchi");
  if (nchi == 1) {
    dzb_min = getr("dzb_min");
    dzb_decay = getr("dzb_decay");
    if (dzb_min <= 0 || dzb_decay > 0) parallel_abort("INIT: dzb_min<=0 or dzb_decay>0");
  } else if (nchi == -1) {
    hmin_man = getr("hmin_man");
    if (hmin_man <= 0) parallel_abort("INIT: hmin wrong in Manning");
  }

  ncor = geti("ncor");
  if (ncor < -1 || ncor > 1 || (ics == 2 && ncor != 1)) abort_with("Unknown ncor", ncor, ics);
  if (ncor == -1) {
    latitude = getr("latitude");
    coriolis = kTwoOmega * std::sin(latitude * kPi / 180.0);
  } else if (ncor == 0) {
    coriolis = getr("coriolis");
  }

  nws = geti("nws");
  wtiminc = getr("wtiminc");
  if (nws < 0 || nws > 6) abort_with("Unknown nws", nws);
  if (nws > 0 && dt > wtiminc) parallel_abort("wtiminc < dt");
  iwind_form = 0;
  if (nws == 2 || nws == 3) {
    iwind_form = geti("iwind_form");
    if (iwind_form < -2 || iwind_form > 0) abort_with("Unknown iwind_form", iwind_form);
  }
  if (nws > 0) {
    nrampwind = geti("nrampwind");
    drampwind = getr("drampwind");
    if (nrampwind != 0 && !(drampwind > 0))
      abort_with("INIT: drampwind in param.in must be positive:", drampwind);
    iwindoff = geti("iwindoff");
  }

  ihconsv = geti("ihconsv");
  isconsv = geti("isconsv");
  if (!is01(ihconsv) || !is01(isconsv)) abort_with("Unknown ihconsv or isconsv", ihconsv, isconsv);
  if (isconsv == 1 && ihconsv == 0)
    parallel_abort("Evap/precip model must be used with heat exchnage model");
  if (ihconsv == 1 && nws != 2 && nws != 3) parallel_abort("Heat budge model must have nws>=2");
  if (isconsv == 1) abort_with("Pls enable PREC_EVAP:", isconsv);
  // The step takes its atmospheric forcing from "wind.th" only (nws 1 and
  // 4): the gridded and CF readers behind the other options are not called
  // by the step, so those runs would go on without any forcing.
  if (nws == 2 || nws == 3 || nws == 5 || nws == 6)
    abort_with("INIT: nws in param.in must be 0, 1 or 4; the gridded and CF atmospheric "
               "readers are not called by the time step:",
               nws);
}

void read_turbulence() {
  itur = geti("itur");
  if (itur < -2 || itur > 4) abort_with("Unknown turbulence closure model", itur);
  // No closure of the model computes the mixing for itur = 1: the
  // viscosities and diffusivities would never be set.
  if (itur == 1) abort_with("INIT: no turbulence closure sets the mixing for itur:", itur);

  if (itur == 2) {
    h1_pp = getr("h1_pp");
    h2_pp = getr("h2_pp");
    vdmax_pp1 = getr("vdmax_pp1");
    vdmax_pp2 = getr("vdmax_pp2");
    vdmin_pp1 = getr("vdmin_pp1");
    vdmin_pp2 = getr("vdmin_pp2");
    tdmin_pp1 = getr("tdmin_pp1");
    tdmin_pp2 = getr("tdmin_pp2");
    if (h1_pp >= h2_pp) parallel_abort("h1_pp >= h2_pp in P&P");
    if (vdmin_pp1 > vdmax_pp1 || vdmin_pp2 > vdmax_pp2)
      abort_with("Wrong limits in P&P:", vdmax_pp1, vdmin_pp1, vdmax_pp2, vdmin_pp2);
  } else if (itur == 3) {
    mid = get_text("turb_met");
    stab = get_text("turb_stab");
    xlsc0 = getr("xlsc0");
  } else if (itur == 0) {
    dfv0 = getr("dfv0");
    dfh0 = getr("dfh0");
  }
}

void read_tracer_options() {
  ibcc_mean = geti("ibcc_mean");
  if (!is01(ibcc_mean)) abort_with("Unknown ibcc_mean flag", ibcc_mean);

  flag_ic = -100;
  for (int i = 1; i <= ntr_modules; ++i)
    if (ntrs(i) > 0) flag_ic(i) = geti("ic_" + tr_mname(i));
  if (flag_ic(1) != flag_ic(2)) parallel_abort("INIT: T,S must have same i.c");

  sim_year = getr("sim_year");
  sim_month = getr("sim_month");
  sim_day = getr("sim_day");
  sim_hour = getr("sim_hour");
  sim_minute = getr("sim_minute");
  sim_second = getr("sim_second");

  itr_met = geti("itr_met");
  if (itr_met < 1 || itr_met > 4) abort_with("Unknown tracer method", itr_met);
  // Method 4 would take its horizontal sub-step from a value that nothing
  // sets: refuse it rather than transport with it.
  if (itr_met == 4) abort_with("INIT: tracer method 4 is not available; use 1, 2 or 3:", itr_met);
  if (itr_met > 1) h_tvd = getr("h_tvd");
  if (itr_met > 2) {
    eps1_tvd_imp = getr("eps1_tvd_imp");
    eps2_tvd_imp = getr("eps2_tvd_imp");
  }

  inu_tr = 0;
  for (int i = 1; i <= ntr_modules; ++i) {
    if (ntrs(i) <= 0) continue;
    inu_tr(i) = geti("inu_" + tr_mname(i));
    if (inu_tr(i) < 0 || inu_tr(i) > 2) abort_with("Wrong inu_tr:", i, inu_tr(i));
  }

  step_nu_tr = getr("step_nu_tr");
  if (dt > step_nu_tr) abort_with("Wrong step_nu_tr:", step_nu_tr);
}

void read_output_options() {
  build_output_tables();

  nspool = geti("nspool");
  ihfskip = geti("ihfskip");
  if (nspool == 0 || ihfskip == 0) parallel_abort("Zero nspool");
  // Output and stack intervals are step counts that the time step divides by.
  if (nspool < 0 || ihfskip < 0)
    abort_with("INIT: nspool and ihfskip must be positive:", nspool, ihfskip);
  if (ihfskip % nspool != 0) parallel_abort("ihfskip/nspool /= integer");

  read_output_switches();

  nhot = geti("hotout");
  nhot_write = geti("hotout_write");
  if (!is01(nhot) || (nhot == 1 && nhot_write % ihfskip != 0))
    abort_with("Unknown hotout or hotout_write not multiple of ihfskip", nhot, ihfskip);
  if (nhot == 1 && nhot_write <= 0)
    abort_with("INIT: hotout_write must be positive with hotout=1:", nhot_write);

  moitn0 = geti("slvr_output_spool");
  mxitn0 = geti("mxitn");
  // Without one iteration the solver returns its first guess as the answer.
  if (mxitn0 < 1) abort_with("INIT: mxitn in param.in must be at least 1:", mxitn0);
  rtol0 = getr("tolerance");
  if (!(rtol0 > 0)) abort_with("INIT: tolerance in param.in must be positive:", rtol0);
  iflux = geti("consv_check");
}

void read_backtracking_and_drag() {
  inter_mom = geti("inter_mom");
  if (inter_mom < -1 || inter_mom > 1) abort_with("Unknown interpolation flag inter_mom:", inter_mom);

  h_bcc1 = getr("depth_zsigma");
  hw_depth = getr("hw_depth");
  hw_ratio = getr("hw_ratio");
  if (hw_depth <= 0 || hw_ratio <= 0) abort_with("Check hw_ratio:", hw_depth, hw_ratio);

  inu_elev = geti("inu_elev");
  inu_uv = geti("inu_uv");
  if (!is01(inu_elev) || !is01(inu_uv)) abort_with("Check sponge inputs:", inu_elev, inu_uv);

  idrag = geti("idrag");
  if (idrag != 1 && idrag != 2) parallel_abort("Unknown idrag");
  if (idrag == 1 && itur > 0) parallel_abort("Linear drag requires itur<=0");
  if (idrag == 1 && nchi != 0) parallel_abort("Linear drag requires nchi=0");

  ihhat = geti("ihhat");
  if (!is01(ihhat)) abort_with("Unknown ihhat:", ihhat);

  kr_co = geti("kr_co");
  if (kr_co < 1 || kr_co > 4) abort_with("Wrong kr_co:", kr_co);

  const double rmaxvel = getr("rmaxvel");
  if (rmaxvel < 1) abort_with("Illegal rmaxvel:", rmaxvel);
  rmaxvel1 = rmaxvel;
  rmaxvel2 = rmaxvel * static_cast<double>(1.013f);

  velmin_btrack = getr("velmin_btrack");
  if (velmin_btrack <= 0) abort_with("Illegal velmin_btrack:", velmin_btrack);

  btrack_nudge = getr("btrack_nudge");
  if (btrack_nudge <= 0 || btrack_nudge > 0.5) abort_with("Illegal btrack_nudge:", btrack_nudge);

  ibtrack_test = geti("ibtrack_test");
  if (!is01(ibtrack_test)) abort_with("Illegal ibtrack_test:", ibtrack_test);
  if (ibtrack_test == 1 && !(ibc == 1 && ibtp == 0))
    parallel_abort("INIT: btrack can only be used with b-tropic");
}

void read_tests_and_boundary_options() {
  irouse_test = geti("irouse_test");
  if (!is01(irouse_test)) abort_with("Illegal irouse_test:", irouse_test);
  if (irouse_test == 1) parallel_abort("Rouse test needs USE_COHESIVE or USE_SED");

  inunfl = geti("inunfl");
  if (!is01(inunfl)) abort_with("Illegal inunfl:", inunfl);
  ic_elev = geti("ic_elev");
  if (!is01(ic_elev)) abort_with("Illegal ic_elev:", ic_elev);
  nramp_elev = geti("nramp_elev");
  if (!is01(nramp_elev)) abort_with("Illegal nramp_elev:", nramp_elev);
  inv_atm_bnd = geti("inv_atm_bnd");
  if (!is01(inv_atm_bnd)) abort_with("Illegal inv_atm_bnd:", inv_atm_bnd);
  prmsl_ref = getr("prmsl_ref");

  s1_mxnbt = getr("s1_mxnbt");
  s2_mxnbt = getr("s2_mxnbt");
  if (s1_mxnbt <= 0 || s2_mxnbt <= 0) abort_with("Illegal s[12]_mxnbt:", s1_mxnbt, s2_mxnbt);
  // The backtracking buffers hold s1_mxnbt * (sides) * (levels) and
  // s2_mxnbt * (trajectories) records, counted in 4-byte integers: a factor
  // that alone passes that range cannot size a buffer.
  if (s1_mxnbt >= INT_MAX || s2_mxnbt >= INT_MAX)
    abort_with("INIT: s1_mxnbt or s2_mxnbt in param.in too large:", s1_mxnbt, s2_mxnbt);

  iout_sta = geti("iout_sta");
  if (iout_sta != 0) {
    nspool_sta = geti("nspool_sta");
    if (nspool_sta < 1) parallel_abort("Wrong nspool_sta");
    if (nhot_write % nspool_sta != 0) parallel_abort("mod(nhot_write,nspool_sta)/=0");
  }
}

void read_waves_sources_eos() {
  iharind = geti("iharind");

  icou_ovik_wav = geti("icou_ovik_wav");
  if (icou_ovik_wav < 0 || icou_ovik_wav > 7) abort_with("Wrong coupling flag:", icou_ovik_wav);
  nstep_wav = geti("nstep_wav");
  if (nstep_wav < 1) abort_with("Wrong coupling interval:", nstep_wav);
  hmin_radstress = getr("hmin_radstress");
  iwbl = geti("iwbl");
  if (!is01(iwbl)) abort_with("Wrong iwbl:", iwbl);
  if (iwbl == 1 && (nchi != 1 || icou_ovik_wav == 0))
    abort_with("WBL requires nchi=1:", iwbl, nchi, icou_ovik_wav);

  if_source = geti("if_source");
  if (!is01(if_source)) parallel_abort("Wrong if_source");
  if (if_source == 1) {
    nramp_ss = geti("nramp_ss");
    dramp_ss = getr("dramp_ss");
    if (dramp_ss <= 0) parallel_abort("INIT: wrong dramp_ss");
  }

  ieos_type = geti("ieos_type");
  // The equation of state knows EOS-80 (0) and the linear law (1) only.
  if (ieos_type != 0 && ieos_type != 1) abort_with("INIT: unknown ieos_type:", ieos_type);
  if (ieos_type == 0) {
    ieos_pres = geti("ieos_pres");
  } else {
    eos_a = getr("eos_a");
    eos_b = getr("eos_b");
  }
}

}  // namespace

void read_run_params() {
  reset_conditional_values();
  read_mode_and_momentum();
  read_run_length();
  read_friction_and_atmosphere();
  read_turbulence();
  build_tracer_table();
  read_tracer_options();
  read_output_options();
  read_backtracking_and_drag();
  read_tests_and_boundary_options();
  read_waves_sources_eos();
  log_line("done reading param.in; s2_mxnbt in param.in =", s2_mxnbt);
}

}  // namespace talvex
