//===-- tests/Hydro/PropertyFieldsTest.cpp - property fields of set-up -*- C++ -*-===//
/// \file
/// \brief First values and flux regions, run length, the property files of
/// the physics options, Coriolis, closure constants and nudging inputs on a
/// one-process grid of 3 x 3 nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/properties.h"
#include "Hydro/levels_grid.h"
#include "Hydro/talvex_init/property_fields.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// Strips trailing blanks only. For a string of nothing but blanks find_last_not_of gives npos,
// npos + 1 wraps to 0, and the erase clears the string; an empty one stays empty.
std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

/// The abort message of `body`, without the padding of the message buffer.
std::string fails(const std::function<void()>& body) { return rtrim(abort_message(body)); }

/// The message a list-directed composition of the values gives.
template <class... A>
std::string composed(const A&... a) {
  // A leading blank that list_string writes is kept, so the text still has to match the abort
  // message from its first column.
  return rtrim(fio::list_string(a...));
}

/// A node property file of the 3 x 3 grid, value v[i-1] on line i.  The
/// lines carry node numbers that are not their own (line i says 10 - i), so
/// a reader that placed values by number would put them back to front.
void node_file(const std::string& name, const std::vector<double>& v, int ne = 8, int np = 9) {
  // The counts go into the header as given and are not tied to the length of v, which alone sets
  // the number of lines. Tests use this to write a header that disagrees with the grid or with the
  // lines below it.
  std::string s = "title\n" + std::to_string(ne) + " " + std::to_string(np) + "\n";
  // With the zero-based i the printed number is 9 - i: the first line says 9, the ninth says 1.
  for (std::size_t i = 0; i < v.size(); ++i)
    s += std::to_string(10 - int(i) - 1) + " 0. 0. " + fio::list_string(v[i]) + "\n";
  write_file(name, s);
}
// A constant field: nine equal lines under the matching header of 8 elements and 9 nodes.
void node_file(const std::string& name, double v) { node_file(name, std::vector<double>(9, v)); }

/// An element property file of the 8 elements (no header).
void elem_file(const std::string& name, const std::vector<double>& v) {
  // Unlike the node files, the lines carry their true element numbers, 1 upwards.
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += std::to_string(i + 1) + " " + fio::list_string(v[i]) + "\n";
  write_file(name, s);
}

/// 1, 2, ..., 9 over the nodes.
std::vector<double> ramp(double scale = 1, double offset = 0) {
  // The value at node i is offset + scale * i, so neighbours differ and a swapped or shifted node
  // shows up. ramp(0.5) runs from 0.5 to 4.5.
  std::vector<double> v;
  for (int i = 1; i <= 9; ++i) v.push_back(offset + scale * i);
  return v;
}

// Holds the folder and the default options. Tests with several cases call SetUp again by hand:
// that rebuilds the grid and resets the options, but the folder lives as long as the test, so
// files written by an earlier case are still there unless overwritten.
class PropertyFields : public ::testing::Test {
 protected:
  ScratchDir dir{"props"};

  void SetUp() override {
    fio::reset_units();  // a failed read leaves its unit open
    // Depth 5 and 3 levels: the mixing-length floors and the three lines of "vvd.in" below count
    // on these numbers.
    build_serial_grid(square9_nodes(5), square9_tris(), 3);
    g::iegl.allocate(g::ne_global);
    // On one process the global-to-local table is the identity, with rank 0 as the owner of each
    // element.
    for (int e = 1; e <= g::ne_global; ++e) g::iegl(e).rank = 0, g::iegl(e).id = e;
    g::xlon.allocate(g::npa);  // the grid reader's
    g::ylat.allocate(g::npa);
    // Options that read nothing but the roughness file.
    g::imm = 0, g::ishapiro = 0, g::ihdif = 0, g::nadv = 1, g::nchi = 1;
    g::ncor = 0, g::coriolis = 1e-4, g::cpp_lat = 0, g::ics = 1;
    g::nws = 0, g::iwindoff = 0, g::ihconsv = 0;
    g::itur = 0, g::dfv0 = 1e-2, g::dfh0 = 1e-4;
    g::inter_mom = 0, g::inu_elev = 0, g::inu_uv = 0, g::itr_met = 1, g::dt = 100;
    g::iflux = 0, g::nonhydro = 0, g::ipre = 0, g::h0 = 0.01;
    g::inu_tr = 0;
    g::ntrs = 0;
    // Two tracer modules of one tracer each. Their names form the file names, so inu_tr(1) governs
    // "TEM_nudge.gr3" and inu_tr(2) "SAL_nudge.gr3".
    g::tr_mname = std::string("   ");
    g::tr_mname(1) = "TEM", g::tr_mname(2) = "SAL";
    g::ntrs(1) = g::ntrs(2) = 1;
    // The default nchi = 1 reads this file, so it has to exist even in tests that look at
    // something else.
    node_file("rough.gr3", 1e-4);
    // Set-up writes its messages to unit 16; the Coriolis test reads them back from this file.
    fio::open(16, "mirror.out", fio::Status::Replace);
  }
};

