//===-- tests/Dod2i/SedimentStepMpiTest.cpp - sediment steps across subdomains -*- C++ -*-===//
/// \file
/// \brief A discharge over a bump in a channel cut into stripes: three steps
/// of the node method, the element method and the multi-class step (with
/// velocity and transport smoothing and bathymetry filters) give on every
/// process count the depths, drag and node rates that one process holding
/// the whole grid gives, sediment dumped beside the subdomain edges included.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_main.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/sediment_step.h"
#include "Hydro/mpi_compare.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
namespace d = dod2i_mod;

/// Node values of every held node by global number: depth, drag and the x
/// rate and velocity of the results.
std::map<int, std::vector<double>> node_values() {
  std::map<int, std::vector<double>> r;
  for (int ip = 1; ip <= g::npa; ++ip)
    r[g::iplg(ip)] = {g::dp(ip), d::cdsed(ip), d::qtot(ip, 1), d::qtot(ip, 2), d::u2_tmp(ip)};
  return r;
}

std::map<int, std::vector<double>> run(const GlobalTables& t, const std::vector<int>& owner,
                                       const SedimentInput& in) {
  sediment_state(t, owner, in, bump_depth, discharge_flow);
  for (int it = 1; it <= 3; ++it) {
    g::time_stamp = it * g::dt;
    if (d::nb_class > 1) dod2i_main_mcml(it);
    else dod2i_main(it);
  }
  dod2i_mcml_reset();
  return node_values();
}

TEST(SedimentStepMpi, StripesGiveTheOneProcessResult) {
  ScratchDir dir("sediment_step_mpi");
  const GlobalTables t = build_tables(sediment_channel(20, 4, false));
  SedimentInput base;
  base.set("ISKIP", "0").set("QRAMP", "0").set("UFILTER", "2").set("QFILTER", "1");
  base.set("IDRAG", "2").set("TRANSFAC", "1");
  SedimentInput node = base, element = base, classes = base;
  node.set("IFILT", "1").set("ITRANS", "3");
  element.set("IMETH", "2").set("IFILT", "1").set("NSKIP", "2").set("ITRANS", "4");
  classes.set("NBCLASS", "3").set("NBLAYER", "3").set("D50_1", "0.0002").set("D50_2", "0.0005");
  classes.set("D50_3", "0.001").set("F_1", "0.2").set("F_2", "0.3").set("F_3", "0.5");
  classes.set("H_LIM_MIN", "0.05").set("ISED_DUMP", "1");
  // Sediment dumped at step 2 on elements along the stripe edges.
  write_file("sed_dump.in", "dumping\n200. 7\n10 30. 11 30. 13 20. 23 20. 33 10. 53 20. 31 10.\n");
  const std::pair<const char*, SedimentInput> cases[] = {
      {"node", node}, {"element", element}, {"classes", classes}};
  for (const auto& [name, in] : cases) {
    SCOPED_TRACE(name);
    std::map<int, std::vector<double>> one;
    {
      OneProcess solo;
      one = run(t, std::vector<int>(t.ne, 0), in);
    }
    const auto part = run(t, stripes(t, m::nproc), in);
    for (const auto& [gn, v] : part) {
      const auto& w = one.at(gn);
      ASSERT_EQ(v.size(), w.size());
      // The bed solve sums in another order on several processes.
      for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR(v[i], w[i], 1e-10 * (1 + std::fabs(w[i]))) << "node " << gn << " value " << i;
    }
    double change = 0;
    for (const auto& [gn, w] : one) {
      const double x = ((gn - 1) % 21) * 10.0;  // node numbers run along x first
      change = std::max(change, std::fabs(w[0] - bump_depth(x, 0)));
    }
    EXPECT_GT(change, 1e-7);  // the bed did move
  }
}

}  // namespace
}  // namespace talvex::test
