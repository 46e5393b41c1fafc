//===-- tests/Hydro/SourcesSinksTest.cpp - point sources and sinks -*- C++ -*-===//
/// \file
/// \brief "source_sink.in" and the start of "vsource.th", "msource.th" and
/// "vsink.th": what is held, which files stay open and where, the start
/// checks, and the messages of malformed inputs.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/sources_stations.h"
#include "Core/talvex_glbl.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

using namespace talvex_glbl;
using talvex::test::abort_message;
using talvex::test::ScratchDir;
using talvex::test::write_file;
using ::testing::HasSubstr;

namespace {

// A grid of 10 elements, two tracers, steps of 60 s.
void set_run(int ntr = 2) {
  if_source = 1;
  ne_global = 10;
  ntracers = ntr;
  dt = 60;
}

// Two sources (elements 4 and 9), one sink (element 7), with a separator
// line that is not a number; each history has a third record.
void write_two_sources_one_sink() {
  write_file("source_sink.in", "2 ! sources\n4\n9\nthis line is 'skipped', whatever it holds\n1\n7\n");
  write_file("vsource.th", "0. 1.5 2.5\n120. 3.5 4.5\n240. 5.5 6.5\n");
  // time, tracer 1 at sources 1 and 2, then tracer 2 at sources 1 and 2
  write_file("msource.th", "0 10 11\n 20 21\n120 12 13 22 23\n240 0 0 0 0\n");
  write_file("vsink.th", "0 -1\n60 -2\n120 -3\n");
}

TEST(SourcesSinks, ListsRecordsAndOpenHistories) {
  ScratchDir dir("srcsnk_main");
  set_run();
  write_two_sources_one_sink();
  talvex::init_sources_sinks();

  EXPECT_EQ(nsources, 2);
  EXPECT_EQ(nsinks, 1);
  EXPECT_EQ(ieg_source.size(), 2u);
  EXPECT_EQ(ieg_source(1), 4);
  EXPECT_EQ(ieg_source(2), 9);
  EXPECT_EQ(ieg_sink(1), 7);
  ASSERT_EQ(ath3.size(1), 2);
  ASSERT_EQ(ath3.size(2), 2);
  // Volumes: records 1 and 2 of each source and of the sink.
  EXPECT_EQ(ath3(1, 1, 1, 1), 1.5);
  EXPECT_EQ(ath3(2, 1, 1, 1), 2.5);
  EXPECT_EQ(ath3(1, 1, 2, 1), 3.5);
  EXPECT_EQ(ath3(2, 1, 2, 1), 4.5);
  EXPECT_EQ(ath3(1, 1, 1, 2), -1);
  EXPECT_EQ(ath3(1, 1, 2, 2), -2);
  // Tracer values: all sources of tracer 1 first, then tracer 2.
  for (int r = 1; r <= 2; ++r)
    for (int m = 1; m <= 2; ++m)
      for (int s = 1; s <= 2; ++s)
        EXPECT_EQ(ath3(s, m, r, 3), 10 * m + s - 1 + 2 * (r - 1)) << s << m << r;
  // Intervals and held times.
  EXPECT_EQ(th_dt3(1), 120);
  EXPECT_EQ(th_dt3(2), 60);
  EXPECT_EQ(th_dt3(3), 120);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(th_time3(1, k), 0);
    EXPECT_EQ(th_time3(2, k), th_dt3(k));
  }
  // The list is closed; each history stays open after its second record.
  EXPECT_FALSE(talvex::fio::is_open(31));
  double t = 0, a = 0, b = 0;
  talvex::fio::read_list(63, t, a, b);
  EXPECT_EQ(t, 240);
  EXPECT_EQ(a, 5.5);
  talvex::fio::read_list(64, t, a);
  EXPECT_EQ(t, 120);
  EXPECT_EQ(a, -3);
  talvex::fio::read_list(65, t);
  EXPECT_EQ(t, 240);
}

TEST(SourcesSinks, SinksOnlyAndSwitchedOff) {
  ScratchDir dir("srcsnk_sinks");
  set_run(3);
  write_file("source_sink.in", "0\n\n3\n1\n2\n10\n");
  write_file("vsink.th", "0 1 2 3\n60 4 5 6\n");
  talvex::init_sources_sinks();
  EXPECT_EQ(nsources, 0);
  EXPECT_EQ(nsinks, 3);
  EXPECT_EQ(ieg_source.size(), 1u);
  EXPECT_EQ(ath3.size(1), 3);
  EXPECT_EQ(ath3.size(2), 3);
  EXPECT_EQ(ieg_sink(3), 10);  // the last element of the grid is accepted
  EXPECT_EQ(ath3(3, 1, 2, 2), 6);
  EXPECT_FALSE(talvex::fio::is_open(63));
  EXPECT_FALSE(talvex::fio::is_open(65));
  EXPECT_TRUE(talvex::fio::is_open(64));

  // Switched off: nothing is read, so missing files do not matter.
  talvex::fio::reset_units();
  std::remove("source_sink.in");
  if_source = 0;
  nsources = nsinks = -7;
  talvex::init_sources_sinks();
  EXPECT_EQ(nsources, -7);
}