TEST_F(PropertyFields, NodeLinesGoToNodesInLineOrderAndSidesTakeTheMean) {
  g::nchi = 0;
  g::ihdif = 1;
  g::nadv = 0;
  g::imm = 1;
  g::ishapiro = -1;
  node_file("drag.gr3", ramp(1e-3));
  node_file("hdif.gr3", ramp(0.5));
  node_file("adv.gr3", {0, 1, 2, 2.9, 0.7, 1, 1, 1, 1});  // 2.9 truncates to 2
  node_file("bdef.gr3", ramp(-1));
  // The largest node value is 0.45, so each side mean stays below the limit of 0.5 and the range
  // check lets the field through.
  node_file("shapiro.gr3", ramp(0.05));
  talvex::init_property_fields();
  for (int i = 1; i <= 9; ++i) {
    EXPECT_DOUBLE_EQ(g::cdp(i), 1e-3 * i);
    EXPECT_DOUBLE_EQ(g::bdef(i), -i);
    for (int k = 1; k <= g::nvrt; ++k) EXPECT_DOUBLE_EQ(g::hdif(k, i), 0.5 * i);
  }
  const std::vector<int> adv = {0, 1, 2, 2, 0, 1, 1, 1, 1};
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(g::iadv(i), adv[i - 1]) << i;
  for (int j = 1; j <= g::nsa; ++j) {
    const int a = g::isidenode(1, j), b = g::isidenode(2, j);
    EXPECT_DOUBLE_EQ(g::cd(j), (g::cdp(a) + g::cdp(b)) / 2);
    // The side value is the mean of its two end nodes: a side between nodes 5 and 9 gets 0.05 * 14
    // / 2 = 0.35.
    EXPECT_DOUBLE_EQ(g::shapiro(j), 0.05 * (a + b) / 2);
    EXPECT_EQ(g::cori(j), 1e-4);
  }
  EXPECT_EQ(g::ibdef, 0);  // kept as read (the fixture's 0)
}

TEST_F(PropertyFields, ConstantOptionsFillWithoutFiles) {
  g::ishapiro = 1;
  g::shapiro0 = 0.3;
  g::nadv = 2;
  g::inter_mom = 1;
  talvex::init_property_fields();
  EXPECT_EQ(g::shapiro(g::nsa), 0.3);
  EXPECT_EQ(g::iadv(5), 2);
  EXPECT_EQ(g::krvel(g::nea), 1);
  EXPECT_EQ(g::hdif(2, 3), 0);
  EXPECT_EQ(g::dfv(3, 9), 1e-2);
  EXPECT_EQ(g::dfh(1, 1), 1e-4);
  EXPECT_EQ(g::windfactor(4), 1);
  EXPECT_EQ(g::itvd_e(1), 0);
  EXPECT_EQ(g::bdef(1), 0);
  // With imm = 0 ibdef is set to 1, whereas the test above, with imm = 1, finds it untouched.
  EXPECT_EQ(g::ibdef, 1);
  EXPECT_DOUBLE_EQ(g::rough_p(7), 1e-4);
}

