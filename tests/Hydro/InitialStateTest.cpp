//===-- tests/Hydro/InitialStateTest.cpp - initial state and first levels -*- C++ -*-===//
/// \file
/// \brief The initial state of a run (set-up phase 15) and its first levels
/// (phase 18) on a 3 x 3 node square of three S-levels: initial-condition
/// files, the mean profile of "ts.ic", cold-start tracers, the first
/// forcing records, and the state at the start step; every input is refused
/// with a message that names it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/initial_state.h"
#include "Core/glbl/properties.h"
#include "Hydro/levels_grid.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/initial_state.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

/// The tracer tables of a temperature-salinity run, plus `extra` tracers
/// in module 3 ("AGE").
void tracer_tables(int extra) {
  // Every name is blanked first, so modules past the third carry a three-character blank name and
  // not one left by an earlier test.
  g::tr_mname = std::string("   ");
  g::tr_mname(1) = "TEM", g::tr_mname(2) = "SAL", g::tr_mname(3) = "AGE";
  g::ntrs = 0;
  g::ntrs(1) = g::ntrs(2) = 1;
  g::ntrs(3) = extra;
  // Each module takes the next ntrs(m) tracer numbers. An empty module gets a last index one below
  // its first, so a loop over its range does nothing. With extra = 1 the ranges are 1..1, 2..2,
  // 3..3 and then 4..3 for the rest; with extra = 0 module 3 has 3..2.
  int next = 1;
  for (int m = 1; m <= g::ntr_modules; ++m) {
    g::irange_tr(1, m) = next;
    next += g::ntrs(m);
    g::irange_tr(2, m) = next - 1;
  }
  // After the loop next is one past the last tracer, so this gives 2 + extra.
  g::ntracers = next - 1;
  g::flag_ic = 1;
  g::inu_tr = 0;
}

/// The 3 x 3 square, 10 m deep except node 3 (land, 1 m above the datum),
/// with a baroclinic cold start of no forcing; the surface at 0 and the
/// first levels computed.  Node i is global node i.
void square(int extra_tracers = 0, double land = -1) {
  // A forcing file stays open after its first records are read, so units are reset here to keep
  // one case from reading on in the file of the case before.
  fio::reset_units();
  three_sigma_levels();
  std::vector<Node> nodes = square9_nodes(10);
  // Index 2 is node 3. With the surface at 0 and a depth of -1 its water column is negative, which
  // makes the node and its element dry.
  nodes[2].dp = land;
  build_serial_grid(nodes, square9_tris(), 3);
  tracer_tables(extra_tracers);
  // The extra tracer needs room in the state arrays. This has to follow tracer_tables, which is
  // where ntracers gets its new value.
  if (extra_tracers > 0) allocate_state();
  g::dpe.allocate(g::nea);  // held by the grid input, not by the fixture
  // These are defaults that a test overrides after calling square() and before it calls the
  // routine under test; set earlier, they would be overwritten here.
  g::ihot = 0, g::ibc = 0, g::ibtp = 1, g::nws = 0, g::ic_elev = 0, g::izonal5 = 0;
  g::inunfl = 0, g::nchi = 1, g::ibcc_mean = 0, g::ihconsv = 0, g::imm = 0, g::ibdef = 1;
  // wtiminc = 150 is also the time stamp that the wind tests expect on the second record.
  g::indvel = 0, g::ieos_type = 0, g::ieos_pres = 0, g::dt = 100, g::wtiminc = 150;
  g::step_nu_tr = 86400, g::rmaxvel1 = 100, g::rmaxvel2 = 101.3;
  g::nz_r = 0;
  // levels0 decides wet and dry from surface and depth, so the surface must be set before the
  // call.
  g::eta2 = 0.0;
  levels0(0, 0);
}

/// A node initial-condition file of the square: line i has value f(i) and
/// names node 10 - i (numbers out of order).
template <class F>
std::string node_ic(F f) {
  // The second line gives 8 elements and 9 nodes, the size of the square.
  std::string s = "initial condition\n8 9\n";
  for (int i = 1; i <= 9; ++i) s += fio::list_string(10 - i, 0.0, 0.0, f(i)) + "\n";
  return s;
}

