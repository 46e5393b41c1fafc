//===-- tests/Hydro/HydraulicStructuresTest.cpp - structure records and flows -*- C++ -*-===//
/// \file
/// \brief "hydraulics.in" read into the structure records, the inputs it
/// refuses and their messages, the discharge of every structure type
/// against hand values (forward, reversed, zero head), and the series that
/// reset and open or close a structure during the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/hydraulic_structures.h"
#include "support/test_util.h"

namespace {

namespace hs = hydraulic_structures;
using talvex::test::abort_message;
using talvex::test::ScratchDir;
using talvex::test::write_file;
using ::testing::HasSubstr;

// Three structures given out of order, with comments behind the values:
// a weir with culvert, a transfer with a series, and a relative-height gate
// whose name is longer than 32 characters.
const char* kThree =
    "3 ! structures\n"
    "0.25 ! block_nudge\n"
    "2 dam_gate\n"
    "2 11 12 ! npair up down\n"
    "1 2\n"
    "3 4\n"
    "weir_culvert\n"
    "2\n"
    "1.5 10. ! elev width\n"
    "0.75 0.5 0.9\n"
    "3 ! culvert units\n"
    "-0.5 0.6\n"
    "0.8 0.25 0.1\n"
    "0 ! no series\n"
    "1 pump\n"
    "3 21 22\n"
    "5 6\n"
    "7 8\n"
    "9 10\n"
    "transfer\n"
    "1\n"
    "12.5\n"
    "1 ! series\n"
    "3 a_very_long_gate_name_of_forty_characters\n"
    "2 31 32\n"
    "13 14\n"
    "15 16\n"
    "radial_relheight\n"
    "4\n"
    "0. 2. 1.\n"
    "0.6 0.2\n"
    "0.5 0.7\n"
    "0\n";

// The blocks stand in the file in the order 2, 1, 3, so the checks by index show that the number
// heading a block, not its place in the file, picks the record. The text behind "!" must not
// disturb the values read before it.
TEST(HydraulicStructures, FileIsReadIntoRecordsByTheirIndex) {
  ScratchDir dir("hs_read");
  write_file("hydraulics.in", kThree);
  talvex::load_structures("hydraulics.in");
  EXPECT_TRUE(talvex::fio::is_open(31));  // set-up closes it
  ASSERT_EQ(hs::nhtblocks, 3);
  EXPECT_EQ(hs::block_nudge, 0.25);

  const hs::hydraulic_structure& w = hs::structures(2);
  // Names are held at a fixed 32 characters: the 8 of "dam_gate" are followed by 24 blanks, so a
  // comparison with the bare name would fail.
  EXPECT_EQ(w.name, std::string("dam_gate") + std::string(24, ' '));
  EXPECT_EQ(w.struct_type, hs::kWeirCulvert);
  EXPECT_EQ(w.npair, 2);
  EXPECT_EQ(w.upnode, 11);
  EXPECT_EQ(w.downnode, 12);
  // The first subscript is the place within a pair line and the second is the pair. The lines "1
  // 2" and "3 4" therefore give (1,1)=1, (2,1)=2, (1,2)=3 and (2,2)=4.
  EXPECT_EQ(w.node_pairs(1, 1), 1);
  EXPECT_EQ(w.node_pairs(2, 1), 2);
  EXPECT_EQ(w.node_pairs(1, 2), 3);
  EXPECT_EQ(w.node_pairs(2, 2), 4);
  EXPECT_EQ(w.nduplicate, 2);
  EXPECT_EQ(w.elev, 1.5);
  EXPECT_EQ(w.width, 10.);
  // The geometry line of this type holds elevation and width alone, so the height keeps the huge
  // value that marks a field not given.
  EXPECT_EQ(w.height, hs::kHuge);
  EXPECT_EQ(w.coef, 0.75);
  EXPECT_EQ(w.fwd_fraction, 0.5);
  EXPECT_EQ(w.rev_fraction, 0.9);
  // With no series the unit is -1 and the structure is open from the start. Compare the transfer
  // below, where the announced series gives 0 and a closed structure.
  EXPECT_EQ(w.ts_unit, -1);
  EXPECT_EQ(w.enabled, 1);
  // Reading the file does not decide whether this process holds the structure. Tests that need it
  // held must set the mark themselves.
  EXPECT_EQ(w.has_local_nodes, 0);
  // This has to be a fatal check, because the lines after it dereference the pointer.
  ASSERT_TRUE(w.culvert);
  EXPECT_EQ(w.culvert->nduplicate, 3);
  EXPECT_EQ(w.culvert->elev, -0.5);
  EXPECT_EQ(w.culvert->width, 0.6);
  EXPECT_EQ(w.culvert->height, hs::kHuge);
  EXPECT_EQ(w.culvert->coef, 0.8);
  EXPECT_EQ(w.culvert->fwd_fraction, 0.25);
  EXPECT_EQ(w.culvert->rev_fraction, 0.1);

  const hs::hydraulic_structure& t = hs::structures(1);
  EXPECT_EQ(t.struct_type, hs::kTransfer);
  EXPECT_EQ(t.npair, 3);
  EXPECT_EQ(t.node_pairs(2, 3), 10);
  // The only value line of a transfer is its discharge, so fields such as the elevation stay at
  // the huge value and no culvert record is made.
  EXPECT_EQ(t.flow, 12.5);
  EXPECT_EQ(t.ts_unit, 0);   // series announced
  EXPECT_EQ(t.enabled, 0);   // closed until its first record
  EXPECT_EQ(t.elev, hs::kHuge);
  EXPECT_FALSE(t.culvert);

  const hs::hydraulic_structure& g = hs::structures(3);
  EXPECT_EQ(g.name, "a_very_long_gate_name_of_forty_c");  // cut to 32
  EXPECT_EQ(g.struct_type, hs::kRadialRelheight);
  EXPECT_EQ(g.nduplicate, 4);
  EXPECT_EQ(g.height, 1.);
  // This type has two coefficients on one line, "0.6 0.2", and its two fractions on the next,
  // unlike the single three-value line of the weir.
  EXPECT_EQ(g.coef, 0.6);
  EXPECT_EQ(g.coef2, 0.2);
  EXPECT_EQ(g.fwd_fraction, 0.5);
  EXPECT_EQ(g.rev_fraction, 0.7);

  talvex::finalize_hydraulic_structures();
  EXPECT_FALSE(hs::structures.allocated());
}

// The nudge must be at least 0 and below 1: 0 passes here, while 1 must be refused although no
// structure would use it.
TEST(HydraulicStructures, NoStructuresStillChecksTheNudge) {
  ScratchDir dir("hs_none");
  write_file("hydraulics.in", "0\n0.\n");
  talvex::load_structures("hydraulics.in");
  EXPECT_EQ(hs::nhtblocks, 0);
  EXPECT_FALSE(hs::structures.allocated());
  talvex::finalize_hydraulic_structures();  // nothing to release
  // The loader leaves unit 31 open, so it is closed before the file is rewritten and loaded again
  // through the same unit.
  talvex::fio::close(31);
  write_file("hydraulics.in", "0\n1.\n");
  EXPECT_THAT(abort_message([] { talvex::load_structures("hydraulics.in"); }),
              HasSubstr("MAIN: wrong block_nudge"));
}

// One weir block whose lines can be replaced one at a time.
std::string weir_file(const std::string& head, const std::string& npair_line,
                      const std::string& keyword, const std::string& coef_line) {
  return head + "1 w\n" + npair_line + "\n1 2\n3 4\n" + keyword + "\n1\n0. 5.\n" + coef_line +
         "\n0\n";
}

TEST(HydraulicStructures, MalformedInputsEndTheRunNamingFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> parts;
  };
  const std::string ok_head = "1\n0.5\n";
  const Case cases[] = {
      {"nudge of 1", weir_file("1\n1.\n", "2 5 6", "weir", "1 1 1"),
       {"MAIN: wrong block_nudge", "hydraulics.in", "line 2"}},
      {"negative nudge", weir_file("1\n-0.1\n", "2 5 6", "weir", "1 1 1"),
       {"MAIN: wrong block_nudge"}},
      {"one pair", weir_file(ok_head, "1 5 6", "weir", "1 1 1"),
       {"load_structures: Too few pairs of nodes in hydraulic structure/transfer", "line 4"}},
      {"unknown keyword", weir_file(ok_head, "2 5 6", "weirs", "1 1 1"),
       {"Structure type code not recognized for hydraulic structure ", "w ", "line 7"}},
      {"text for a number", weir_file(ok_head, "2 5 6", "weir", "1 x 1"),
       {"hydraulics.in", "line 10"}},
      {"file ends early", "1\n0.5\n1 w\n2 5 6\n1 2\n", {"hydraulics.in", "end of file"}},
      {"index out of range", "1\n0.5\n2 w\n2 5 6\n1 2\n3 4\nweir\n1\n0 5\n1 1 1\n0\n",
       {"structure index out of range", "2", "line 3"}},
      {"index twice",
       "2\n0.5\n1 a\n2 5 6\n1 2\n3 4\ntransfer\n1\n1.\n0\n1 b\n2 5 6\n1 2\n3 4\ntransfer\n1\n1.\n0\n",
       {"structure index given twice", "line 11"}},
      // Values that no discharge formula can use, with the line where the
      // structure's values end.
      {"no unit", "1\n0.5\n1 w\n2 5 6\n1 2\n3 4\nweir\n0\n0. 5.\n1 1 1\n0\n",
       {"nduplicate must be at least 1 of hydraulic structure w", "line 8"}},
      {"relative-height coefficient", "1\n0.5\n1 g\n2 5 6\n1 2\n3 4\nradial_relheight\n1\n"
                                      "0. 2. 1.\n0.6 -0.2\n0.5 0.7\n0\n",
       {"negative coefficient of hydraulic structure g", "line 11", "0.6 -0.2"}},
      {"negative height", "1\n0.5\n1 g\n2 5 6\n1 2\n3 4\norifice\n1\n0. 2. -1.\n0.6 0.5 0.7\n0\n",
       {"negative height of hydraulic structure g", "line 10"}},
      {"culvert fraction",
       "1\n0.5\n1 wc\n2 5 6\n1 2\n3 4\nweir_culvert\n1\n0. 2.\n0.6 1. 1.\n2\n-1. 0.5\n"
       "0.8 1. 1.1\n0\n",
       {"flow fractions must be within 0..1 of hydraulic structure wc (culvert)", "line 13"}},
      {"culvert units",
       "1\n0.5\n1 wc\n2 5 6\n1 2\n3 4\nweir_culvert\n1\n0. 2.\n0.6 1. 1.\n0\n-1. 0.5\n"
       "0.8 1. 1.\n0\n",
       {"nduplicate must be at least 1 of hydraulic structure wc (culvert)", "line 13"}},
      {"NaN width", "1\n0.5\n1 w\n2 5 6\n1 2\n3 4\nweir\n1\n0. nan\n1 1 1\n0\n",
       {"READ: value not finite in \"hydraulics.in\", line 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("hs_bad");
    write_file("hydraulics.in", c.text);
    const std::string m = abort_message([] { talvex::load_structures("hydraulics.in"); });
    // Each part is searched for separately, so the wording between the parts is free to change
    // without breaking the test.
    for (const std::string& p : c.parts) EXPECT_THAT(m, HasSubstr(p));
  }
  // The new directory has no input file, and the message must still name the one that was sought.
  ScratchDir dir("hs_missing");
  EXPECT_THAT(abort_message([] { talvex::load_structures("hydraulics.in"); }),
              HasSubstr("hydraulics.in"));
}

// ---------------------------------------------------------------------------
// Flow formulas
// ---------------------------------------------------------------------------

struct FlowCase {
  // The cases fill these fields by position, so a change in their order here must be carried
  // through every row of the table.
  const char* what;
  int type;
  double elev, width, height, coef, coef2, fwd, rev;
  int n;
  // Levels on the upstream and downstream side, then the expected discharge, which is negative
  // when water runs from the downstream side to the upstream side.
  double zu, zd, q;
};

// Writes over the fields that a case describes, so one record can serve case after case. It does
// not touch the culvert, which a weir with culvert needs to be given separately.
void set_record(hs::hydraulic_structure& s, const FlowCase& c) {
  s.struct_type = c.type;
  s.elev = c.elev;
  s.width = c.width;
  s.height = c.height;
  s.coef = c.coef;
  s.coef2 = c.coef2;
  s.fwd_fraction = c.fwd;
  s.rev_fraction = c.rev;
  s.nduplicate = c.n;
  // The same discharge is stored for every type. Only the transfer may return it, so a 5 from
  // another type would show that its formula was bypassed.
  s.flow = 5;
}

// Forward orifice: the opening is the smaller of height 4 and depth 2+1=3, so q = 0.5 x 2 x 0.75 x
// 10 x 3 x S x sqrt(2-1) = 99.65. Reversed, the fraction is 1 instead of 0.5, which doubles the
// size and turns the sign. For a free weir with head 2-1.5=0.5, q = 0.5 x 0.75 x 10 x 0.5 x S x
// sqrt(0.5) = 5.87.
TEST(HydraulicStructures, FlowOfEveryTypeAgainstHandValues) {
  // Stands in the table for a height or second coefficient that the type does not use.
  const double H = hs::kHuge;
  // Hand values: S = 4.428690551, fractions and units as listed.
  const FlowCase cases[] = {
      {"transfer ignores levels", hs::kTransfer, 0, 0, H, 0.75, H, 0, 0, 1, 1, 2, 5.0},
      {"orifice forward", hs::kOrifice, -1, 10, 4, 0.75, H, 0.5, 1, 2, 2, 1, 99.6455373975},
      {"orifice reversed", hs::kOrifice, -1, 10, 4, 0.75, H, 0.5, 1, 2, 1, 2, -199.291074795},
      {"orifice zero head", hs::kOrifice, -1, 10, 4, 0.75, H, 0.5, 1, 2, 1, 1, 0},
      {"weir free", hs::kWeir, 1.5, 10, H, 0.75, H, 0.5, 1, 1, 2, 1, 5.871669600729164},
      {"weir submerged", hs::kWeir, 0, 10, H, 0.75, H, 0.5, 1, 1, 2, 1, 39.71062035797488},
      {"weir zero head", hs::kWeir, 0, 10, H, 0.75, H, 0.5, 1, 1, 1, 1, 0},
      {"weir dry crest", hs::kWeir, 3, 10, H, 0.75, H, 0.5, 1, 1, 2, 1, 0},
      {"weir no reverse flow", hs::kWeir, 0, 10, H, 0.75, H, 0.5, 0, 1, 1, 2, 0},
      {"culvert full barrel", hs::kCulvert, 0, 0.5, H, 0.75, H, 0.5, 1, 1, 2, 1.5,
       0.9223197040978629},
      {"culvert half barrel", hs::kCulvert, 0, 1, H, 0.75, H, 0.5, 1, 1, 1, 0.5,
       1.8446394081957258},
      {"radial free", hs::kRadial, 0, 2, 1, 0.75, H, 0.5, 1, 1, 3, 1, 5.753037783999154},
      {"radial transition", hs::kRadial, 0, 2, 1, 0.75, H, 0.5, 1, 1, 3, 2.2, 4.058264680931422},
      {"radial submerged", hs::kRadial, 0, 2, 1, 0.75, H, 0.5, 1, 1, 3, 2.7, 1.8192702862445125},
      {"radial zero head", hs::kRadial, 0, 2, 1, 0.75, H, 0.5, 1, 1, 2, 2, 0},
      {"relative height forward", hs::kRadialRelheight, 0, 2, 1, 0.6, 0.2, 0.5, 1, 1, 2, 1,
       3.1000833856999996},
      {"relative height reversed", hs::kRadialRelheight, 0, 2, 1, -0.6, -0.2, 0.5, 1, 1, 1, 2,
       -6.200166771399999},
  };
  talvex::init_hydraulic_structures(1);
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    set_record(hs::structures(1), c);
    // Starts from a value that no case expects, so a routine that returned without setting the
    // discharge would fail even where the answer is 0.
    double q = -1;
    talvex::calc_struc_flow(1, c.zu, c.zd, q);
    // The tolerance grows with the expected value: 1e-12 for a zero discharge, about 2e-10 for the
    // 199.29 of the reversed orifice.
    EXPECT_NEAR(q, c.q, 1e-12 * (1 + std::fabs(c.q)));
  }
}

// The radial formula changes with the ratio of downstream to upstream depth. With depth 3, the
// free form uses sqrt(3) and the submerged form sqrt(3-zd). Between ratios 2/3 and 0.8 a factor on
// the submerged root falls linearly from sqrt(3) to 1. At 2/3, zd is 2 and both neighbours give
// sqrt(3); at 0.8 the factor has reached 1.
TEST(HydraulicStructures, RadialGateIsContinuousAtItsThresholds) {
  talvex::init_hydraulic_structures(1);
  set_record(hs::structures(1),
             {"", hs::kRadial, 0, 2, 1, 0.75, hs::kHuge, 1, 1, 1, 0, 0, 0});
  // The crest is at 0 and the upstream level is 3, so a downstream level of 3s gives exactly the
  // ratio s. The two calls fall just on either side of it.
  for (double s : {2.0 / 3.0, 0.8}) {
    double below = 0, above = 0;
    talvex::calc_struc_flow(1, 3, 3 * s - 1e-9, below);
    talvex::calc_struc_flow(1, 3, 3 * s + 1e-9, above);
    EXPECT_NEAR(below, above, 1e-6) << s;
  }
}

TEST(HydraulicStructures, WeirWithCulvert) {
  talvex::init_hydraulic_structures(1);
  hs::hydraulic_structure& s = hs::structures(1);
  // The crest at 5 lies above both levels used below, which keeps the weir's share at 0 until the
  // elevation is lowered.
  set_record(s, {"", hs::kWeirCulvert, 5, 10, hs::kHuge, 0.75, hs::kHuge, 0.5, 1, 1, 0, 0, 0});
  s.culvert = std::make_unique<hs::hydraulic_structure>();
  s.culvert->nduplicate = 3;
  s.culvert->elev = 0;
  // The flow formula takes this width as the radius of the barrel. At depth 2 the barrel is full
  // with area pi x 0.25 = 0.785, so q = 0.25 x 3 x 0.8 x 0.785 x S x sqrt(2-1) = 2.087.
  s.culvert->width = 0.5;
  s.culvert->coef = 0.8;
  s.culvert->fwd_fraction = 0.25;
  double q = 0;
  talvex::calc_struc_flow(1, 2, 1, q);  // water below the crest: culvert alone
  EXPECT_NEAR(q, 2.08697125500662, 1e-12);
  // The weir now has the head 0.5 of the "weir free" case and adds its 5.872 to the 2.087 of the
  // culvert, which gives 7.959.
  s.elev = 1.5;
  talvex::calc_struc_flow(1, 2, 1, q);  // both
  EXPECT_NEAR(q, 7.9586408557357835, 1e-12);
}

TEST(HydraulicStructures, UnknownTypeCodeInTheFlowRoutine) {
  talvex::init_hydraulic_structures(1);
  hs::structures(1).struct_type = 8;
  // The name is set by hand at its full width of 32, 4 letters and 28 blanks, since no file was
  // loaded to fill it.
  hs::structures(1).name = std::string("gate") + std::string(28, ' ');
  double q = 0;
  const std::string m = abort_message([&] { talvex::calc_struc_flow(1, 1, 0, q); });
  EXPECT_THAT(m, HasSubstr("Structure type code not recognized for hydraulic structure #"));
  EXPECT_THAT(m, HasSubstr("gate"));
}

// ---------------------------------------------------------------------------
// Series
// ---------------------------------------------------------------------------

// One orifice with a series file "gate.th", held on this process.
void orifice_with_series(const std::string& series) {
  // The final 1 announces the series, and the structure's name gives the name of its file,
  // "gate.th". The unit count here is 1, so tests can tell a count taken from the series from the
  // one in this file.
  write_file("hydraulics.in",
             "1\n0.\n1 gate\n2 5 6\n1 2\n3 4\norifice\n1\n0. 1. 1.\n0.6 1. 1.\n1\n");
  write_file("gate.th", series);
  talvex::load_structures("hydraulics.in");
  talvex::fio::close(31);
  // Loading leaves the mark at 0, and without it the series would be neither opened nor read.
  hs::structures(1).has_local_nodes = 1;
}

TEST(HydraulicStructures, SeriesIsAStepFunctionInTime) {
  ScratchDir dir("hs_series");
  // time flag n fwd rev elev width height; a blank line and two records
  // at 200 s (the last one holds).
  orifice_with_series(
      "0. 1 1 1. 1. 0.5 2. 3.\n"
      "\n"
      "100. 0 2 0.5 0.4 0.7 4. 5.\n"
      "200. 1 3 0.1 0.2 0.9 6. 7.\n"
      "200. 1 4 0.1 0.2 1.1 8. 9.\n");
  const hs::hydraulic_structure& s = hs::structures(1);
  EXPECT_EQ(s.enabled, 0);
  talvex::init_struct_time_series(0);
  EXPECT_EQ(s.ts_unit, 3001);
  // The time of the first record is waiting here; read_struct_ts moves on to the following one
  // during the first step.
  EXPECT_EQ(s.next_time, 0);

  struct Want {
    double time;
    int enabled, n;
    double elev, next;
  };
  // A record takes effect at its own time, so 100 already gives the second one, and its flag 0
  // closes the structure while its other values are still stored. At 200 reading goes on past both
  // records of that time and keeps n=4. After the last record the next time is huge, so 10000
  // changes nothing.
  const Want steps[] = {{50, 1, 1, 0.5, 100},       {100, 0, 2, 0.7, 200},
                        {150, 0, 2, 0.7, 200},      {200, 1, 4, 1.1, hs::kHuge},
                        {10000, 1, 4, 1.1, hs::kHuge}};
  // The steps act on one record and one open file, so their times must not decrease.
  for (const Want& w : steps) {
    SCOPED_TRACE(w.time);
    talvex::read_struct_ts(w.time);
    EXPECT_EQ(s.enabled, w.enabled);
    EXPECT_EQ(s.nduplicate, w.n);
    EXPECT_EQ(s.elev, w.elev);
    EXPECT_EQ(s.next_time, w.next);
  }
  EXPECT_EQ(s.width, 8.);
  EXPECT_EQ(s.height, 9.);
  EXPECT_EQ(s.coef, 0.6);  // only the file gives the coefficients
}

// With a start at 0 the record of 50 s already applies at 10 s, and 50 remains the next time. A
// start at 150 must pass over the record of 50 s and use that of 100 s, n=3, with 200 next. A
// start at 500 holds the last record, n=4.
TEST(HydraulicStructures, SeriesStartsFromTheRecordInForce) {
  struct Case {
    const char* what;
    double t0, first_step;
    int n;
    double next;
  };
  // A series whose first record lies after the start, and a continued run
  // that starts between records or after the last one.
  const Case cases[] = {{"first record later", 0, 10, 2, 50},
                        {"continued between records", 150, 160, 3, 200},
                        {"continued after the end", 500, 510, 4, hs::kHuge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("hs_start");
    orifice_with_series(
        "50. 1 2 1. 1. 0.5 2. 3.\n"
        "100. 1 3 1. 1. 0.5 2. 3.\n"
        "200. 1 4 1. 1. 0.5 2. 3.\n");
    talvex::init_struct_time_series(c.t0);
    talvex::read_struct_ts(c.first_step);
    EXPECT_EQ(hs::structures(1).nduplicate, c.n);
    EXPECT_EQ(hs::structures(1).enabled, 1);
    EXPECT_EQ(hs::structures(1).next_time, c.next);
  }
}

TEST(HydraulicStructures, SeriesOnlyWhereTheStructureIsHeld) {
  ScratchDir dir("hs_not_held");
  orifice_with_series("0. 1 1 1. 1. 0.5 2. 3.\n");
  // Undoes the mark set by the helper. The series file is present and well formed, so only the
  // missing hold on the structure can keep it unopened.
  hs::structures(1).has_local_nodes = 0;
  talvex_glbl::ipgl.deallocate();  // no upstream reference node here either
  talvex::init_struct_time_series(0);
  talvex::read_struct_ts(10);
  // The unit remains at 0, announced but not opened, and the structure stays closed as it was
  // after loading.
  EXPECT_EQ(hs::structures(1).ts_unit, 0);
  EXPECT_FALSE(talvex::fio::is_open(3001));
  EXPECT_EQ(hs::structures(1).enabled, 0);
}

TEST(HydraulicStructures, MalformedSeriesEndsTheRunNamingFileAndLine) {
  struct Case {
    const char* what;
    std::string series;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"bad time", "0. 1 1 1. 1. 0.5 2. 3.\nsoon 1 1 1. 1. 0.5 2. 3.\n",
       {"gate.th", "line 2"}},
      {"short record", "0. 1 1 1. 1.\n", {"gate.th", "end of file"}},
      {"bad value", "0. 1 x 1. 1. 0.5 2. 3.\n", {"gate.th", "line 1"}},
      {"empty file", "", {"gate.th"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("hs_bad_series");
    orifice_with_series(c.series);
    const std::string m = abort_message([] {
      talvex::init_struct_time_series(0);
      talvex::read_struct_ts(10);
    });
    for (const std::string& p : c.parts) EXPECT_THAT(m, HasSubstr(p));
  }
  ScratchDir dir("hs_no_series");
  orifice_with_series("");
  // The helper has just written the file, so it is removed before set-up tries to open it. This
  // differs from the empty file above, which opens but holds no record.
  std::remove("gate.th");
  EXPECT_THAT(abort_message([] { talvex::init_struct_time_series(0); }), HasSubstr("gate.th"));
}

}  // namespace
