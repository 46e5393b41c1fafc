//===-- tests/Hydro/InitialStateMpiTest.cpp - initial state across subdomains -*- C++ -*-===//
/// \file
/// \brief Every process reads the initial-condition files in full and keeps
/// its held nodes, then the first levels, nodal velocities and densities
/// are computed: on 1, 2 and 4 processes every held node, side and element
/// carries what one process computes for the whole grid, for a start from
/// node files and for a start from the mean profile.
#include <gtest/gtest.h>

#include <mpi.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// Strip of 6 x 3 cells of 10 m; depth x/10 - 1.5 with a surface that
// varies from node to node, so the nodes at x = 0 and x = 10 are land and
// the front runs inside rank 0's elements next to the interface at x = 30.
GridDef strip() {
  GridDef d = rect_grid(6, 3, 10, 10, 11);
  for (std::size_t i = 0; i < d.x.size(); ++i) d.depth[i] = d.x[i] / 10 - 1.5;
  return d;
}

/// A node initial-condition file whose line i holds f(i); the node numbers
/// on the lines run backwards.
template <class F>
void node_ic(const std::string& name, int ne, int np, F f) {
  std::string s = "initial condition\n" + std::to_string(ne) + " " + std::to_string(np) + "\n";
  for (int i = 1; i <= np; ++i) s += fio::list_string(np + 1 - i, 0.0, 0.0, f(i)) + "\n";
  write_file(name, s);
}

void write_inputs(const GlobalTables& t) {
  node_ic("elev.ic", t.ne, t.np, [](int i) { return 0.01 * (i % 7); });
  node_ic("temp.ic", t.ne, t.np, [](int i) { return 4.0 + 0.5 * i; });
  node_ic("salt.ic", t.ne, t.np, [](int i) { return 35.0 - 0.25 * i; });
  write_file("ts.ic", "3\n1 -10. 4. 34.\n2 -2. 12. 33.\n3 1. 18. 30.\n");
}

/// Sets the tables and options of a baroclinic cold start with flag_ic
/// `flag`, builds this rank's grid and runs phases 15 and 18.
HeldValues run(const GlobalTables& t, const std::vector<int>& owner, int flag) {
  fio::reset_units();
  fresh_local_grid(t, owner, three_sigma_levels);
  g::tr_mname = std::string("   ");
  g::tr_mname(1) = "TEM", g::tr_mname(2) = "SAL";
  g::ntrs = 0;
  g::ntrs(1) = g::ntrs(2) = 1;
  for (int m = 1; m <= g::ntr_modules; ++m)
    g::irange_tr(1, m) = std::min(m, 3), g::irange_tr(2, m) = std::min(m, 2);
  g::ntracers = 2;
  g::flag_ic = flag;
  g::inu_tr = 0;
  allocate_state();
  g::ihot = 0, g::ibc = 0, g::ibtp = 1, g::nws = 0, g::ic_elev = 1, g::izonal5 = 0;
  g::inunfl = 0, g::nchi = 0, g::ibcc_mean = 0, g::ihconsv = 0, g::imm = 0, g::ibdef = 1;
  g::indvel = 0, g::ieos_type = 0, g::ieos_pres = 0, g::dt = 100, g::wtiminc = 100;
  g::rmaxvel1 = 100, g::rmaxvel2 = 101.3;
  for (int i = 1; i <= g::npa; ++i) g::cdp(i) = 1e-3 + 1e-4 * (g::iplg(i) % 5);

  init_initial_state();
  int iths = 0;
  init_first_levels(iths, 6);

  HeldValues r;
  for (int i = 1; i <= g::npa; ++i) {
    auto& v = r.node[g::iplg(i)];
    v = {g::eta2(i), double(g::idry(i)), double(g::kbp(i)), g::rough_p(i)};
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::tr_nd(1, k, i), g::tr_nd(2, k, i), g::tr_nd0(1, k, i), g::prho(k, i),
                         g::uu2(k, i), g::idry(i) ? 0.0 : g::znl(k, i)});
  }
  add_side_and_element_levels(r);
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.elem[g::ielg(e)];
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::tr_el(1, k, e), g::tr_el(2, k, e), g::erho(k, e), g::rho_mean(k, e)});
  }
  return r;
}

TEST(InitialStateMpi, HeldItemsCarryTheOneProcessState) {
  ScratchDir dir("initial_state_mpi");
  write_example_sediment_input();
  const GlobalTables t = build_tables(strip());
  t.write_hgrid();
  write_inputs(t);
  const int size = talvex_msgp::nproc;
  for (int flag : {1, 2}) {
    SCOPED_TRACE(flag);
    const HeldValues one =
        on_one_process([&] { return run(t, std::vector<int>(t.ne, 0), flag); });
    // The fixture has land and water.
    int dry = 0;
    for (const auto& [gn, v] : one.node) dry += v[1] == 1;
    EXPECT_GT(dry, 0);
    EXPECT_LT(dry, t.np);

    const HeldValues part = run(t, left_block_owners(t, size), flag);
    if (size > 1) {
      EXPECT_GT(g::npa, g::np);
    }
    expect_held_match(part, one);
  }
}

}  // namespace
}  // namespace talvex::test