/// A "ts.ic" profile that runs through the levels -10, -5, 0 of the wet
/// nodes: temperature 10, 15, 20 and salinity 31, 32, 33 there.
const char* kProfile = "4\n1 -20. 5. 30.\n2 -10. 10. 31.\n3 -5. 15. 32.\n4 0. 20. 33.\n";

void contains(const std::string& msg, const std::string& text) {
  EXPECT_NE(msg.find(text), std::string::npos) << "message: " << msg;
}

// ---------------------------------------------------------------------------
// Node initial-condition files
// ---------------------------------------------------------------------------

TEST(NodeIcFile, LineIBelongsToNodeIWhateverItsNumber) {
  ScratchDir dir("ic_order");
  write_example_sediment_input();
  square();
  write_file("elev.ic", node_ic([](int i) { return 0.1 * i; }));
  g::ic_elev = 1;
  // A barotropic run without transport fills temperature and salinity with constants, so this test
  // needs no temp.ic or salt.ic.
  g::ibc = 1, g::ibtp = 0;
  init_initial_state();
  for (int i = 1; i <= 9; ++i) EXPECT_DOUBLE_EQ(g::eta2(i), 0.1 * i) << i;
}

TEST(NodeIcFile, MissingOrMalformedFileIsNamed) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    std::vector<std::string> in_message;
  };
  std::string bad = node_ic([](int) { return 1.0; });
  bad.replace(bad.find("\n", bad.find("\n", bad.find("\n") + 1) + 1) + 1, 1, "x");
  // The header promises nine nodes but two node lines follow, so the reader runs out of lines.
  const std::string shortf = "ic\n8 9\n1 0 0 1\n2 0 0 1\n";
  const std::vector<Case> cases = {
      {"missing", nullptr, {"elev.ic"}},
      {"ends early", shortf.c_str(), {"elev.ic", "line"}},
      {"bad number on a node line", bad.c_str(), {"elev.ic", "line 4"}},
      {"header only", "ic\n", {"elev.ic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory, so the "missing" case cannot find an elev.ic written by
    // another one.
    ScratchDir dir("ic_bad");
    write_example_sediment_input();
    square();
    if (c.text) write_file("elev.ic", c.text);
    g::ibc = 1, g::ibtp = 0;
    g::ic_elev = 1;
    const std::string msg = abort_message([] { init_initial_state(); });
    for (const auto& t : c.in_message) contains(msg, t);
  }
}

// ---------------------------------------------------------------------------
// Mean profile
// ---------------------------------------------------------------------------

TEST(MeanProfile, ValuesAtNodesPrismsAndDryItems) {
  ScratchDir dir("ts_ok");
  write_example_sediment_input();
  square();
  write_file("ts.ic", kProfile);
  // The order matters: profile_tracers interpolates in the nz_r points that read_mean_profile
  // stores.
  read_mean_profile();
  profile_tracers();
  ASSERT_EQ(g::nz_r, 4);
  for (int i = 1; i <= 9; ++i) {
    for (int k = 1; k <= 3; ++k) {
      // Node 3 is dry: the top of the profile at every level.
      const double t = i == 3 ? 20 : 5 + 5.0 * k, s = i == 3 ? 33 : 30 + k;
      // At a wet node levels 1, 2 and 3 sit at -10, -5 and 0 m, which are points of the profile,
      // so the expected values 10, 15, 20 and 31, 32, 33 hold without regard to how values between
      // points are found.
      EXPECT_NEAR(g::tr_nd0(1, k, i), t, 1e-12) << i << " " << k;
      EXPECT_NEAR(g::tr_nd0(2, k, i), s, 1e-12) << i << " " << k;
    }
  }
  for (int e = 1; e <= g::nea; ++e) {
    // A dry element has no layers to interpolate at and takes the top of the profile, as its dry
    // node does.
    if (g::idry_e(e) == 1) {
      EXPECT_EQ(g::tr_el(1, 2, e), 20.0);
      continue;
    }
    // Layers at -7.5 and -2.5 m; the bottom layer repeats the one above.
    EXPECT_GT(g::tr_el(1, 2, e), 10.0);
    EXPECT_LT(g::tr_el(1, 2, e), 15.0);
    // Bounds are enough here: layer 3 lies between the levels with 15 and 20 degrees, and the test
    // does not fix the value that the interpolation gives in between.
    EXPECT_GT(g::tr_el(1, 3, e), 15.0);
    EXPECT_LT(g::tr_el(1, 3, e), 20.0);
    // Layer k lies between levels k - 1 and k, so layer 1 has no level below it and is filled by
    // copying layer 2, for both tracers.
    EXPECT_EQ(g::tr_el(1, 1, e), g::tr_el(1, 2, e));
    EXPECT_EQ(g::tr_el(2, 1, e), g::tr_el(2, 2, e));
  }
  EXPECT_EQ(g::idry_e(3), 1);  // the element of node 3
}

TEST(MeanProfile, RefusedProfiles) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> in_message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"one point", "1\n1 -20. 10. 30.\n", {"Change nz_r:", "1"}},
      {"equal heights", "3\n1 -20. 10. 30.\n2 -10. 10. 30.\n3 -10. 10. 30.\n",
       {"Inverted z-level (0):", "3"}},
      {"temperature above 40", "2\n1 -20. 40.5 30.\n2 0. 10. 30.\n", {"Initial invalid S,T at"}},
      {"negative salinity", "2\n1 -20. 10. -1.\n2 0. 10. 30.\n", {"Initial invalid S,T at"}},
      {"temperature of exactly 40", "2\n1 -20. 40. 30.\n2 0. 10. 30.\n", {}},
      {"too shallow for the nodes", "2\n1 -8. 10. 30.\n2 0. 10. 30.\n",
       {"MAIN: node depth too big for ts.ic"}},
      {"ends early", "3\n1 -20. 10. 30.\n2 0. 10. 30.\n", {"file \"ts.ic\""}},
      {"unreadable value", "2\n1 -20. ten 30.\n2 0. 10. 30.\n", {"file \"ts.ic\"", "line 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("ts_bad");
    write_example_sediment_input();
    square();
    write_file("ts.ic", c.text);
    // Both steps run as one body, so a case may be refused while the file is read or when the
    // profile is laid over the nodes, as for a profile that starts at -8 m under nodes 10 m deep.
    auto body = [] {
      read_mean_profile();
      profile_tracers();
    };
    // The accepted case runs outside abort_message. It shows that the upper temperature limit is
    // inclusive: 40 passes while 40.5 is refused.
    if (c.in_message.empty()) {
      body();
      EXPECT_EQ(g::tem1(1), 40.0);
      continue;
    }
    const std::string msg = abort_message(body);
    // The first text must open the message; further texts, such as the point count or the line
    // number, may stand anywhere in it.
    EXPECT_TRUE(begins_with(msg, c.in_message[0])) << msg;
    for (const auto& t : c.in_message) contains(msg, t);
  }
  {
    ScratchDir dir("ts_missing");
    write_example_sediment_input();
    square();
    contains(abort_message([] { read_mean_profile(); }), "ts.ic");
  }
}

