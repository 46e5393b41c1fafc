//===-- Hydro/talvex_step/result_output.cpp - result stacks -----*- C++ -*-===//
/// \file
/// \brief Phase 21 of the step: the global result stacks and the custom
/// outputs of every process, and the move to a new stack every ihfskip
/// steps.
///
/// Each process writes its resident nodes in its local numbering; the
/// mapping files "outputs/local_to_global_*" relate them to the whole grid.
/// A record is the time (4-byte real), the step (4-byte integer), the
/// resident elevations and the output's values, all 4-byte reals.  The
/// three-dimensional outputs start at a node's first bottom level of the
/// run (kbp00), so a record keeps its length when the bed moves.
#include "Hydro/talvex_step/result_output.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Core/fatal_guard.h"
#include "Core/fortran_io.h"
#include "Core/glbl/outputs.h"
#include "Core/glbl/results.h"
#include "Core/glbl/step.h"
#include "Core/misc_modules.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/result_files.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;

namespace {

/// Node value of a two-dimensional array, 0 where the array is not held
/// (a switch leaves it unused, or the sediment model did not allocate it).
double at(const FArray1<double>& a, int i) { return a.allocated() ? a(i) : 0.0; }
double at(const FArray2<double>& a, int i, int c) { return a.allocated() ? a(i, c) : 0.0; }

void scalars(std::vector<float>& buf, auto&& value) {
  for (int i = 1; i <= np; ++i) buf.push_back(static_cast<float>(value(i)));
}
void pairs(std::vector<float>& buf, auto&& x, auto&& y) {
  for (int i = 1; i <= np; ++i) {
    buf.push_back(static_cast<float>(x(i)));
    buf.push_back(static_cast<float>(y(i)));
  }
}
void levels(std::vector<float>& buf, auto&& value) {
  for (int i = 1; i <= np; ++i)
    for (int k = std::max(1, kbp00(i)); k <= nvrt; ++k)
      buf.push_back(static_cast<float>(value(k, i)));
}
/// Tracer m at a node level, -99 at every level of a dry node.
double tracer(int m, int k, int i) {
  if (idry(i) == 1) return -99.0;
  return m <= ntracers ? tr_nd(m, k, i) : 0.0;
}

}  // namespace

void result_values(int j, std::vector<float>& buf) {
  namespace sed = dod2i_mod;
  const bool heat = ihconsv != 0, salt = isconsv != 0;
  auto heat_field = [&](const FArray1<double>& a) {
    scalars(buf, [&](int i) { return heat ? at(a, i) : 0.0; });
  };
  switch (j) {
    case 1: scalars(buf, [](int i) { return eta2(i); }); break;
    case 2: scalars(buf, [](int i) { return at(pr, i); }); break;
    case 3: heat_field(airt1); break;
    case 4: heat_field(shum1); break;
    case 5: heat_field(srad); break;
    case 6: heat_field(fluxsu); break;
    case 7: heat_field(fluxlu); break;
    case 8: heat_field(hradu); break;
    case 9: heat_field(hradd); break;
    case 10: heat_field(sflux); break;
    case 11: scalars(buf, [&](int i) { return salt ? at(fluxevp, i) : 0.0; }); break;
    case 12: scalars(buf, [&](int i) { return salt ? at(fluxprc, i) : 0.0; }); break;
    case 13: scalars(buf, [](int i) { return at(cdp, i); }); break;
    case 14:
      if (nws == 0)
        pairs(buf, [](int) { return 0.0; }, [](int) { return 0.0; });
      else
        pairs(buf, [](int i) { return windx(i); }, [](int i) { return windy(i); });
      break;
    case 15: pairs(buf, [](int i) { return tau(1, i); }, [](int i) { return tau(2, i); }); break;
    case 16: pairs(buf, [](int i) { return dav(1, i); }, [](int i) { return dav(2, i); }); break;
    case 17: levels(buf, [](int k, int i) { return ww2(k, i); }); break;
    case 18: levels(buf, [](int k, int i) { return tracer(1, k, i); }); break;
    case 19: levels(buf, [](int k, int i) { return tracer(2, k, i); }); break;
    case 20: levels(buf, [](int k, int i) { return prho(k, i); }); break;
    case 21: levels(buf, [](int k, int i) { return dfh(k, i); }); break;
    case 22: levels(buf, [](int k, int i) { return dfv(k, i); }); break;
    case 23: levels(buf, [](int k, int i) { return q2(k, i); }); break;
    case 24: levels(buf, [](int k, int i) { return xl(k, i); }); break;
    case 25:
      // Below the present bottom level (the bed has risen) the bottom z.
      levels(buf, [](int k, int i) { return idry(i) == 1 ? 0.0 : znl(std::max(kbp(i), k), i); });
      break;
    case 26:
      levels(buf, [](int k, int i) { return qnon.allocated() ? qnon(k, i) : 0.0; });
      break;
    case 27:
      for (int i = 1; i <= np; ++i)
        for (int k = std::max(1, kbp00(i)); k <= nvrt; ++k) {
          buf.push_back(static_cast<float>(uu2(k, i)));
          buf.push_back(static_cast<float>(vv2(k, i)));
        }
      break;
    case 28: scalars(buf, [](int i) { return dp(i) - dp00(i); }); break;
    case 29: scalars(buf, [](int i) { return at(sed::cdsed, i); }); break;
    case 30: scalars(buf, [](int i) { return at(sed::cflsed, i); }); break;
    case 31: scalars(buf, [](int i) { return at(sed::d50moy, i, 1); }); break;
    default: {
      const FArray2<double>* v[] = {&sed::qtot, &sed::qs, &sed::qb, &sed::dpdxy, &sed::qav};
      const FArray2<double>& a = *v[j - 32];
      pairs(buf, [&](int i) { return at(a, i, 1); }, [&](int i) { return at(a, i, 2); });
    }
  }
}