TEST_F(PropertyFields, ValueChecksNameTheNodeOrValue) {
  struct Case {
    std::function<void()> options;
    std::string file;
    std::vector<double> values;  // the bad value sits on line 3
    std::string message;
  };
  // Nine values, eight of them acceptable. Index 2 is the third line, and since lines go to nodes
  // in order the messages must say node 3, not the 7 printed on that line.
  auto bad3 = [](double ok, double bad) {
    std::vector<double> v(9, ok);
    v[2] = bad;
    return v;
  };
  // The argument types matter: -1.0 is composed as a real and 3 as an integer, as the message has
  // them. In the elev_nudge case dt = 2.5 puts the upper limit at 1/dt = 0.4, so 0.5 is too large.
  // Cases that need a second, valid file write it in their options.
  const std::vector<Case> cases = {
      {[] { g::ihdif = 1; }, "hdif.gr3", bad3(1, -1), composed("hdif out of bound:", -1.0, 3)},
      {[] { g::nadv = 0; }, "adv.gr3", bad3(1, 3), composed("Unknown iadv", 3)},
      {[] { g::nchi = -1; }, "manning.gr3", bad3(0.02, -0.5), composed("Negative Manning", -0.5)},
      {[] { g::nchi = 0; }, "drag.gr3", bad3(0.002, -1), composed("Negative bottom drag", -1.0)},
      {[] { g::nws = 1, g::iwindoff = 1; }, "windfactor.gr3", bad3(1, -2),
       composed("Wind scaling factor must be positive:", 3, -2.0)},
      {[] { g::ihconsv = 1, node_file("watertype.gr3", 1); }, "albedo.gr3", bad3(0.1, 1.5),
       composed("Albedo out of bound:", 3, 1.5)},
      {[] { g::ihconsv = 1, node_file("albedo.gr3", 0.1); }, "watertype.gr3", bad3(1, 8),
       composed("Unknown water type:", 3, 8)},
      {[] { g::inter_mom = -1; }, "krvel.gr3", bad3(1, 2),
       composed("Unknown interpolation flag in krvel.gr3:", 3)},
      {[] { g::inu_elev = 1, g::dt = 2.5; }, "elev_nudge.gr3", bad3(0, 0.5),
       composed("Wrong nudging factor at node (1):", 3, 0.5)},
      {[] { g::inu_uv = 1; }, "uv_nudge.gr3", bad3(0, -0.1),
       composed("Wrong nudging factor at node (2):", 3, -0.1)},
      {[] { g::inu_tr(2) = 1; }, "SAL_nudge.gr3", bad3(1, 1.5),
       composed("Wrong nudging factor at node (1):", 3, 1.5)},
      {[] { g::itur = 3, node_file("diffmax.gr3", 1); }, "diffmin.gr3", bad3(0.5, 2),
       composed("diffmin > diffmax:", 3)},
  };
  for (const Case& c : cases) {
    // Without this reset the previous case's option would stay on and its bad file, still in the
    // folder, could end the run first with the wrong message.
    SetUp();
    c.options();
    node_file(c.file, c.values);
    EXPECT_EQ(fails(talvex::init_property_fields), c.message) << c.file;
  }
}

