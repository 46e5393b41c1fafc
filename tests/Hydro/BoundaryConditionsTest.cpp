//===-- tests/Hydro/BoundaryConditionsTest.cpp - open boundaries -*- C++ -*-===//
/// "bctides.in" of every boundary type read into the boundary tables, its
/// malformed variants with their messages, "hgrid.ll", and the first two
/// records and start checks of the text and binary boundary histories.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/boundary.h"
#include "Core/talvex_glbl.h"
#include "Hydro/talvex_init/boundary_conditions.h"
#include "Hydro/boundary_fixture.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace {

using namespace talvex_glbl;
namespace fio = talvex::fio;
using talvex::test::abort_message;
using talvex::test::two_boundary_grid;
using talvex::test::write_file;

// Converts degrees to radians. The input files give phases and coordinates in degrees while the
// tables hold radians, so an input of 90. is expected as 90 * deg.
constexpr double deg = 3.141592653589793 / 180;

/// Runs of blanks made one, leading and trailing blanks removed: list-directed
/// messages have free widths.
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The empty test drops leading blanks and the back() test drops the second and later blanks of
    // a run. One trailing blank can survive, as in "a b ", which the loop below removes.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

/// The grid of two_boundary_grid, dt 100 s; `extra` gives the tracer
/// counts of further modules 3, 4, ... ("GEN", "AGE").
void setup_state(const std::vector<int>& extra = {}) {
  // Must come first in a case: it sets dt to 100, so a test that needs another interval assigns dt
  // after this call.
  two_boundary_grid({"TEM", "SAL", "GEN", "AGE"}, extra);
  dt = 100;
  // The -7 is a marker outside the expected results. A table still holding -7 after the read
  // proves that "hgrid.ll" was not used.
  xlon = -7, ylat = -7, fun_lat = -7;
}

// --- Text pieces of "bctides.in" -----------------------------------------------

const char* kStart = "01/01/2024 00:00:00 PST start of the run\n";
/// No tidal potential, no forcing frequency, two open boundaries.
const char* kPlain = "0 50. ! ntip\n0 ! nbfr\n2 ! nope\n";
/// No tidal potential, one frequency (M2), two open boundaries.
const char* kOneFreq = "0 50.\n1\nM2\n1.405e-4 0.98 30. ! amig ff face\n2\n";
/// A boundary with no condition of any kind.
const char* kNone1 = "3 0 0 0 0\n";
// The first number is the boundary's node count, 3 on boundary 1 and 2 on boundary 2. The
// elevation type, the flow type and one type per tracer module follow.
const char* kNone2 = "2 0 0 0 0\n";

// The head must end with the open-boundary count, because the reader expects the boundary lines
// directly after it, boundary 1 first.
std::string bctides(const std::string& head, const std::string& b1, const std::string& b2) {
  return std::string(kStart) + head + b1 + b2;
}

// Six nodes, node i at longitude -120 - i and latitude 10 i degrees, so node 3 gives "3 -123. 30.
// 10.". Only node lines follow the counts; no element lines are written.
std::string hgrid_ll() {
  std::string t = "geographic twin\n4 6\n";
  for (int i = 1; i <= 6; ++i)
    t += std::to_string(i) + " " + std::to_string(-120 - i) + ". " + std::to_string(10 * i) +
         ". 10.\n";
  return t;
}

/// A direct-access history: records of a time and the values (4-byte reals).
void write_binary(const std::string& path, const std::vector<std::vector<float>>& records) {
  // Records are written back to back with no length marks. A reader finds record n by its length
  // alone, so all records of one file need the same number of values.
  std::ofstream f(path, std::ios::binary);
  for (const auto& r : records) f.write(reinterpret_cast<const char*>(r.data()), r.size() * 4);
}

/// A record of time t followed by n values base + 0, base + 1, ...
std::vector<float> record(float t, int n, float base) {
  // The value at zero-based offset k after the time is base + k, so an expected value also tells
  // which position of the record was read: record(100, 12, 100) holds 100 to 111.
  std::vector<float> r{t};
  for (int i = 0; i < n; ++i) r.push_back(base + i);
  return r;
}

class BoundaryConditions : public ::testing::Test {
 protected:
  // The tests that loop over cases make a further directory for each case.
  talvex::test::ScratchDir dir{"bctides"};
};

