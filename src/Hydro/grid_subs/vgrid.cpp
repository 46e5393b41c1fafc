//===-- Hydro/grid_subs/vgrid.cpp - the vertical grid "vgrid.in" -*- C++ -*-===//
/// \file
/// \brief aquire_vgrid: reads the header of "vgrid.in" (all of a hybrid S-Z
/// grid, only the level count of a per-node sigma grid), checks it and builds
/// the S-coordinate stretching function and its derivative.
///
/// It runs on every process before the horizontal grid is partitioned, so
/// that nvrt is known to the partitioner and to the grid-size report.
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <new>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"
#include "Hydro/io_subs.h"

namespace talvex {

namespace {

constexpr int kUnit = 19;

/// Stretching of the S coordinate at one sigma: C and dC/dsigma.  C(-1) = -1
/// and C(0) = 0 for any theta_b in 0..1 and theta_f above 0.
void s_stretch(double sig, double thb, double thf, double& c, double& dc) {
  const double th = std::tanh(thf * 0.5);
  c = (1 - thb) * std::sinh(thf * sig) / std::sinh(thf) +
      thb * (std::tanh(thf * (sig + 0.5)) - th) / (2 * th);
  const double ch = std::cosh(thf * (sig + 0.5));
  dc = (1 - thb) * thf * std::cosh(thf * sig) / std::sinh(thf) + thb * thf * 0.5 / th / (ch * ch);
}

/// A level count that "vgrid.in" cannot hold ends the run before anything
/// is sized by it: a hybrid grid has a line per level, and the deepest
/// column of a per-node grid a value per level, each two bytes at least.
void check_level_count() {
  using namespace talvex_glbl;
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size("vgrid.in", ec));
  if (nvrt == INT_MAX || (!ec && 2 * static_cast<std::int64_t>(nvrt) > size))
    talvex_msgp::abort_with("AQUIRE_VGIRD: nvrt larger than the " + std::to_string(size) +
                                " bytes of vgrid.in can hold:",
                            nvrt);
}

void read_hybrid() {
  using namespace talvex_glbl;
  using talvex_msgp::abort_with;
  using talvex_msgp::parallel_abort;

  // The checks are written so that a NaN read from the file fails them too.
  read_finite(kUnit, nvrt, kz, h_s);
  if (nvrt < 2) parallel_abort("nvrt<2");
  check_level_count();
  // Two S-levels at least: a kz at or above nvrt would leave the surface
  // level on top of the transition level, or z-levels beyond the columns.
  if (kz < 1 || kz >= nvrt) abort_with("Wrong kz:", kz);
  if (!(h_s >= 6)) abort_with("h_s needs to be larger:", h_s);

  for (auto* a : {&ztot, &sigma, &cs, &dcs})
    talvex_msgp::allocate_or_abort(*a, "AQUIRE_VGIRD: ztot allocation failure", nvrt);

  // z-levels 1..kz-1; the line of level kz is skipped, its z is -h_s.
  fio::read_list(kUnit);
  for (int k = 1; k <= kz - 1; ++k) {
    int idummy = 0;
    read_finite(kUnit, idummy, ztot(k));
    if (!(ztot(k) < -h_s)) abort_with("Illegal Z level:", k);
    if (k > 1 && !(ztot(k) > ztot(k - 1))) abort_with("z-level inverted:", k);
  }
  fio::read_list(kUnit);
  ztot(kz) = -h_s;
  nsig = nvrt - kz + 1;

  // S-levels: parameters, then sigma of levels 2..nsig-1; the first and the
  // surface lines are skipped (-1 and 0 by definition).
  fio::read_list(kUnit);
  read_finite(kUnit, h_c, theta_b, theta_f);
  if (!(h_c >= 5 && h_c < h_s)) abort_with("h_c needs to be larger:", h_c);
  if (!(theta_b >= 0 && theta_b <= 1)) abort_with("Wrong theta_b:", theta_b);
  if (!(theta_f > 0)) abort_with("Wrong theta_f:", theta_f);
  s_con1 = std::sinh(theta_f);
  // sinh(theta_f) beyond the range of reals would turn every C(sigma) into
  // a NaN.
  if (!std::isfinite(s_con1)) abort_with("Wrong theta_f:", theta_f);

  sigma(1) = -1;
  sigma(nsig) = 0;
  fio::read_list(kUnit);
  for (int k = kz + 1; k <= nvrt - 1; ++k) {
    const int kin = k - kz + 1;
    int idummy = 0;
    read_finite(kUnit, idummy, sigma(kin));
    if (!(sigma(kin) > sigma(kin - 1) && sigma(kin) < 0))
      abort_with("Check sigma levels at:", k, sigma(kin), sigma(kin - 1));
  }
  fio::read_list(kUnit);
  fio::close(kUnit);

  for (int k = 1; k <= nsig; ++k) {
    s_stretch(sigma(k), theta_b, theta_f, cs(k), dcs(k));
    // Very large theta_f overflows the hyperbolic terms at the ends.
    if (!std::isfinite(cs(k)) || !std::isfinite(dcs(k))) abort_with("Wrong theta_f:", theta_f);
  }
}

void read_per_node_header() {
  using namespace talvex_glbl;
  read_finite(kUnit, nvrt);
  fio::close(kUnit);
  // A column needs one level at least; nothing could be sized from fewer.
  if (nvrt < 1) talvex_msgp::abort_with("AQUIRE_VGIRD: nvrt<1 in vgrid.in:", nvrt);
  check_level_count();
  for (auto* a : {&ztot, &sigma})
    talvex_msgp::allocate_or_abort(*a, "AQUIRE_VGIRD: ztot allocation failure (2)", nvrt);
  cs.deallocate();
  dcs.deallocate();
  kz = 1;
  h_s = 0;
  h_c = 0;
  theta_f = 0;
  theta_b = 0;
}

}  // namespace

void aquire_vgrid() {
  using namespace talvex_glbl;
  if (!fio::try_open(kUnit, "vgrid.in", fio::Status::Old))
    talvex_msgp::parallel_abort("AQUIRE_VGIRD: open(19) failure");
  read_finite(kUnit, ivcor);
  if (ivcor == 2) {
    read_hybrid();
  } else if (ivcor == 1) {
    read_per_node_header();
  } else {
    fio::close(kUnit);
    talvex_msgp::parallel_abort("VGRID: Unknown ivcor");
  }
  // The non-hydrostatic pressure is built on the S-Z levels only.
  if (nonhydro == 1 && ivcor == 1)
    talvex_msgp::parallel_abort(
        "AQUIRE_VGIRD: nonhydro=1 in param.in needs the S-Z vertical grid (ivcor=2 in vgrid.in)");
}

}  // namespace talvex