TEST_F(PropertyFields, CountMismatchEndsTheRunWithTheFilesMessage) {
  // The albedo and diffmin cases write no companion watertype or diffmax file, so their message
  // has to come before that second file is needed.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { g::imm = 1; }, "bdef"},         {[] { g::ishapiro = -1; }, "shapiro"},
      {[] { g::ihdif = 1; }, "hdif"},       {[] { g::nadv = 0; }, "adv"},
      {[] { g::nchi = -1; }, "manning"},    {[] { g::nchi = 0; }, "drag"},
      {[] { g::nchi = 1; }, "rough"},       {[] { g::nws = 1, g::iwindoff = 1; }, "windfactor"},
      {[] { g::ihconsv = 1; }, "albedo"},   {[] { g::itur = 3; }, "diffmin"},
      {[] { g::inter_mom = -1; }, "krvel"}, {[] { g::inu_elev = 1; }, "elev_nudge"},
      {[] { g::inu_uv = 1; }, "uv_nudge"},
  };
  for (const auto& [options, stem] : cases) {
    SetUp();
    options();
    // The header claims 10 nodes where the grid has 9. For "rough" this replaces the valid file
    // that SetUp wrote.
    node_file(stem + ".gr3", std::vector<double>(9, 0.0), 8, 10);  // one node too many
    EXPECT_EQ(fails(talvex::init_property_fields), "Check " + stem + ".gr3");
  }
  // Both counts are checked before any line pair; the tracer files share one message.
  SetUp();
  g::itur = 3;
  node_file("diffmin.gr3", 0.0);
  // Here the element count is wrong, 7 instead of 8, while the node count is right. The values
  // themselves are in order (0 below 1), so only the count can end the run.
  node_file("diffmax.gr3", std::vector<double>(9, 1.0), 7, 9);
  EXPECT_EQ(fails(talvex::init_property_fields), "Check diffmax.gr3");
  SetUp();
  g::inu_tr(1) = 1;
  node_file("TEM_nudge.gr3", std::vector<double>(9, 0.0), 8, 8);
  EXPECT_EQ(fails(talvex::init_property_fields), "Check TEM_nudge.gr3");
}

TEST_F(PropertyFields, RoundingAndRangeEdges) {
  // Shapiro: the side mean decides; 0.5 and 0.5 give 0.5 (kept), 0.5 and 0.7 fail.
  g::ishapiro = -1;
  node_file("shapiro.gr3", 0.5);
  talvex::init_property_fields();
  EXPECT_EQ(g::shapiro(1), 0.5);
  SetUp();
  g::ishapiro = -1;
  std::vector<double> v(9, 0.5);
  // On those sides the mean is (0.5 + 0.7) / 2 = 0.6, above the limit.
  v[8] = 0.7;  // node 9, on the sides 5-9, 6-9 and 8-9
  node_file("shapiro.gr3", v);
  EXPECT_TRUE(begins_with(fails(talvex::init_property_fields), "MAIN: shapiro.gr3"));

  // Nudging: 0.5/s with dt 2 is accepted; a tracer factor of 1 whatever dt.
  SetUp();
  // With dt = 2 the limit 1/dt is exactly 0.5, so the elevation factor sits on the edge. The
  // tracer factor of 1 would exceed it, which shows that the tracer limit does not depend on dt.
  g::inu_elev = 1, g::dt = 2, g::inu_tr(1) = 1;
  node_file("elev_nudge.gr3", 0.5);
  node_file("TEM_nudge.gr3", 1);
  talvex::init_property_fields();
  EXPECT_EQ(g::elev_nudge(9), 0.5);
  EXPECT_EQ(g::tr_nudge(1, 4), 1);

  // TVD flags round to nearest: 0.6 gives 1, 1.6 gives 2 and fails.
  SetUp();
  g::itr_met = 2;
  elem_file("tvd.prop", {0.6, 0, 0.4, 1, 1, 0, 0, 1.4});
  talvex::init_property_fields();
  const std::vector<int> tvd = {1, 0, 0, 1, 1, 0, 0, 1};
  for (int e = 1; e <= 8; ++e) EXPECT_EQ(g::itvd_e(e), tvd[e - 1]);
  SetUp();
  g::itr_met = 2;
  elem_file("tvd.prop", {0, 0, 0, 0, 1.6, 0, 0, 0});
  // The message carries the element and the rounded flag 2, not the 1.6 of the file.
  EXPECT_EQ(fails(talvex::init_property_fields), composed("Unknown TVD flag:", 5, 2));

  // Kriging: each element takes the smallest value of its nodes, truncated.
  SetUp();
  g::inter_mom = -1;
  // Truncation turns a minimum of 0.9 into 0; rounding, as for the TVD flags, would give 1.
  node_file("krvel.gr3", {1, 1, 1, 1, 1, 1, 1, 1, 0.9});
  talvex::init_property_fields();
  for (int e = 1; e <= 8; ++e) {
    bool has9 = false;
    for (int j = 1; j <= 3; ++j) has9 = has9 || g::elnode(j, e) == 9;
    // One node below 1 is enough to switch an element off, so exactly the elements that touch node
    // 9 get 0.
    EXPECT_EQ(g::krvel(e), has9 ? 0 : 1) << e;
  }
}