void write_result_record(int j, int it) {
  std::vector<float>& buf = step_workspace().result.buf;
  buf.clear();
  // The largest record: the elevations and two values at every level.
  reserve_or_abort(buf, static_cast<std::size_t>(np) * (1 + 2 * static_cast<std::size_t>(nvrt)),
                   "STEP: result record allocation failure");
  for (int i = 1; i <= np; ++i) buf.push_back(static_cast<float>(eta2(i)));
  result_values(j, buf);
  const float t = static_cast<float>(time_stamp);
  const std::int32_t itw = it;
  fio::write_stream(ichan(j), {fio::bytes(t), fio::bytes(itw), fio::bytes(buf.data(), buf.size())});
}

void step_result_output(int it) {
  const bool rank0 = talvex_msgp::myrank == 0;
  if (it % nspool == 0)
    for (int j = 1; j <= noutput; ++j) {
      if (iof(j) != 1) continue;
      write_result_record(j, it);
      if (rank0) {
        std::string line = "done outputting " + variable_nm(j);
        line.resize(48, ' ');
        fio::write(16, "(a)", line);
      }
    }

  // Custom outputs: side velocities, element vertical velocity, prism
  // tracers, roughness lengths of the sediment model.
  namespace sed = dod2i_mod;
  FArray2<double>& plane = step_workspace().result.plane;
  auto custom = [&](int flag, int code, int ivs, int unit, const char* name,
                    const FArray2<double>& v, const FArray2<double>* v2) {
    if (iof_ns(flag) != 1) return;
    int iwrite = 0;
    talvex_output_custom(iwrite, code, ivs, unit, name, static_cast<int>(v.size(1)),
                         static_cast<int>(v.size(2)), v, v2);
    if (iwrite == 1 && rank0)
      fio::write_list(16, std::string("done outputting ") + name + custom_output_suffix(code));
  };
  auto tracer_plane = [&](int m) -> const FArray2<double>& {
    if (!plane.allocated() || plane.size(1) != nvrt || plane.size(2) != nea)
      talvex_msgp::allocate_or_abort(plane, "STEP: result output allocation failure", nvrt, nea);
    for (int e = 1; e <= nea; ++e)
      for (int k = 1; k <= nvrt; ++k) plane(k, e) = m <= ntracers ? tr_el(m, k, e) : 0.0;
    return plane;
  };
  auto element_field = [&](const FArray1<double>& a) -> const FArray2<double>& {
    if (!plane.allocated() || plane.size(1) != 1 || plane.size(2) != nea)
      talvex_msgp::allocate_or_abort(plane, "STEP: result output allocation failure", 1, nea);
    for (int e = 1; e <= nea; ++e) plane(1, e) = a.allocated() ? a(e) : 0.0;
    return plane;
  };
  custom(1, 6, 2, 201, "hvel", su2, &sv2);
  custom(2, 8, 1, 202, "vert", we, nullptr);
  if (iof_ns(3) == 1) custom(3, 9, 1, 203, "temp", tracer_plane(1), nullptr);
  if (iof_ns(4) == 1) custom(4, 9, 1, 204, "salt", tracer_plane(2), nullptr);
  if (iof_ns(6) == 1) custom(6, 5, 1, 206, "z0eq", element_field(sed::z0_e), nullptr);
  if (iof_ns(7) == 1) custom(7, 5, 1, 207, "z0cr", element_field(sed::z0cr_e), nullptr);
  if (iof_ns(8) == 1) custom(8, 5, 1, 208, "z0sw", element_field(sed::z0sw_e), nullptr);
  if (iof_ns(9) == 1) custom(9, 5, 1, 209, "z0wr", element_field(sed::z0wr_e), nullptr);

  // Every ihfskip steps the global outputs move to the next stack; the
  // record of this step stays in the old one.
  if (it % ihfskip == 0) {
    ++ifile;
    set_stack_number_text();
    for (int j = 1; j <= noutput; ++j)
      if (iof(j) == 1) fio::close(100 + j);
    open_result_stacks();
  }
}

}  // namespace talvex
