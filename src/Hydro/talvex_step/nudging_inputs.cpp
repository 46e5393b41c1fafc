//===-- Hydro/talvex_step/nudging_inputs.cpp - 3-D nudging targets -*- C++ -*-===//
/// \file
/// \brief Phase 4: the tracer fields that nudged modules relax toward.
///
/// Each nudged module has a file of snapshots at the interval step_nu_tr:
/// a time record, then one record per global node with the module's
/// tracers at every level (tracers fastest).  The step keeps the two
/// snapshots that bracket the time, reads the next one when the time passes
/// the later, and interpolates linearly.  Every process reads each file
/// whole and keeps the nodes it holds, so no exchange follows.
#include <cmath>
#include <string>
#include <vector>

#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

bool nudged(int k) { return talvex_glbl::ntrs(k) >= 1 && talvex_glbl::inu_tr(k) == 2; }

std::string nudging_file(int k) {
  std::string name = talvex_glbl::tr_mname(k);
  name.erase(name.find_last_not_of(' ') + 1);
  return name + "_nu.in";
}

/// Reads the next snapshot of module k into its rows of trnd_nu2, after
/// moving the later snapshot to trnd_nu1.
void advance_module(int k, std::vector<float>& rec) {
  using namespace talvex_glbl;
  const int unit = units::nudging(k);
  const int t1 = irange_tr(1, k), t2 = irange_tr(2, k), nt = ntrs(k);
  for (int i = 1; i <= npa; ++i)
    for (int l = 1; l <= nvrt; ++l)
      for (int t = t1; t <= t2; ++t) trnd_nu1(t, l, i) = trnd_nu2(t, l, i);

  float tread = 0.0f;
  if (!fio::read_record(unit, {fio::mbytes(tread)}))
    talvex_msgp::parallel_abort("STEP: end of " + nudging_file(k) + " before the run's end");
  check_finite(&tread, 1, nudging_file(k), "a snapshot time");
  const double expect = time_nu_tr + step_nu_tr;
  if (std::abs(double(tread) - expect) > 0.01)
    talvex_msgp::abort_with("Wrong nudging time (2):", tread, expect);

  rec.resize(static_cast<std::size_t>(nt) * nvrt);
  for (int g = 1; g <= np_global; ++g) {
    if (!fio::read_record(unit, {fio::mbytes(rec.data(), rec.size())}))
      talvex_msgp::abort_with("STEP: end of " + nudging_file(k) + " in the record of node", g);
    check_finite(rec.data(), rec.size(), nudging_file(k), "the record of node " + std::to_string(g));
    const llist_type& head = ipgl(g);
    if (head.rank != talvex_msgp::myrank || head.id == 0) continue;
    for (int l = 1; l <= nvrt; ++l)
      for (int t = t1; t <= t2; ++t)
        swild9(t, l) = rec[static_cast<std::size_t>(l - 1) * nt + (t - t1)];
    for (int l = 1; l <= nvrt; ++l)
      for (int t = t1; t <= t2; ++t) trnd_nu2(t, l, head.id) = swild9(t, l);
  }
}

}  // namespace

void step_nudging_inputs(int it) {
  (void)it;
  using namespace talvex_glbl;
  const double t = time_stamp;
  if (time_nu_tr < t) {
    std::vector<float>& rec = step_workspace().nudging.rec;
    for (int k = 1; k <= ntr_modules; ++k)
      if (nudged(k)) advance_module(k, rec);
    time_nu_tr += step_nu_tr;
  }
  for (int k = 1; k <= ntr_modules; ++k) {
    if (!nudged(k)) continue;
    const double rat = (time_nu_tr - t) / step_nu_tr;
    if (rat < 0 || rat > 1) talvex_msgp::abort_with("Impossible 82:", rat);
    const int t1 = irange_tr(1, k), t2 = irange_tr(2, k);
    for (int i = 1; i <= npa; ++i)
      for (int l = 1; l <= nvrt; ++l)
        for (int tr = t1; tr <= t2; ++tr)
          trnd_nu(tr, l, i) = float(rat * trnd_nu1(tr, l, i) + (1 - rat) * trnd_nu2(tr, l, i));
  }
}

}  // namespace talvex