TEST_F(PropertyFields, BetaPlaneCoriolisFromLongitudeLatitude) {
  g::ncor = 1;
  g::cpp_lat = 45;
  std::string ll = "ll\n8 9\n";
  for (int i = 1; i <= 9; ++i)
    ll += std::to_string(i) + " " + fio::list_string(-120.0 + i) + " " +
          fio::list_string(40.0 + i) + " 5.\n";
  write_file("hgrid.ll", ll);
  talvex::init_property_fields();
  // Closes the unit so that the text is in "mirror.out" before it is read at the end of the test.
  fio::close(16);
  EXPECT_TRUE(g::lreadll);
  const double pi = 3.141592653589793, phi0 = 45 * pi / 180;
  std::vector<std::string> lines;
  for (int j = 1; j <= g::nsa; ++j) {
    const int a = g::isidenode(1, j), b = g::isidenode(2, j);
    // Mean latitude of the side's ends in radians: for nodes 1 and 2, (41 + 42) / 2 = 41.5
    // degrees.
    const double phi = (80.0 + a + b) / 2 * pi / 180;
    // The beta-plane form, sin(phi) expanded to first order about phi0 = cpp_lat. The tolerance is
    // about 1e-14 of the value, so there is room for rounding differences only.
    EXPECT_NEAR(g::cori(j), 1.4584e-4 * (std::sin(phi0) + std::cos(phi0) * (phi - phi0)), 1e-18);
    EXPECT_NEAR(g::ylat(a), (40.0 + a) * pi / 180, 1e-15);
    // The file holds one line per side in side order, with the position of the side's first node,
    // not of its middle, turned back into degrees.
    lines.push_back(fio::list_string(j, g::xlon(a) * 180 / pi, g::ylat(a) * 180 / pi, g::cori(j)));
  }
  std::string expect;
  for (const auto& l : lines) expect += l + "\n";
  EXPECT_EQ(read_file("coriolis.out"), expect);
  EXPECT_NE(read_file("mirror.out").find("Check slam0 and sfea0 as variable Coriolis is used"),
            std::string::npos);
}

TEST_F(PropertyFields, ClosureConstantsByVariantAndStability) {
  struct Case {
    const char *mid, *stab;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"KE", "KC", ""},
      {"KL", "GA", ""},
      {"MY", "GA", ""},
      {"MY", "KC", composed("MY must use Galperins ASM:", "KC")},
      {"UB", "XX", composed("Unknown turb_stab:", "XX")},
      {"ZZ", "GA", composed("Unknown turb_met:", "ZZ")},
  };
  for (const Case& c : cases) {
    if (c.message.empty())
      talvex::set_closure_constants(c.mid, c.stab);
    else
      EXPECT_EQ(fails([&] { talvex::set_closure_constants(c.mid, c.stab); }), c.message);
  }
  // The values are single-precision constants widened to 8 bytes.
  talvex::set_closure_constants("KW", "KC");
  // The nearest single-precision number to 0.555; the 8-byte constant 0.555 would fail this exact
  // comparison.
  EXPECT_EQ(g::cpsi1, 0.5550000071525574);
  EXPECT_EQ(g::rpub, -1);
  EXPECT_EQ(g::rmub, 0.5);
  EXPECT_EQ(g::q2min, double(7.6e-6f));
  EXPECT_EQ(g::cmiu0, 0.5477225575051661);
  EXPECT_DOUBLE_EQ(g::a2_cm03, 2 / std::pow(0.5477225575051661, 3));
  EXPECT_EQ(g::eps_min, double(1e-12f));
  EXPECT_EQ(g::ubd5, -0.0008953856731774352);
  // Runs on top of the KW values, so the zeros below show that MY overwrites what the earlier
  // variant left.
  talvex::set_closure_constants("MY", "GA");
  EXPECT_EQ(g::schk, 0);
  EXPECT_EQ(g::schpsi, 0);
  EXPECT_EQ(g::cpsi2, 0.5);
}