// ---------------------------------------------------------------------------
// Cold-start temperature and salinity
// ---------------------------------------------------------------------------

TEST(ColdStart, BarotropicRunWithoutTransportIsUniformEvenWithAProfile) {
  ScratchDir dir("ts_barotropic");
  write_example_sediment_input();
  square();
  write_file("ts.ic", kProfile);
  g::ibc = 1, g::ibtp = 0;
  // The run asks for the profile, yet the barotropic options win: the file is read, its values are
  // not used, and flag_ic of both modules is set back to 1.
  g::flag_ic = 2;
  init_initial_state();
  EXPECT_EQ(g::nz_r, 4);  // the profile was still read
  EXPECT_EQ(g::flag_ic(1), 1);
  EXPECT_EQ(g::flag_ic(2), 1);
  for (int i = 1; i <= 9; ++i)
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(g::tr_nd(1, k, i), 10.0);
      EXPECT_EQ(g::tr_nd(2, k, i), 0.0);
    }
  for (int e = 1; e <= g::nea; ++e) EXPECT_EQ(g::tr_el(1, 2, e), 10.0);
  // It then behaves as flag_ic 1: no mean density without ibcc_mean.
  int iths = 0;
  // A value that the run would not produce, so the zero found below must have been written by
  // init_first_levels.
  g::rho_mean = 7.0;
  init_first_levels(iths, 10);
  EXPECT_EQ(g::rho_mean(2, 1), 0.0);
}