// --- Valid files, one boundary type after another -------------------------------------

struct Valid {
  const char* name;
  std::vector<int> extra;  // tracer counts of further modules
  std::string text;
  // Run after the read; it captures nothing and looks only at the global tables.
  std::function<void()> check;
};

TEST_F(BoundaryConditions, EveryBoundaryTypeIsReadIntoItsTables) {
  const Valid cases[] = {
      {"tidal potential, harmonic and constant elevation",
       {},
       bctides("2 40. ! ntip tip_dp\nM2\n2 0.242 1.405e-4 1.02 90.\nK1\n1 0.141 7.29e-5 0.9 "
               "-45.\n1\nM2\n1.405e-4 0.98 30.\n2\n",
               "3 3 0 0 0\nM2\n1.0 0.\n0.9 10.\n0.8 20.\n", "2 2 0 0 0\n0.25\n"),
       [] {
         // The first line is 40 characters long and is compared with 8 blanks added, as a
         // fixed-width text of 48 characters without the line end.
         EXPECT_EQ(start_time, "01/01/2024 00:00:00 PST start of the run" + std::string(8, ' '));
         // A failure here leaves only this lambda, before the tables below are indexed by
         // potentials that were not read.
         ASSERT_EQ(ntip, 2);
         EXPECT_EQ(tip_dp, 40.0);
         EXPECT_EQ(jspc(1), 2);
         EXPECT_EQ(tamp(2), 0.141);
         EXPECT_EQ(tfreq(1), 1.405e-4);
         EXPECT_EQ(tnf(2), 0.9);
         EXPECT_DOUBLE_EQ(tear(1), 90 * deg);
         EXPECT_DOUBLE_EQ(tear(2), -45 * deg);
         // "hgrid.ll" was read: node i at 10 i degrees north, held nodes only.
         EXPECT_TRUE(lreadll);
         // Node 6 is not held here, so the loop stops at 5 although the file lists six nodes.
         for (int ip = 1; ip <= 5; ++ip) {
           const double phi = 10 * ip * deg;
           EXPECT_DOUBLE_EQ(xlon(ip), (-120 - ip) * deg);
           EXPECT_DOUBLE_EQ(ylat(ip), phi);
           // One latitude factor per tidal species 0, 1 and 2. At node 3, 30 degrees north, they
           // are 3 * 0.25 - 1 = -0.25, sin 60 = 0.866 and 0.75.
           EXPECT_DOUBLE_EQ(fun_lat(0, ip), 3 * std::sin(phi) * std::sin(phi) - 1);
           EXPECT_DOUBLE_EQ(fun_lat(1, ip), std::sin(2 * phi));
           EXPECT_DOUBLE_EQ(fun_lat(2, ip), std::cos(phi) * std::cos(phi));
         }
         ASSERT_EQ(nbfr, 1);
         EXPECT_EQ(amig(1), 1.405e-4);
         EXPECT_EQ(ff(1), 0.98);
         EXPECT_DOUBLE_EQ(face(1), 30 * deg);
         // The indices are boundary, node along the boundary, and frequency, so this is the
         // amplitude on the third node line, "0.8 20.".
         EXPECT_EQ(emo(1, 3, 1), 0.8);
         EXPECT_DOUBLE_EQ(efa(1, 2, 1), 10 * deg);
         EXPECT_EQ(eth(1, 2), 0.25);
         EXPECT_EQ(iettype(1), 3);
         EXPECT_EQ(iettype(2), 2);
         // Elevation types 3 and 2 take their values from "bctides.in" itself, so no history of
         // either form is counted.
         EXPECT_EQ(nettype + nettype2 + nnode_et, 0);
         EXPECT_FALSE(lflbc);
       }},
      {"no potential, no frequency: nothing allocated, type 5 reads no harmonics",
       {},
       bctides(kPlain, "3 5 4 0 0\n", "2 4 -4 0 0\n0.5 0.25\n"),
       [] {
         // With both counts zero the harmonic tables stay unallocated. The type 5 boundary then
         // has no block at all, and the line of boundary 2 follows its own line directly.
         EXPECT_FALSE(tamp.allocated() || jspc.allocated() || amig.allocated() ||
                      emo.allocated() || vfa.allocated());
         EXPECT_FALSE(lreadll);
         // "hgrid.ll" exists in this case too, so the untouched marker shows that it was skipped
         // because there is no potential.
         EXPECT_EQ(fun_lat(1, 1), -7);
         EXPECT_EQ(nettype2, 2);
         // Types 5 and 4 both take elevations per node from a binary history, which gives 3 + 2 =
         // 5 nodes. Flow types 4 and -4 add up to 5 in the same way.
         EXPECT_EQ(nnode_et, 5);
         EXPECT_EQ(nfltype2, 2);
         EXPECT_EQ(nnode_fl, 5);
         EXPECT_EQ(vobc1(2), 0.5);
         EXPECT_EQ(vobc2(2), 0.25);
         EXPECT_TRUE(lflbc);
       }},
      {"histories per boundary, constant and harmonic discharge",
       {},
       bctides(kOneFreq, "3 1 2 0 0\n-150.\n", "2 1 3 0 0\nM2\n0.7 45.\n"),
       [] {
         EXPECT_EQ(nettype, 2);
         // Flow types 2 and 3, constant and harmonic discharge, need no history file.
         EXPECT_EQ(nfltype, 0);
         EXPECT_EQ(qthcon(1), -150.0);
         // A discharge harmonic is one pair for the whole boundary and is kept in the slot of its
         // first node.
         EXPECT_EQ(vmo(2, 1, 1), 0.7);
         EXPECT_DOUBLE_EQ(vfa(2, 1, 1), 45 * deg);
       }},
      {"elevation and velocity harmonics with relaxed profiles",
       {},
       bctides(kOneFreq, "3 5 -5 0 0\nM2\n1. 0.\n2. 0.\n3. 0.\n0.1 0.9\nM2\n"
                         "0.1 10. 0.2 20.\n0.3 30. 0.4 40.\n0.5 50. 0.6 60.\n",
               "2 1 1 0 0\n"),
       [] {
         EXPECT_EQ(emo(1, 3, 1), 3.0);
         EXPECT_EQ(vobc1(1), 0.1);
         // The blocks come in the order elevation harmonics, relaxation pair, velocity harmonics.
         // Each velocity line holds u amplitude and phase, then v amplitude and phase, so the
         // second node's "0.3 30. 0.4 40." puts 0.3 here and 40 degrees in vfa(1, 2, 1).
         EXPECT_EQ(umo(1, 2, 1), 0.3);
         EXPECT_DOUBLE_EQ(ufa(1, 3, 1), 50 * deg);
         EXPECT_EQ(vmo(1, 1, 1), 0.2);
         EXPECT_DOUBLE_EQ(vfa(1, 2, 1), 40 * deg);
         EXPECT_EQ(nettype, 1);
         EXPECT_EQ(nfltype, 1);
         // Packs two counts into one number: 11 means one binary elevation history and one binary
         // velocity history, both from boundary 1.
         EXPECT_EQ(nettype2 * 10 + nfltype2, 11);
         EXPECT_EQ(nnode_et, 3);
         EXPECT_EQ(nnode_fl, 3);
       }},
      {"Flather radiation keeps held nodes' mean elevation, every node's profile",
       {},
       bctides(kPlain, kNone1, "2 0 -1 0 0\nmean elevation\n0.3\n0.4\nmean normal velocity\n"
                               "0.1 0.2 0.3\n0.4 0.5 0.6\n"),
       [] {
         EXPECT_EQ(eta_mean(4), 0.3);  // global node 4; node 6 is not held here
         for (int ip : {1, 2, 3, 5}) EXPECT_EQ(eta_mean(ip), -99);
         // The indices are level, node and boundary. Each file line is one node's profile, so 0.6,
         // the last value of the second line, lands in (3, 2, 2).
         EXPECT_EQ(uthnd(1, 1, 2), 0.1);
         EXPECT_EQ(uthnd(3, 2, 2), 0.6);
         EXPECT_EQ(uthnd(1, 1, 1), -99);
         EXPECT_EQ(ifltype(2), -1);
       }},
      {"two stage-discharge boundaries keep their own lines",
       {},
       bctides(kPlain, "3 0 -2 0 0\n1. 2. 3. 4.\n", "2 0 -2 0 0\n5. 6. 7. 8.\n"),
       [] {
         for (int c = 1; c <= 4; ++c) {
           EXPECT_EQ(disch_coef(c, 1), 1.0f * c);
           EXPECT_EQ(disch_coef(c, 2), 4.0f + c);
         }
       }},
      {"tracer types 1 to 4, nudging factors 0 and 1",
       {},
       bctides(kPlain, "3 0 0 1 2\n0.\n12.5\n1.\n", "2 0 0 3 4\n0.5\n1.\n"),
       [] {
         EXPECT_EQ(itrtype(1, 1), 1);
         EXPECT_EQ(itrtype(2, 1), 2);
         EXPECT_EQ(itrtype(1, 2), 3);
         EXPECT_EQ(itrtype(2, 2), 4);
         // Entries of modules that are not active must keep the fill value -99.
         for (int i = 3; i <= 10; ++i) EXPECT_EQ(itrtype(i, 1), -99);
         EXPECT_EQ(trobc(1, 1), 0.0);
         // A type 2 block gives the constant values first and the nudging factor on the next line,
         // here 12.5 and then 1. Types 1, 3 and 4 give the factor only.
         EXPECT_EQ(trth(2, 1, 1, 1), 12.5);
         EXPECT_EQ(trobc(2, 1), 1.0);
         EXPECT_EQ(trobc(1, 2), 0.5);
         EXPECT_EQ(trobc(2, 2), 1.0);
         EXPECT_EQ(ntrtype1(1), 1);
         EXPECT_EQ(nnode_tr2(2), 2);
         // The unit is 300 plus the tracer number, so temperature, tracer 1, has 301.
         EXPECT_EQ(fio::unit_file(301), "TEM_1.th");
       }},
      {"a third module with two tracers adds one type to the boundary line",
       {2},
       bctides(kPlain, "3 0 0 0 0 2\n4. 5.\n0.2\n", "2 0 0 0 0 1\n0.3\n"),
       [] {
         EXPECT_EQ(itrtype(3, 1), 2);
         // Types and nudging factors are indexed by module, values by tracer. Module 3 holds
         // tracers 3 and 4, which take 4. and 5. from one line but share the factor 0.2.
         EXPECT_EQ(trth(3, 1, 1, 1), 4.0);
         EXPECT_EQ(trth(4, 1, 1, 1), 5.0);
         EXPECT_EQ(trobc(3, 1), 0.2);
         EXPECT_EQ(ntrtype1(3), 1);
         EXPECT_EQ(fio::unit_file(303), "GEN_1.th");
         EXPECT_EQ(fio::unit_file(304), "GEN_2.th");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    talvex::test::ScratchDir own("bctides_valid");
    setup_state(c.extra);
    write_file("bctides.in", c.text);
    // Written for every case, so a case expecting lreadll to be false tests the reader's choice
    // and not a missing file.
    write_file("hgrid.ll", hgrid_ll());
    // Their interval of 100 s equals dt.
    for (const char* f : {"TEM_1.th", "GEN_1.th", "GEN_2.th"}) write_file(f, "0. 1.\n100. 2.\n");
    // Stops the whole test, because the checks would otherwise look at half-filled tables.
    ASSERT_NO_THROW(talvex::read_bctides()) << c.text;
    EXPECT_FALSE(fio::is_open(31));
    EXPECT_FALSE(fio::is_open(32));
    c.check();
  }
}

// --- Malformed files ----------------------------------------------------------------

struct Malformed {
  const char* name;
  std::string text;
  // Only the start is compared, so text after the named part may change freely.
  const char* message;  // the message with runs of blanks made one; a prefix
};

TEST_F(BoundaryConditions, MalformedFileEndsTheRunWithItsMessage) {
  // The limits are tried just outside their range: nudging factors 1.0001 and -0.5 fail here,
  // while 0 and 1 are accepted among the valid files.
  const Malformed cases[] = {
      {"open-boundary count", std::string(kStart) + "0 0.\n0\n3\n",
       "Inconsistent # of open bnds 3 2"},
      {"node count", bctides(kPlain, kNone1, "3 0 0 0 0\n"),
       "Inconsistent # of nodes at open boundary 2 3 2"},
      {"tidal species", std::string(kStart) + "1 0.\nM2\n3 0.2 1e-4 1. 0.\n",
       "Illegal tidal species # 3"},
      {"elevation type", bctides(kPlain, "3 6 0 0 0\n", kNone2), "Invalid iettype"},
      {"flow type", bctides(kPlain, kNone1, "2 0 7 0 0\n"), "Invalid ifltype: 7"},
      {"relaxed velocities without elevation", bctides(kPlain, "3 0 -4 0 0\n0.5 0.5\n", kNone2),
       "vel. obc needs elev. to be specified: 1"},
      {"Flather with elevation", bctides(kPlain, kNone1, "2 1 -1 0 0\n"),
       "Flather obc requires iettype=0: 2"},
      {"stage-discharge with elevation", bctides(kPlain, kNone1, "2 2 -2 0 0\n0.\n1. 2. 3. 4.\n"),
       "Discharge obc requires iettype=0: 2"},
      {"tracer type", bctides(kPlain, "3 0 0 5 0\n", kNone2), "Wrong itrtype: 1 5"},
      {"nudging factor above 1", bctides(kPlain, kNone1, "2 0 0 0 3\n1.0001\n"),
       "Tr. obc nudging factor wrong: 1.0001"},
      {"nudging factor below 0", bctides(kPlain, "3 0 0 3 0\n-0.5\n", kNone2),
       "Tr. obc nudging factor wrong: -0.5"},
      {"file ends inside a block", bctides(kOneFreq, "3 3 0 0 0\nM2\n1. 0.\n", ""),
       "file \"bctides.in\", line"},
      {"tracer history missing", bctides(kPlain, kNone1, "2 0 0 1 0\n0.5\n"),
       "cannot open file \"TEM_1.th\""},
      {"geographic grid missing", std::string(kStart) + "1 0.\nM2\n2 0.2 1e-4 1. 0.\n",
       "cannot open file \"hgrid.ll\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    talvex::test::ScratchDir own("bctides_bad");
    setup_state();
    write_file("bctides.in", c.text);
    // The one case that wants "hgrid.ll" missing is recognised by its message, so that text must
    // be changed in both places. The std::string makes this a comparison of characters and not of
    // pointers.
    if (c.message != std::string("cannot open file \"hgrid.ll\"")) write_file("hgrid.ll", hgrid_ll());
    const std::string m = squeeze(abort_message([] { talvex::read_bctides(); }));
    // A search backwards from position 0 can match only at the start, so the result is 0 exactly
    // when m begins with the message.
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << m;
  }
}

TEST_F(BoundaryConditions, MissingFileIsNamed) {
  setup_state();
  // Goes through the outer call and not read_bctides, so the message must also come through from
  // there.
  const std::string m = abort_message([] { talvex::init_boundary_conditions(); });
  EXPECT_NE(m.find("\"bctides.in\""), std::string::npos) << m;
}

// --- Time histories ---------------------------------------------------------------------

TEST_F(BoundaryConditions, HistoriesHoldTheirFirstTwoRecordsAndStayOpenAfterThem) {
  // Boundary 1: elevation and discharge histories, temperature history;
  // boundary 2: per-node elevation, velocity profiles, 3-D salinity and
  // "GEN" (two tracers) histories.
  setup_state({2});
  // Assigned after setup_state, which sets 100; with that value the 60 s records below would be
  // refused as shorter than dt.
  dt = 60;  // the interval of the three-dimensional tracer histories
  write_file("bctides.in",
             bctides(kPlain, "3 1 1 1 0 0\n0.5\n", "2 4 4 0 4 4\n0.\n0.\n"));
  write_file("elev.th", "0. 1.5\n100. 2.5\n200. 3.5\n");
  write_file("flux.th", "0. -10.\n150. -20.\n300. -30.\n");
  write_file("TEM_1.th", "0.0000005 17.\n120. 18.\n");
  // A record holds nodes times levels times components: 2 for the elevations, 2 * 3 * 2 = 12 for
  // velocities and for the two "GEN" tracers, 2 * 3 = 6 for salinity.
  write_binary("elev2D.th", {record(0, 2, 1), record(100, 2, 11), record(200, 2, 21)});
  write_binary("uv3D.th", {record(0, 12, 0), record(100, 12, 100)});
  write_binary("SAL_3D.th", {record(0, 6, 0), record(60, 6, 10)});
  write_binary("GEN_3D.th", {record(0, 12, 0), record(60.00005f, 12, 50)});
  ASSERT_NO_THROW(talvex::init_boundary_conditions());

  // The last index is the kind of history: 1 elevation, 2 discharge, 5 tracers. The third is the
  // record, first or second.
  EXPECT_EQ(ath(1, 1, 1, 1), 1.5);
  EXPECT_EQ(ath(1, 1, 2, 1), 2.5);
  EXPECT_EQ(th_dt(1, 1), 100.0);
  EXPECT_EQ(th_time(1, 2, 1), 100.0);
  EXPECT_EQ(ath(1, 1, 2, 2), -20.0);
  EXPECT_EQ(th_dt(1, 2), 150.0);
  EXPECT_EQ(ath(1, 1, 1, 5), 17.0);
  EXPECT_EQ(ath(1, 1, 2, 5), 18.0);
  // The file starts at 5e-7, within the tolerance, yet the stored time is exactly 0.
  EXPECT_EQ(th_time(1, 1, 5), 0.0);
  EXPECT_EQ(th_time(1, 2, 5), 120.0);
  // Binary records: per node; per node and level u, v; per node and level
  // the module's tracers.
  EXPECT_EQ(ath2(1, 1, 2, 1, 1), 2.0f);
  EXPECT_EQ(ath2(1, 1, 1, 2, 1), 11.0f);
  EXPECT_EQ(th_time2(2, 1), 100.0);
  // The component runs fastest, then the level, then the node. This offset is 0 * 6 + 2 * 2 + 0 =
  // 4; the next line's is 1 * 6 + 0 + 1 = 7, plus the base 100 of record 2.
  EXPECT_EQ(ath2(1, 3, 1, 1, 2), 4.0f);    // node 1, level 3, u
  EXPECT_EQ(ath2(2, 1, 2, 2, 2), 107.0f);  // node 2, level 1, v
  EXPECT_EQ(ath2(2, 2, 1, 2, 5), 11.0f);   // salinity, node 1, level 2
  EXPECT_EQ(ath2(3, 1, 2, 1, 5), 6.0f);    // GEN tracer 1, node 2, level 1
  // Offset 1 * 6 + 2 * 2 + 1 = 11 in a record of base 50 gives 61. The first index is the tracer's
  // overall number, 4, not its number within "GEN".
  EXPECT_EQ(ath2(4, 3, 2, 2, 5), 61.0f);   // GEN tracer 2, node 2, level 3
  EXPECT_EQ(th_dt2(5), 60.0);
  // The file says 60.00005, but the time kept is the 60 of the salinity history.
  EXPECT_EQ(th_time2(2, 5), 60.0);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(irec_th(k), 2);

  // The text histories go on with their third record; the binary ones
  // stay open for reads by record number.
  double t = 0, v = 0;
  // The start read exactly two records, so the next list read on this unit must give the third,
  // "200. 3.5".
  fio::read_list(50, t, v);
  EXPECT_EQ(t, 200.0);
  EXPECT_EQ(v, 3.5);
  fio::read_list(51, t, v);
  EXPECT_EQ(v, -30.0);
  for (int u : {54, 58, 70, 71}) EXPECT_TRUE(fio::is_open(u)) << u;
  EXPECT_EQ(fio::unit_file(71), "GEN_3D.th");
}

struct StartCase {
  const char* name;
  // Boundary 1 has 3 nodes, so its binary records hold 3 elevations, 18 velocities or 9 tracer
  // values.
  const char* b1;  // boundary 1 line and blocks; boundary 2 has nothing
  std::function<void()> files;
  const char* message;  // empty: the start is accepted
};

TEST_F(BoundaryConditions, HistoryStartChecks) {
  // Makes the file-writing step for one text. The inner lambda copies the pointer, which stays
  // valid because string literals last for the whole program.
  auto elev = [](const char* text) { return [text] { write_file("elev.th", text); }; };
  const StartCase cases[] = {
      {"first time 5e-7", "3 1 0 0 0\n", elev("0.0000005 1.\n100. 2.\n"), ""},
      {"first time 1e-5", "3 1 0 0 0\n", elev("0.00001 1.\n100. 2.\n"),
       "TALVEX_INIT: elev.th start time wrong"},
      {"interval equal to dt", "3 1 0 0 0\n", elev("0. 1.\n100. 2.\n"), ""},
      {"interval below dt", "3 1 0 0 0\n", elev("0. 1.\n99.99 2.\n"),
       "TALVEX_INIT: elev.th start time wrong"},
      {"discharge history", "3 0 1 0 0\n", [] { write_file("flux.th", "1. 5.\n200. 6.\n"); },
       "TALVEX_INIT: flux.th start time wrong"},
      {"tracer history", "3 0 0 0 1\n0.5\n", [] { write_file("SAL_1.th", "0. 5.\n50. 6.\n"); },
       "TALVEX_INIT: type I start time wrong"},
      {"per-node elevation", "3 4 0 0 0\n",
       [] { write_binary("elev2D.th", {record(0, 3, 0), record(10, 3, 0)}); },
       "TALVEX_INIT: elev2D.th start wrong"},
      {"velocity profiles", "3 4 4 0 0\n",
       [] {
         // This file is valid, so that the start time of -1 in "uv3D.th" is the only thing left to
         // refuse.
         write_binary("elev2D.th", {record(0, 3, 0), record(100, 3, 0)});
         write_binary("uv3D.th", {record(-1, 18, 0), record(100, 18, 0)});
       },
       "TALVEX_INIT: uv3D.th start wrong"},
      {"three-dimensional tracers", "3 0 0 4 0\n0.\n",
       [] { write_binary("TEM_3D.th", {record(0, 9, 0), record(50, 9, 0)}); },
       "TALVEX_INIT: tr3D.th start wrong"},
      {"a history of one record", "3 1 0 0 0\n", elev("0. 1.\n"), "file \"elev.th\""},
      {"a binary history of one record", "3 4 0 0 0\n",
       [] { write_binary("elev2D.th", {record(0, 3, 0)}); }, "TALVEX_INIT: elev2D.th"},
      {"a history file missing", "3 0 1 0 0\n", [] {}, "cannot open file \"flux.th\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    talvex::test::ScratchDir own("bctides_start");
    setup_state();
    write_file("bctides.in", bctides(kPlain, c.b1, kNone2));
    c.files();
    // An empty message marks a start that must be accepted, such as an interval equal to dt; 99.99
    // against 100 is already refused.
    if (*c.message == '\0') {
      EXPECT_NO_THROW(talvex::init_boundary_conditions());
    } else {
      const std::string m = squeeze(abort_message([] { talvex::init_boundary_conditions(); }));
      EXPECT_EQ(m.rfind(c.message, 0), 0u) << m;
    }
  }
}

TEST_F(BoundaryConditions, ThreeDimensionalTracerHistoriesShareTheirInterval) {
  // Salinity and "GEN" (one tracer) on boundary 2; the second interval
  // within 1e-4 of the first is accepted.
  for (float t2 : {60.00005f, 60.001f}) {
    SCOPED_TRACE(t2);
    talvex::test::ScratchDir own("bctides_tr3d");
    setup_state({1});
    dt = 60;
    write_file("bctides.in", bctides(kPlain, "3 0 0 0 0 0\n", "2 0 0 0 4 4\n0.\n0.\n"));
    write_binary("SAL_3D.th", {record(0, 6, 0), record(60, 6, 0)});
    write_binary("GEN_3D.th", {record(0, 6, 0), record(t2, 6, 0)});
    if (t2 < 60.0001f) {
      EXPECT_NO_THROW(talvex::init_boundary_conditions());
      // The interval of the first history, salinity, is kept and not replaced by the slightly
      // different second one.
      EXPECT_EQ(th_dt2(5), 60.0);
    } else {
      const std::string m = squeeze(abort_message([] { talvex::init_boundary_conditions(); }));
      EXPECT_EQ(m.rfind("INIT: tracer models must share dt for tr3D.th: 3 60", 0), 0u) << m;
    }
  }
}

TEST_F(BoundaryConditions, TooFewBoundaryNodesForTheBinaryRecords) {
  setup_state();
  // Set after setup_state, so that the grid's own count does not replace it.
  neta_global = 2;  // fewer than the 3 nodes of the per-node elevation boundary
  write_file("bctides.in", bctides(kPlain, "3 4 0 0 0\n", "2 0 4 0 0\n"));
  const std::string m = squeeze(abort_message([] { talvex::init_boundary_conditions(); }));
  // Compared in full: 3 elevation nodes, 2 velocity nodes and ten zeros. No binary history was
  // written, so the size check has to come before the files are opened, or a different message
  // would appear.
  EXPECT_EQ(m, "MAIN: Dimension overflow for ath2: 3 2 0 0 0 0 0 0 0 0 0 0");
}

}  // namespace