TEST_F(PropertyFields, VerticalMixingInputs) {
  // itur 3: limits from the two files, then the closure's start values.
  g::itur = 3, g::mid = "KL", g::stab = "KC";
  node_file("diffmin.gr3", ramp(1e-6));
  // Both ramps grow with the node number and the upper one is larger at each node, so the diffmin
  // > diffmax check passes.
  node_file("diffmax.gr3", ramp(1e-2));
  g::dp(2) = 0;  // the mixing-length floor uses h0 where the depth is smaller
  talvex::init_property_fields();
  const double q2min = double(5e-6f);
  EXPECT_DOUBLE_EQ(g::diffmin(4), 4e-6);
  EXPECT_DOUBLE_EQ(g::diffmax(4), 4e-2);
  // Node 1 keeps the grid's depth of 5 in the product; node 2, with depth 0, falls back to h0 =
  // 0.01.
  EXPECT_DOUBLE_EQ(g::xlmin2(1), 2 * q2min * 0.1 * 5);
  EXPECT_DOUBLE_EQ(g::xlmin2(2), 2 * q2min * 0.1 * 0.01);
  EXPECT_EQ(g::q2(3, 1), q2min);
  EXPECT_EQ(g::xl(3, 2), g::xlmin2(2));
  // The closure starts from zero here, not from the constant dfv0 = 1e-2 that itur = 0 fills in.
  EXPECT_EQ(g::dfv(1, 1), 0);
  SetUp();
  g::itur = 4;
  node_file("diffmin.gr3", 0.0);
  node_file("diffmax.gr3", 1.0);
  EXPECT_EQ(fails(talvex::init_property_fields), composed("Compile with GOTM:", 4));

  // itur -1: one line per level; -2: node files read in step, no count check.
  SetUp();
  g::itur = -1;
  // Each line holds a level, the value for dfv and the value for dfh. They apply to the whole
  // grid, so any node can be checked.
  write_file("vvd.in", "levels\n1 0.1 0.01\n2 0.2 0.02\n3 0.3 0.03\n");
  talvex::init_property_fields();
  EXPECT_EQ(g::dfv(2, 9), 0.2);
  EXPECT_EQ(g::dfh(3, 1), 0.03);
  SetUp();
  g::itur = -2;
  node_file("hvd.mom", ramp(0.1));
  // The wrong counts of 99 are deliberate: this option must accept them and still read nine lines.
  node_file("hvd.tran", std::vector<double>(9, 0.5), 99, 99);
  talvex::init_property_fields();
  EXPECT_DOUBLE_EQ(g::dfv(2, 7), 0.7);
  EXPECT_EQ(g::dfh(3, 7), 0.5);
}

TEST_F(PropertyFields, MissingOrShortFilesNameTheFile) {
  g::nchi = 0;  // "drag.gr3" is not there
  // Searches for the file name only, so the rest of the message may change without breaking the
  // test.
  EXPECT_NE(fails(talvex::init_property_fields).find("drag.gr3"), std::string::npos);
  SetUp();
  node_file("drag.gr3", std::vector<double>(8, 1e-3));  // the counts say 9 nodes
  g::nchi = 0;
  EXPECT_NE(fails(talvex::init_property_fields).find("drag.gr3"), std::string::npos);
  SetUp();
  g::inu_tr(1) = 2;  // the nudging data file "TEM_nu.in" is not there
  node_file("TEM_nudge.gr3", 0.5);
  EXPECT_NE(fails(talvex::init_property_fields).find("TEM_nu.in"), std::string::npos);
  SetUp();
  g::inu_tr(1) = 2;  // there: left open on unit 85
  node_file("TEM_nudge.gr3", 0.5);
  // An empty file is enough, because set-up opens it without reading a record.
  write_file("TEM_nu.in", "");
  talvex::init_property_fields();
  EXPECT_TRUE(fio::is_open(85));
  EXPECT_EQ(fio::unit_file(85), "TEM_nu.in");
}

