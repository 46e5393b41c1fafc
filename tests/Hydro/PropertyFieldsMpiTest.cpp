//===-- tests/Hydro/PropertyFieldsMpiTest.cpp - property fields across subdomains -*- C++ -*-===//
/// \file
/// \brief Every process reads the whole property files and keeps the values
/// of the items it holds: on 1, 2 and 4 processes each held node, side and
/// element carries what one process gives for the whole grid; only rank 0
/// writes "coriolis.out", with its own sides.
#include <gtest/gtest.h>

#include <mpi.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/properties.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

struct Result : HeldValues {
  int coriolis_lines = -1;  // lines of "coriolis.out" on rank 0
};

/// A node property file whose value on line i is f(i); the node numbers
/// on the lines run backwards (line i names node np + 1 - i).
template <class F>
void node_file(const std::string& name, int ne, int np, F f) {
  std::string s = "field\n" + std::to_string(ne) + " " + std::to_string(np) + "\n";
  for (int i = 1; i <= np; ++i)
    s += fio::list_string(np + 1 - i, 0.0, 0.0, f(i)) + "\n";
  write_file(name, s);
}

void write_inputs(const GlobalTables& t) {
  node_file("drag.gr3", t.ne, t.np, [](int i) { return 1e-3 * i; });
  node_file("hdif.gr3", t.ne, t.np, [](int i) { return 0.1 * i; });
  node_file("adv.gr3", t.ne, t.np, [](int i) { return i % 3 + 0.5; });
  node_file("krvel.gr3", t.ne, t.np, [](int i) { return i % 4 == 0 ? 0.0 : 1.0; });
  node_file("windfactor.gr3", t.ne, t.np, [](int i) { return 1 + 0.01 * i; });
  node_file("TEM_nudge.gr3", t.ne, t.np, [](int i) { return 1.0 / i; });
  std::string tvd, flux, ll = "ll\n" + std::to_string(t.ne) + " " + std::to_string(t.np) + "\n";
  for (int e = 1; e <= t.ne; ++e) {
    tvd += fio::list_string(e, e % 2 ? 0.7 : 0.2) + "\n";
    flux += fio::list_string(e, double(e % 5 - 1)) + "\n";
  }
  for (int i = 1; i <= t.np; ++i)
    ll += fio::list_string(i, -124 + t.def.x[i - 1] * 1e-3, 46 + t.def.y[i - 1] * 1e-3, 5.0) + "\n";
  write_file("tvd.prop", tvd);
  write_file("fluxflag.prop", flux);
  write_file("hgrid.ll", ll);
}

Result run(const GlobalTables& t, const std::vector<int>& owner) {
  fio::reset_units();
  const bool root = talvex_msgp::myrank == 0;
  if (root) fio::open(16, "mirror.out", fio::Status::Replace);
  local_grid_and_messages(t, owner);
  g::nvrt = 2;
  g::ntracers = 2;
  allocate_state();

  g::iflux = 1, g::prmsl_ref = 1e5;
  g::imm = 0, g::ishapiro = 0, g::ihdif = 1, g::nadv = 0, g::nchi = 0;
  g::ncor = 1, g::cpp_lat = 46, g::ics = 1;
  g::nws = 1, g::iwindoff = 1, g::ihconsv = 0, g::itur = 0, g::dfv0 = 1e-2, g::dfh0 = 1e-4;
  g::inter_mom = -1, g::inu_elev = 0, g::inu_uv = 0, g::itr_met = 2, g::dt = 100;
  g::tr_mname = std::string("   ");
  g::tr_mname(1) = "TEM";
  g::ntrs = 0;
  g::ntrs(1) = 1;
  g::inu_tr = 0;
  g::inu_tr(1) = 1;
  init_first_values();
  init_property_fields();

  Result r;
  for (int i = 1; i <= g::npa; ++i)
    r.node[g::iplg(i)] = {g::cdp(i), g::hdif(2, i), double(g::iadv(i)), g::windfactor(i),
                          g::tr_nudge(1, i), g::xlon(i), g::ylat(i)};
  for (int j = 1; j <= g::nsa; ++j) r.side[g::islg(j)] = {g::cd(j), g::cori(j)};
  for (int e = 1; e <= g::nea; ++e)
    r.elem[g::ielg(e)] = {double(g::krvel(e)), double(g::itvd_e(e)), double(g::iflux_e(e))};
  if (root) {
    const std::string out = read_file("coriolis.out");
    r.coriolis_lines = 0;
    for (char c : out) r.coriolis_lines += c == '\n';
    fio::close(16);
  }
  EXPECT_EQ(g::max_flreg, 3);
  return r;
}

TEST(PropertyFieldsMpi, HeldItemsCarryTheOneProcessValues) {
  ScratchDir dir("props_mpi");
  const GlobalTables t = build_tables(rect_grid(6, 3, 10, 10, 7));
  // Each rank writes the same inputs into its own folder.
  t.write_hgrid();
  write_inputs(t);

  const int rank = talvex_msgp::myrank, size = talvex_msgp::nproc;
  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });
  EXPECT_EQ(one.coriolis_lines, t.ns);
  std::remove("coriolis.out");

  std::vector<int> owner(t.ne);
  for (int e = 1; e <= t.ne; ++e) owner[e - 1] = (e - 1) * size / t.ne;
  const Result part = run(t, owner);
  if (size > 1) {
    EXPECT_GT(g::npa, g::np);
  }
  expect_held_match(part, one);
  if (rank == 0) {
    EXPECT_EQ(part.coriolis_lines, g::nsa);
  } else {
    EXPECT_FALSE(fio::file_exists("coriolis.out"));
  }
}

}  // namespace
}  // namespace talvex::test