TEST(SourcesSinks, StartOfEachHistory) {
  struct Case {
    const char* file;
    const char* text;
    const char* message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"vsource.th", "0.0000005 1 1\n60 1 1\n", ""},
      {"vsource.th", "0.00001 1 1\n60 1 1\n", "TALVEX_INIT: vsource.th start time wrong"},
      {"vsource.th", "-0.00001 1 1\n60 1 1\n", "TALVEX_INIT: vsource.th start time wrong"},
      {"vsource.th", "0 1 1\n59.999 1 1\n", "TALVEX_INIT: vsource.th start time wrong"},
      {"msource.th", "0 1 1 1 1\n30 1 1 1 1\n", "TALVEX_INIT: msource.th start time wrong"},
      {"msource.th", "1e-5 1 1 1 1\n60 1 1 1 1\n", "TALVEX_INIT: msource.th start time wrong"},
      {"vsink.th", "60 -1\n120 -1\n", "TALVEX_INIT: vsink.th start time wrong"},
      {"vsink.th", "0 -1\n60 -1\n", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir("srcsnk_start");
    set_run();
    write_file("source_sink.in", "2\n4\n9\n\n1\n7\n");
    write_file("vsource.th", "0 1 1\n60 1 1\n");
    write_file("msource.th", "0 1 1 1 1\n60 1 1 1 1\n");
    write_file("vsink.th", "0 -1\n60 -1\n");
    write_file(c.file, c.text);
    if (*c.message == 0) {
      EXPECT_NO_THROW(talvex::init_sources_sinks()) << c.file << ": " << c.text;
    } else {
      EXPECT_EQ(abort_message([] { talvex::init_sources_sinks(); }), c.message)
          << c.file << ": " << c.text;
    }
  }
}

TEST(SourcesSinks, MalformedInputsEndWithAMessageNamingTheFile) {
  struct Case {
    const char* what;
    const char* list;     // "source_sink.in", nullptr: missing
    const char* vsource;  // nullptr: missing
    std::vector<const char*> parts;  // all in the message
  };
  const char* ok_v = "0 1 1\n60 1 1\n";
  const std::vector<Case> cases = {
      {"no list", nullptr, ok_v, {"source_sink.in"}},
      {"count not a number", "two\n4\n9\n\n0\n", ok_v, {"source_sink.in", "line 1"}},
      {"fewer source lines than the count", "3\n4\n9\n", ok_v, {"source_sink.in"}},
      {"no separator", "2\n4\n9\n", ok_v, {"INIT: source_sink.in ends before the sink count"}},
      {"no sink count", "2\n4\n9\n\n", ok_v, {"source_sink.in"}},
      {"negative source count", "-1\n\n0\n", ok_v,
       {"INIT: negative nsources in source_sink.in, line 1 :", "-1"}},
      {"negative sink count", "0\n\n-2\n", ok_v,
       {"INIT: negative nsinks in source_sink.in, line 3 :", "-2"}},
      {"source element 0", "2\n0\n9\n\n0\n", ok_v,
       {"INIT: source element outside 1..ne_global in source_sink.in, line 2 :", "0"}},
      {"sink element past the grid", "0\n\n2\n3\n11\n", ok_v,
       {"INIT: sink element outside 1..ne_global in source_sink.in, line 5 :", "11"}},
      // Refused against the size of the file before anything is allocated.
      {"source count too large to hold", "600000000\n", ok_v,
       {"READ: the count nsources larger than the 10 bytes of \"source_sink.in\" can hold:",
        "600000000"}},
      {"no vsource.th", "2\n4\n9\n\n0\n", nullptr, {"vsource.th"}},
      {"vsource.th of one record", "2\n4\n9\n\n0\n", "0 1 1\n", {"vsource.th", "line"}},
      {"vsource.th with a short record", "2\n4\n9\n\n0\n", "0 1\n60 1\n",
       {"vsource.th", "line"}},
      {"vsource.th with a bad value", "2\n4\n9\n\n0\n", "0 1 x\n60 1 1\n",
       {"vsource.th", "line 1"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir("srcsnk_bad");
    set_run();
    if (c.list) write_file("source_sink.in", c.list);
    if (c.vsource) write_file("vsource.th", c.vsource);
    write_file("msource.th", "0 1 1 1 1\n60 1 1 1 1\n");
    const std::string m = abort_message([] { talvex::init_sources_sinks(); });
    for (const char* p : c.parts) EXPECT_THAT(m, HasSubstr(p)) << c.what;
  }
}

}  // namespace