TEST_F(PropertyFields, FirstValuesAndFluxRegions) {
  g::iflux = 1;
  g::prmsl_ref = 101325;
  // Non-default values placed beforehand, here and in the next two lines, so that the checks below
  // prove a reset and not just an untouched zero.
  g::uth = 3.0;
  g::q2 = 1.0;
  g::ifort12(7) = 1;
  // Flags truncate towards zero: -1.5 becomes -1 and is therefore not refused as below -1, and 2.7
  // becomes 2. The largest flag, 2, is then the number of flux regions.
  elem_file("fluxflag.prop", {-1.5, 0, 1, 2, 2.7, -1, 0, 1});
  talvex::init_first_values();
  const std::vector<int> flags = {-1, 0, 1, 2, 2, -1, 0, 1};
  for (int e = 1; e <= 8; ++e) EXPECT_EQ(g::iflux_e(e), flags[e - 1]);
  EXPECT_EQ(g::max_flreg, 2);
  EXPECT_EQ(g::elevmax(5), double(-1e34f));
  EXPECT_EQ(g::uth(1, 1), -99);
  EXPECT_EQ(g::pr(9), 101325);
  EXPECT_EQ(g::dav_maxmag(1), -1);
  EXPECT_EQ(g::q2(2, 2), 0);
  EXPECT_EQ(g::ifort12(7), 0);
  EXPECT_EQ(g::tempmax, 40);
  EXPECT_EQ(g::saltmax, 42);

  // In the first list each flag is allowed by itself, but none is above 0, so there is no region
  // at all. In the second, -2 is below the lowest flag.
  const std::vector<std::pair<std::vector<double>, std::string>> bad = {
      {{-1, 0, 0, 0, -1, 0, 0, 0}, "INIT: fluxflag.prop flag wrong"},
      {{1, 0, -2, 0, 0, 0, 0, 0}, "MAIN: fluxflag.prop has <-1"},
  };
  for (const auto& [v, msg] : bad) {
    // Only the units are reset, as a refused read leaves its file open; iflux = 1 has to stay set
    // for the next list.
    fio::reset_units();
    elem_file("fluxflag.prop", v);
    EXPECT_EQ(fails(talvex::init_first_values), msg);
  }
}

TEST_F(PropertyFields, RunLengthAndHydrostaticRegions) {
  g::rnday = 1, g::dt = 100, g::ihfskip = 1000, g::nspool = 10;
  int ntime = 0;
  talvex::init_run_length(ntime);
  // One day is 86400 s, and 86400 / 100 gives 864 steps.
  EXPECT_EQ(ntime, 864);
  // The smaller of ntime and ihfskip divided by nspool, rounded down: 864 / 10 gives 86. With
  // ihfskip = 100 below, 100 / 10 gives 10.
  EXPECT_EQ(g::nrec, 86);
  g::ihfskip = 100;
  talvex::init_run_length(ntime);
  EXPECT_EQ(g::nrec, 10);

  g::nonhydro = 1, g::ihydro_region = 1;
  g::ihydro.allocate(g::npa);
  // These flags round to nearest: 0.6 and 1.4 both give 1. Further down 1.6 gives 2, which is
  // refused.
  node_file("hydro_region.gr3", {0, 1, 0.6, 0, 0, 0, 0, 0, 1.4});
  talvex::init_run_length(ntime);
  EXPECT_EQ(g::ihydro(3), 1);
  EXPECT_EQ(g::ihydro(9), 1);
  EXPECT_EQ(g::ihydro(4), 0);
  node_file("hydro_region.gr3", {0, 1, 0, 0, 0, 0, 0, 0, 1.6});
  EXPECT_EQ(fails([&] { talvex::init_run_length(ntime); }), "MAIN: check hydro_region.gr3");
  // The bad file is still in the folder, so passing shows that it is not read now; node 9, which
  // was 1 after the first read, must be back at 0.
  g::ihydro_region = 0;
  talvex::init_run_length(ntime);
  EXPECT_EQ(g::ihydro(9), 0);
}

}  // namespace
}  // namespace talvex::test
