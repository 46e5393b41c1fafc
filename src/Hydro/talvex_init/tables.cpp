//===-- Hydro/talvex_init/tables.cpp - tracer and output tables --*- C++ -*-===//
/// \file
/// \brief The tracer-module table and the output-variable tables.
///
/// The tables are constants of the model: temperature and salinity are the
/// two tracer modules, and 36 global plus 21 non-standard outputs can be
/// written.  Only the output switches are read from "param.in"; each output
/// name is its own key there, dot and digits included.
#include <new>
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

/// Text padded with blanks (or cut) to n characters.
std::string padded(std::string_view s, std::size_t n) {
  std::string t(s.substr(0, std::min(s.size(), n)));
  t.resize(n, ' ');
  return t;
}

/// Text without leading and trailing blanks.
std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

struct OutputName {
  const char* file;  // key and end of the result file name
  const char* name;  // long name for the run log
};

// Outputs 1..27: scalars per node (.61), vectors per node (.62), scalars per
// node and level (.63), vectors per node and level (.64).
constexpr OutputName kHydroOutputs[27] = {
    {"elev.61", "surface elevation"},
    {"pres.61", "atmopheric pressure"},
    {"airt.61", "air temperature"},
    {"shum.61", "specific humidity"},
    {"srad.61", "solar radiation"},
    {"flsu.61", "fluxsu"},
    {"fllu.61", "fluxlu"},
    {"radu.61", "hradu"},
    {"radd.61", "hradd"},
    {"flux.61", "total flux"},
    {"evap.61", "Evaporation rate (kg/m^2/s)"},
    {"prcp.61", "Precipitation rate (kg/m^2/s)"},
    {"bdrc.61", "Bottom drag coefficient [-]"},
    {"wind.62", "wind speed"},
    {"wist.62", "wind stress (m^2/s^2)"},
    {"dahv.62", "Depth averaged horizontal velocity"},
    {"vert.63", "vertical velocity"},
    {"temp.63", "temperature in C"},
    {"salt.63", "salinity in psu"},
    {"conc.63", "density in kg/m^3"},
    {"tdff.63", "eddy diffusivity in m^2/s"},
    {"vdff.63", "eddy viscosity in m^2/s"},
    {"kine.63", "turbulent kinetic energy"},
    {"mixl.63", "turbulent mixing length"},
    {"zcor.63", "z coordinates"},
    {"qnon.63", "normalized non-hydrostatic pressure"},
    {"hvel.64", "horizontal velocity"},
};

// Outputs of the sediment model, placed from indx_out(6,1) on.
constexpr OutputName kSedimentOutputs[9] = {
    {"DOD2I_depth.61", "DOD2I depth in m"},
    {"DOD2I_cdsed.61", "drag coefficient in dod2i"},
    {"DOD2I_cflsed.61", "Courant number in dod2i"},
    {"DOD2I_d50moy.61", "surface layer mean d50"},
    {"DOD2I_qtot.62", "total transport in m2.s-1"},
    {"DOD2I_qs.62", "suspended transport in m2.s-1"},
    {"DOD2I_qb.62", "bed load transport in m2.s-1"},
    {"DOD2I_dpdxy.62", "Bottom slope in m.m-1"},
    {"DOD2I_qav.62", "averaged total transport in m2.s-1"},
};

constexpr const char* kNonStandardOutputs[noutput_ns] = {
    "hvel.67", "vert.69", "temp.70", "salt.70", "z0st.66", "z0eq.66", "z0cr.66",
    "z0sw.66", "z0wr.66", "bpgr.65", "wafo.67", "bdoc.66", "bnh4.66", "bno3.66",
    "bpo4.66", "bcod.66", "sbdo.66", "sbsa.66", "bthk.66", "bage.66", "mrsh.66",
};

}  // namespace

void build_tracer_table() {
  ntrs = 0;
  ntrs(1) = 1;  // temperature
  ntrs(2) = 1;  // salinity
  tr_mname = std::string(3, ' ');
  tr_mname(1) = "TEM";
  tr_mname(2) = "SAL";

  ntracers = 0;
  for (int i = 1; i <= ntr_modules; ++i) ntracers += ntrs(i);
  // A barotropic run without transport carries temperature and salinity only.
  if (ibc == 1 && ibtp == 0 && ntracers > 2)
    talvex_msgp::parallel_abort("INIT: true b-tropic model cannot have tracer models");

  int last = 0;
  for (int i = 1; i <= ntr_modules; ++i) {
    irange_tr(1, i) = last + 1;
    last += ntrs(i);
    irange_tr(2, i) = last;
  }

  if (myrank == 0) {
    fio::write_list(16, "# of tracers in each module:", fio::seq(ntrs));
    fio::write_list(16, "Total # of tracers=", ntracers);
    fio::write_list(16, "Index ranges of each module:", fio::seq(irange_tr));
  }
}

void build_output_tables() {
  talvex_msgp::allocate_or_abort(indx_out, "MAIN: indx_out failure", 12, 2);
  outfile = std::string(outname_len, ' ');
  variable_nm = std::string(outname_len, ' ');
  for (int i = 1; i <= 27; ++i) {
    outfile(i) = padded(kHydroOutputs[i - 1].file, outname_len);
    variable_nm(i) = padded(kHydroOutputs[i - 1].name, outname_len);
  }
  indx_out(6, 1) = 28;
  indx_out(6, 2) = 36;
  noutput = 36;
  for (int k = 0; k < 9; ++k) {
    outfile(indx_out(6, 1) + k) = padded(kSedimentOutputs[k].file, outname_len);
    variable_nm(indx_out(6, 1) + k) = padded(kSedimentOutputs[k].name, outname_len);
  }
  if (myrank == 0) {
    fio::write_list(16, "# of global outputs=", noutput);
    if (noutput > mnout) abort_with("Increase mnout in talvex_glbl to", noutput);
  }
}

void read_output_switches() {
  for (int i = 1; i <= noutput; ++i) {
    iof(i) = get_param_int("param.in", trimmed(outfile(i)));
    if (iof(i) != 0 && iof(i) != 1) abort_with("Unknown output option", i, iof(i), outfile(i));
  }

  outfile_ns.allocate(noutput_ns);
  iof_ns.allocate(noutput_ns);
  for (int i = 1; i <= noutput_ns; ++i) outfile_ns(i) = padded(kNonStandardOutputs[i - 1], outname_len);
  for (int i = 1; i <= noutput_ns; ++i) {
    iof_ns(i) = get_param_int("param.in", trimmed(outfile_ns(i)));
    if (iof_ns(i) != 0 && iof_ns(i) != 1)
      abort_with("Unknown output_ns option", i, iof_ns(i), outfile_ns(i));
  }
}

}  // namespace talvex