TEST(ColdStart, TemperatureAndSalinityFiles) {
  ScratchDir dir("ts_files");
  write_example_sediment_input();
  square();
  write_file("temp.ic", node_ic([](int i) { return 5.0 + i; }));
  write_file("salt.ic", node_ic([](int i) { return 30 + 0.5 * i; }));
  init_initial_state();
  for (int i = 1; i <= 9; ++i)
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(g::tr_nd0(1, k, i), 5.0 + i);
      EXPECT_EQ(g::tr_nd(1, k, i), 5.0 + i);
      EXPECT_EQ(g::tr_nd(2, k, i), 30 + 0.5 * i);
    }
  // The file values do not vary with depth, so all three layers hold the mean of the element's
  // nodes. Element 1 has nodes 1, 2 and 5, which gives (6 + 7 + 10) / 3 = 7.667. Dry elements
  // follow the same rule here.
  for (int e = 1; e <= g::nea; ++e) {
    double t = 0;
    for (int j = 1; j <= 3; ++j) t += 5.0 + g::elnode(j, e);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(g::tr_el(1, k, e), t / 3, 1e-12) << e;
  }
}

TEST(ColdStart, RefusedTemperatureAndSalinity) {
  struct Case {
    const char* what;
    int flag;
    double bad_t;  // temperature of node 4
    bool salt;     // write salt.ic
    std::vector<std::string> in_message;
  };
  const std::vector<Case> cases = {
      {"temperature out of range", 1, 45, true, {"Initial invalid T at", "4", "45"}},
      {"salt.ic missing", 1, 10, false, {"cannot open file \"salt.ic\""}},
      {"type 0", 0, 10, true, {"INIT: type 0 i.c.:", "1"}},
      {"unknown type", 3, 10, true, {"INIT: Check  flag_ic!!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("ts_refused");
    write_example_sediment_input();
    square();
    // The bad value sits at node 4 alone, so the message can be checked for the node number as
    // well as for the temperature.
    write_file("temp.ic", node_ic([&](int i) { return i == 4 ? c.bad_t : 10.0; }));
    if (c.salt) write_file("salt.ic", node_ic([](int) { return 30.0; }));
    // Set after square(), which puts flag_ic back to 1 for all modules.
    g::flag_ic = c.flag;
    const std::string msg = abort_message([] { cold_start_temp_salt(); });
    EXPECT_TRUE(begins_with(msg, c.in_message[0])) << msg;
    for (const auto& t : c.in_message) contains(msg, t);
  }
}

// ---------------------------------------------------------------------------
// Tracers of the other modules
// ---------------------------------------------------------------------------

TEST(ModuleTracers, NodeFilesAndProfiles) {
  ScratchDir dir("mod_tracers");
  write_example_sediment_input();
  square(1);
  g::flag_ic(3) = 1;
  // The file name joins the module name and the tracer's number within the module, so tracer 3 of
  // the run is number 1 of "AGE".
  write_file("AGE_hvar_1.ic", node_ic([](int i) { return 2.0 * i; }));
  init_module_tracers();
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(g::tr_nd(3, 2, i), 2.0 * i);
    EXPECT_EQ(g::tr_nd0(3, 2, i), 2.0 * i);
  }
  // Element 1 has nodes 1, 2 and 5 with the values 2, 4 and 10, so its mean is 16 / 3.
  EXPECT_NEAR(g::tr_el(3, 3, 1), 2.0 * (1 + 2 + 5) / 3, 1e-12);

  g::flag_ic(3) = 2;
  // The three heights are the levels of a wet 10 m column, so the node values are those of the
  // file, 1, 2 and 3.
  write_file("AGE_vvar_1.ic", "3\n1 -10. 1.\n2 -5. 2.\n3 0. 3.\n");
  init_module_tracers();
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(g::tr_nd(3, k, 1), double(k), 1e-12);
  // The first call left 2.0 * 3 = 6 here, so the zero comes from the second one. Temperature and
  // salinity differ: their dry nodes take the top of the profile.
  EXPECT_EQ(g::tr_nd(3, 2, 3), 0.0);  // the dry node has no bottom level
}

TEST(ModuleTracers, Refused) {
  struct Case {
    int flag;
    const char* file;
    const char* text;
    std::vector<std::string> in_message;
  };
  const std::vector<Case> cases = {
      {1, "AGE_hvar_1.ic", nullptr, {"AGE_hvar_1.ic"}},
      {2, "AGE_vvar_1.ic", "1\n1 0. 1.\n", {"Change nz_r2:", "1"}},
      {2, "AGE_vvar_1.ic", "2\n1 -10. -1.\n2 0. 1.\n", {"Initial invalid Tr at", "1"}},
      {2, "AGE_vvar_1.ic", "2\n1 0. 1.\n2 0. 1.\n", {"Inverted z-level (10):", "2"}},
      {0, "", nullptr, {"INIT: type 0 i.c.:", "3"}},
      {5, "", nullptr, {"INIT: Check  flag_ic!!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_message[0]);
    ScratchDir dir("mod_refused");
    write_example_sediment_input();
    square(1);
    g::flag_ic(3) = c.flag;
    // For types 0 and 5 no file is written, since the type itself is what must be refused.
    if (c.text) write_file(c.file, c.text);
    const std::string msg = abort_message([] { init_module_tracers(); });
    for (const auto& t : c.in_message) contains(msg, t);
  }
  ScratchDir dir("mod_negative");
  write_example_sediment_input();
  square(1);
  // A negative value at node 6 alone, so the message has to name that node.
  write_file("AGE_hvar_1.ic", node_ic([](int i) { return i == 6 ? -0.5 : 1.0; }));
  const std::string msg = abort_message([] { init_module_tracers(); });
  EXPECT_TRUE(begins_with(msg, "Initial invalid tracer at:")) << msg;
  contains(msg, "6");
}

// ---------------------------------------------------------------------------
// First forcing records
// ---------------------------------------------------------------------------

TEST(FirstForcing, UniformWindAndItsTimeStamps) {
  struct Case {
    double t1, t2;
    bool ok;
  };
  // wtiminc is 150; the tolerance is 1e-4.
  const std::vector<Case> cases = {
      {0, 150, true}, {0, 150 + 5e-5, true}, {0, 150 + 2e-4, false}, {2e-4, 150, false}};
  for (const Case& c : cases) {
    // The first stamp must be 0 and the second wtiminc, each within 1e-4: 150.00005 passes,
    // 150.0002 does not, and a first stamp of 0.0002 fails although the second is right.
    SCOPED_TRACE(c.t2);
    ScratchDir dir("wind1");
    write_example_sediment_input();
    square();
    g::nws = 1;
    write_file("wind.th", fio::list_string(c.t1, 1.5, -2.0) + "\n" +
                              fio::list_string(c.t2, 3.0, 4.0) + "\n");
    if (!c.ok) {
      EXPECT_EQ(abort_message([] { first_forcing_records(); }), "check time stamp in wind.th");
      continue;
    }
    first_forcing_records();
    // One pair of wind components per record is spread over all nodes.
    for (int i = 1; i <= 9; ++i) {
      EXPECT_EQ(g::windx1(i), 1.5);
      EXPECT_EQ(g::windy1(i), -2.0);
      EXPECT_EQ(g::windx2(i), 3.0);
      EXPECT_EQ(g::windy2(i), 4.0);
    }
    EXPECT_EQ(g::wtime1, 0.0);
    EXPECT_EQ(g::wtime2, 150.0);
    EXPECT_TRUE(fio::is_open(22));  // the time step reads on
  }
}

TEST(FirstForcing, WindFieldPerNode) {
  // Builds one record: a line with the time, then three lines of nine node values for the two wind
  // components and the pressure. A value is shift + 100 * c + i, so it tells its record, quantity
  // and node: 1204 is the pressure at node 4 in the second record.
  auto record = [](double t, double shift) {
    std::string s = fio::list_string(t) + "\n";
    for (int c = 0; c < 3; ++c) {
      for (int i = 1; i <= 9; ++i) s += fio::list_string(shift + 100 * c + i) + " ";
      s += "\n";
    }
    return s;
  };
  {
    ScratchDir dir("wind4");
    write_example_sediment_input();
    square();
    g::nws = 4;
    write_file("wind.th", record(0, 0) + record(150, 1000));
    first_forcing_records();
    for (int i = 1; i <= 9; ++i) {
      EXPECT_EQ(g::windx1(i), i);
      EXPECT_EQ(g::windy1(i), 100 + i);
      EXPECT_EQ(g::pr1(i), 200 + i);
      EXPECT_EQ(g::windx2(i), 1000 + i);
      EXPECT_EQ(g::pr2(i), 1200 + i);
    }
  }
  {
    ScratchDir dir("wind4_bad");
    write_example_sediment_input();
    square();
    g::nws = 4;
    write_file("wind.th", record(0, 0) + record(300, 0));
    EXPECT_EQ(abort_message([] { first_forcing_records(); }), "check time stamp in wind.th (4)");
    write_file("wind.th", record(0, 0) + "150 1 2 3\n");
    // The aborted call may have left the old file open, so units are reset and the rewritten
    // wind.th is read from its start.
    fio::reset_units();
    contains(abort_message([] { first_forcing_records(); }), "wind.th");
  }
}

TEST(FirstForcing, HeatFluxRecordAndMissingFiles) {
  ScratchDir dir("sflux");
  write_example_sediment_input();
  square();
  g::nws = 3;
  write_file("sflux.th", "heat fluxes\n0. -12.5 300.\n");
  first_forcing_records();
  EXPECT_EQ(g::fluxsu00, -12.5);
  EXPECT_EQ(g::srad00, 300.0);
  EXPECT_EQ(g::wtime2, 150.0);

  // No wind.th was written in this directory and sflux.th is removed, so each option must stop on
  // the file it needs.
  for (int nws : {1, 3}) {
    fio::reset_units();
    std::remove("sflux.th");
    g::nws = nws;
    contains(abort_message([] { first_forcing_records(); }), nws == 1 ? "wind.th" : "sflux.th");
  }
}

TEST(FirstForcing, NudgingRecords) {
  ScratchDir dir("nudge");
  write_example_sediment_input();
  square();
  // Two records: time, then per node the values of levels 1..3.
  auto write_nudge = [](int nrec) {
    fio::open(40, "TEM_nu.in", fio::Status::Replace, fio::Form::Unformatted);
    for (int r = 0; r < nrec; ++r) {
      const float t = 86400.0f * r;
      fio::write_record(40, {fio::bytes(t)});
      for (int i = 1; i <= 9; ++i) {
        float v[3];
        // The value codes record, node and level, with k counted from 0 here and from 1 in the
        // checks: level 2 of node 3 is 32 in the first record and 1032 in the second. These whole
        // numbers are exact in single precision, which allows exact comparison.
        for (int k = 0; k < 3; ++k) v[k] = 1000.0f * r + 10.0f * i + k + 1;
        fio::write_record(40, {fio::bytes(v, 3)});
      }
    }
    fio::close(40);
    // The file is closed and opened again on unit 85, where first_forcing_records finds it at its
    // first record.
    fio::open(85, "TEM_nu.in", fio::Status::Old, fio::Form::Unformatted);
  };
  g::inu_tr(1) = 2;
  write_nudge(2);
  first_forcing_records();
  for (int i = 1; i <= 9; ++i)
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(g::trnd_nu1(1, k, i), 10.0f * i + k);
      EXPECT_EQ(g::trnd_nu2(1, k, i), 1000 + 10.0f * i + k);
    }
  EXPECT_EQ(g::time_nu_tr, 86400.0);

  // This releases unit 85 before the file is replaced by one with a single record, so that reading
  // the second record fails.
  fio::reset_units();
  write_nudge(1);
  contains(abort_message([] { first_forcing_records(); }), "TEM_nu.in");
}

// ---------------------------------------------------------------------------
// Phase 15 as a whole and phase 18
// ---------------------------------------------------------------------------

TEST(InitialState, RoughnessHeightAndRunLog) {
  ScratchDir dir("rough");
  write_example_sediment_input();
  square();
  write_file("temp.ic", node_ic([](int) { return 10.0; }));
  write_file("salt.ic", node_ic([](int) { return 30.0; }));
  // With nchi = 0 the roughness height is derived from the drag coefficient cdp, so square()'s
  // value of 1 has to be changed.
  g::nchi = 0;
  g::cdp = 0.0025;
  g::cdp(5) = 0;
  fio::open(16, "mirror.out", fio::Status::Replace);
  init_initial_state();
  // The log is closed before it is read back, so that all its text has reached the file.
  fio::close(16);
  // Bottom layer of 5 m, log-law factor with the single-precision 0.4.
  EXPECT_NEAR(g::rough_p(1), 5 * std::exp(-double(0.4f) / 0.05), 1e-15);
  EXPECT_EQ(g::rough_p(3), 0.0);  // dry
  EXPECT_EQ(g::rough_p(5), 0.0);  // no drag
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(g::kbp00(i), g::kbp(i));
  EXPECT_EQ(read_file("mirror.out"),
            " done init. tracers..\n done reading dod2i input parameters\n"
            " done initializing dod2i\n done initializing cold start\n");
}

TEST(FirstLevels, ColdStartStateAndTheLineThatStartsTheLoop) {
  ScratchDir dir("first_levels");
  write_example_sediment_input();
  square();
  write_file("temp.ic", node_ic([](int i) { return 8.0 + i; }));
  write_file("salt.ic", node_ic([](int) { return 30.0; }));
  fio::open(16, "mirror.out", fio::Status::Replace);
  init_initial_state();
  // Like iths below, this starts at a value that must be replaced: a cold start sets both to 0.
  g::difnum_max_l2 = 3;
  int iths = 7;
  init_first_levels(iths, 1728);
  fio::close(16);
  EXPECT_EQ(iths, 0);
  EXPECT_EQ(g::iths_main, 0);
  EXPECT_EQ(g::difnum_max_l2, 0.0);
  EXPECT_FALSE(g::trnd_rec4.allocated());
  const std::string log = read_file("mirror.out");
  contains(log, " done computing initial vgrid...\n done computing initial nodal vel...\n"
                " done computing initial density...\n time stepping begins... 1 1728\n");
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(g::prho(k, 3), -99.0);  // dry node
    EXPECT_EQ(g::erho(k, 3), -99.0);  // dry element
    // Node 1 has temperature 8 + 1 = 9, and the density is taken at the height of each level.
    EXPECT_EQ(g::prho(k, 1), eqstate(1, 1, 9.0, 30.0, g::znl(k, 1)));
  }
  EXPECT_EQ(g::rho_mean(1, 1), 0.0);
}

TEST(FirstLevels, BedDeformationUpToTheStartStep) {
  ScratchDir dir("bdef");
  write_example_sediment_input();
  square();
  g::imm = 1, g::ibdef = 10;
  // dp00 keeps the depth before deformation and bdef the full deformation, 0.2 to 1.8 m from node
  // 1 to node 9.
  for (int i = 1; i <= 9; ++i) g::dp00(i) = g::dp(i), g::bdef(i) = 0.2 * i;
  g::tr_nd = 10.0;
  g::tr_el = 10.0;
  g::ihot = 1;  // a hot start keeps its start step
  g::ihconsv = 1;
  // The net surface flux is the negative sum of the two fluxes and of the net upward long-wave
  // part: -(1 + 2 + (5 - 3)) = -5.
  g::fluxsu = 1.0, g::fluxlu = 2.0, g::hradu = 5.0, g::hradd = 3.0;
  // Step 5 of ibdef = 10 applies half the deformation, so node 4 moves by 0.4 m of its 0.8 m.
  first_levels_state(5);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_DOUBLE_EQ(g::bdef1(i), 0.1 * i);
    EXPECT_DOUBLE_EQ(g::dp(i), g::dp00(i) - 0.1 * i);
    EXPECT_EQ(g::sflux(i), -5.0);
  }
  const int j = side_of(1, 2);
  // Sides and elements must be updated from the changed node depths. Nodes 1, 2 and 5 are now 9.9,
  // 9.8 and 9.5 m deep, so the side takes the mean 9.85 and the element the minimum 9.5.
  EXPECT_DOUBLE_EQ(g::dps(j), (g::dp(1) + g::dp(2)) / 2);
  EXPECT_DOUBLE_EQ(g::dpe(1), std::min({g::dp(1), g::dp(2), g::dp(5)}));
  // Past ibdef steps the whole deformation is applied.
  first_levels_state(25);
  // The fraction stops at 1: 25 / 10 would give 2.0 m at node 4 instead of 0.8.
  EXPECT_DOUBLE_EQ(g::bdef1(4), 0.8);
}

}  // namespace
}  // namespace talvex::test
