//===-- Hydro/talvex_init/result_files.cpp - result and mapping files -*- C++ -*-===//
/// \file
/// \brief Phase 17 of set-up: save the initial elevation, open the first
/// result stack of every switched-on global output, write the mapping file
/// that relates this process's numbering to the whole grid.
///
/// The mapping file carries what a tool needs to combine the per-process
/// result stacks into whole-grid results: the local-to-global maps, the
/// output interval and record count, the vertical grid and the resident
/// nodes and elements.  Only resident items appear; ghosts are left out.
#include "Hydro/talvex_init/result_files.h"

#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/results.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::myrank;

namespace {

constexpr int kMapUnit = 10;

/// A text cut or blank-padded to exactly 48 characters.
std::string text48(const std::string& s) {
  std::string t = s;
  t.resize(48, ' ');
  return t;
}

void write_maps() {
  fio::write(kMapUnit, "(1000(1x,i10))", ne_global, np_global, nvrt, talvex_msgp::nproc,
             fio::seq(ntrs.data(), static_cast<std::size_t>(ntr_modules)));
  fio::write_list(kMapUnit, "local to global mapping:");
  fio::write_list(kMapUnit, ne);
  for (int ie = 1; ie <= ne; ++ie) fio::write_list(kMapUnit, ie, ielg(ie));
  fio::write_list(kMapUnit, np);
  for (int ip = 1; ip <= np; ++ip) fio::write_list(kMapUnit, ip, iplg(ip));
  fio::write_list(kMapUnit, ns);
  for (int isd = 1; isd <= ns; ++isd) fio::write_list(kMapUnit, isd, islg(isd));
}

void write_header() {
  fio::write_list(kMapUnit, "Header:");
  fio::write(kMapUnit, "(a)", text48(data_format));
  fio::write(kMapUnit, "(a)", text48(version));
  fio::write(kMapUnit, "(a)", text48(start_time));
  // Seconds between records and the vertical-grid parameters in 4 bytes,
  // as the result stacks hold their reals.
  fio::write_list(kMapUnit, nrec, static_cast<float>(nspool * dt), nspool, nvrt, kz,
                  static_cast<float>(h0), static_cast<float>(h_s), static_cast<float>(h_c),
                  static_cast<float>(theta_b), static_cast<float>(theta_f));
  // z-levels 1..kz-1, then the S-levels (kz is 1 for a per-node grid: no
  // z-levels, and its sigma values are 0).
  std::vector<float> levels;
  levels.reserve(static_cast<std::size_t>(nvrt));
  for (int k = 1; k <= kz - 1; ++k) levels.push_back(static_cast<float>(ztot(k)));
  for (int k = 1; k <= nvrt - kz + 1; ++k) levels.push_back(static_cast<float>(sigma(k)));
  fio::write_list(kMapUnit, levels);

  // The resident horizontal grid as one record.
  std::vector<fio::OutItem> items;
  items.reserve(2 + 4 * static_cast<std::size_t>(np) + 5 * static_cast<std::size_t>(ne));
  fio::detail::push(items, np);
  fio::detail::push(items, ne);
  for (int ip = 1; ip <= np; ++ip) {
    fio::detail::push(items, static_cast<float>(xnd(ip)));
    fio::detail::push(items, static_cast<float>(ynd(ip)));
    fio::detail::push(items, static_cast<float>(dp00(ip)));
    fio::detail::push(items, kbp00(ip));
  }
  for (int ie = 1; ie <= ne; ++ie) {
    fio::detail::push(items, i34(ie));
    for (int j = 1; j <= i34(ie); ++j) fio::detail::push(items, elnode(j, ie));
  }
  fio::write_line(kMapUnit, fio::detail::list_items(items));
}

}  // namespace

std::string per_process_output(const std::string& stem) {
  std::string name = stem;
  name.replace(name.size() - 4, 4, fio::format("(i4.4)", myrank));
  lfdb = static_cast<int>(name.size());
  fdb = name;
  fdb.resize(fdb_len, ' ');
  return "outputs/" + name;
}

void set_stack_number_text() {
  const std::string t = fio::format("(i12)", ifile);
  const std::size_t k = t.find_first_not_of(' ');
  ifile_char = k == std::string::npos ? std::string() : t.substr(k);
  ifile_len = static_cast<int>(ifile_char.size());
  ifile_char.resize(ifile_char_len, ' ');
}

std::string stack_stem(int rank) {
  return ifile_char.substr(0, static_cast<std::size_t>(ifile_len)) + "_" +
         fio::format("(i4.4)", rank);
}

void open_result_stacks() {
  const std::string stem = stack_stem(myrank);
  for (int i = 1; i <= noutput; ++i) {
    ichan(i) = 100 + i;
    if (iof(i) == 1)
      fio::open(ichan(i), "outputs/" + stem + "_" + trim_right(outfile(i)), fio::Status::Replace,
                fio::Form::Unformatted, fio::Access::Stream);
  }
}

void write_mapping_file() {
  fio::open(kMapUnit, per_process_output("local_to_global_0000"), fio::Status::Replace);
  write_maps();
  write_header();
  fio::close(kMapUnit);
}

void init_result_files() {
  // The structures' series start at the model start time: 0, or the stored
  // time of a continued run (ihot 2).
  if (ihydraulics != 0 && hydraulic_structures::nhtblocks > 0)
    init_struct_time_series(ihot == 2 ? iths_main * dt : 0.0);

  for (int ip = 1; ip <= npa; ++ip) {
    eta1(ip) = eta2(ip);
    etaic(ip) = eta2(ip);
  }
  if (myrank == 0) fio::write(16, "(a)", "Done initializing variables");

  // A continued run (ihot 2) keeps the stack number of its hot-start file.
  if (ihot == 0 || ihot == 1) ifile = 1;
  set_stack_number_text();
  open_result_stacks();
  write_mapping_file();
  if (myrank == 0) fio::write(16, "(a)", "Done initializing outputs");
}

}  // namespace talvex
