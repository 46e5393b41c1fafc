//===-- tests/Dod2i/SedimentParamsTest.cpp - the sediment input file -*- C++ -*-===//
/// \file
/// \brief "dod2i.in" read into the sediment parameters: every value stored,
/// the grain sizes of one and of several classes, the echo, and a table of
/// single-key changes that pass or end the run with their messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_read.h"
#include "Dod2i/sediment_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace d = dod2i_mod;

/// Reads `in` with npa nodes; the echo goes to "dod2i.out", returned.
std::string read_input(const SedimentInput& in, int npa = 4) {
  talvex_glbl::npa = npa;
  in.write();
  fio::open(26, "dod2i.out", fio::Status::Replace);
  dod2i_read();
  fio::close(26);
  return read_file("dod2i.out");
}

std::string wrong(const std::string& key) {
  return "Wrong value in dod2i.in for parameter:       " + key;
}

TEST(SedimentParams, ValidFileIntoValues) {
  ScratchDir dir("dod2i_read");
  const std::string echo = read_input(SedimentInput{});
  EXPECT_EQ(d::ipre_flag, 0);
  EXPECT_EQ(d::ipre_filt, 0);
  EXPECT_DOUBLE_EQ(d::wvisco, 1.36e-6);
  EXPECT_EQ(d::nb_class, 1);
  EXPECT_EQ(d::nb_layer, 1);
  EXPECT_DOUBLE_EQ(d::h_top, 0.1);
  EXPECT_DOUBLE_EQ(d::h_inf, 0.5);
  EXPECT_DOUBLE_EQ(d::h_lim_min, 0.1);
  EXPECT_DOUBLE_EQ(d::h_lim_max, 1.0);
  EXPECT_DOUBLE_EQ(d::poro, 0.4);
  EXPECT_DOUBLE_EQ(d::h0_sed, 0.1);
  EXPECT_EQ(d::itrans, 1);
  EXPECT_EQ(d::idrag, 2);
  EXPECT_DOUBLE_EQ(d::diffac, 0.5);
  EXPECT_DOUBLE_EQ(d::transfac, 1.5);
  EXPECT_EQ(d::ufilter, 2);
  EXPECT_EQ(d::qramp, 3600);
  EXPECT_EQ(d::imorpho, 1);
  EXPECT_DOUBLE_EQ(d::morph_fac, 10.0);
  EXPECT_EQ(d::iskip, 5);
  EXPECT_EQ(d::nskip, 1);
  EXPECT_EQ(d::dtdod2i, 1);
  EXPECT_EQ(d::imeth, 1);
  // One class: per node, d90 = 2.5 d50 when D90 is 0; no fractions.
  ASSERT_EQ(d::d50.size(), 4u);
  for (int ip = 1; ip <= 4; ++ip) {
    EXPECT_DOUBLE_EQ(d::d50(ip), 0.0003);
    EXPECT_DOUBLE_EQ(d::d90(ip), 2.5 * 0.0003);
  }
  EXPECT_FALSE(d::f_class.allocated());
  // The echo: banner, labels with values, layer keys not echoed.
  EXPECT_NE(echo.find("--------------------- INPUTS ------------------"), std::string::npos);
  EXPECT_NE(echo.find("  IPRE_FLAG =  0"), std::string::npos);
  EXPECT_NE(echo.find("  nb_class=  1"), std::string::npos);
  EXPECT_NE(echo.find("  D50       =  3e-04"), std::string::npos) << echo;
  EXPECT_NE(echo.find("  QRAMP     =  3600"), std::string::npos);
  EXPECT_NE(echo.find("  IMETH     =  1"), std::string::npos);
  EXPECT_EQ(echo.find("H_TOP"), std::string::npos);
}

TEST(SedimentParams, GivenD90KeptAtEveryNode) {
  ScratchDir dir("dod2i_read");
  read_input(SedimentInput{}.set("D90", "0.0004"), 3);
  for (int ip = 1; ip <= 3; ++ip) EXPECT_DOUBLE_EQ(d::d90(ip), 0.0004);
}

TEST(SedimentParams, SeveralClasses) {
  ScratchDir dir("dod2i_read");
  // Three classes: D90 and the keys of class 4 are not needed.
  SedimentInput in;
  in.set("D90", "").set("NBCLASS", "3").set("NBLAYER", "2");
  const double dd[] = {0.0002, 0.0005, 0.001}, ff[] = {0.2, 0.3, 0.5};
  for (int k = 1; k <= 3; ++k)
    in.set("D50_" + std::to_string(k), std::to_string(dd[k - 1]))
        .set("F_" + std::to_string(k), std::to_string(ff[k - 1]));
  const std::string echo = read_input(in, 5);
  ASSERT_EQ(d::d50.size(), 3u);
  ASSERT_EQ(d::f_class.size(3), 2);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(d::d50(k), dd[k - 1]);
    EXPECT_DOUBLE_EQ(d::d90(k), 2.5 * dd[k - 1]);
    for (int l = 1; l <= 2; ++l)
      for (int ip = 1; ip <= 5; ++ip) EXPECT_DOUBLE_EQ(d::f_class(ip, k, l), ff[k - 1]);
  }
  EXPECT_NE(echo.find("  D50       =  2e-04 5e-04 0.001"), std::string::npos) << echo;

  // Five classes need the keys of classes 4 and 5.
  in.set("NBCLASS", "5").set("D50_4", "0.0015");
  EXPECT_TRUE(begins_with(abort_message([&] { read_input(in); }),
                          "Failed to find parameter:D50_5"));
}

TEST(SedimentParams, SingleKeyChanges) {
  ScratchDir dir("dod2i_read");
  struct Case {
    std::string key, value, message;  // empty message: accepted
  } cases[] = {
      {"IPRE_FLAG", "2", wrong("IPRE_FLAG")},
      {"IPRE_FILT", "7", ""},  // not tested without pre-processing
      {"NBCLASS", "0", wrong("NBCLASS")},
      {"NBCLASS", "11", wrong("NBCLASS")},
      {"NBLAYER", "0", wrong("NBLAYER")},
      {"H_TOP", "0.", wrong("H_TOP")},
      {"H_INF", "-1.", wrong("H_INF")},
      {"H_LIM_MIN", "0.5", wrong("H_LIM_MIN")},  // equal to H_INF
      {"H_LIM_MIN", "0.", wrong("H_LIM_MIN")},
      {"H_LIM_MAX", "0.5", wrong("H_LIM_MAX")},  // equal to H_INF
      {"ITRANS", "0", wrong("ITRANS")},
      {"ITRANS", "6", wrong("ITRANS")},
      {"IASYM", "2", wrong("IASYM")},
      {"ISLOPE", "3", wrong("ISLOPE")},
      {"IROUGH", "3", wrong("IROUGH")},
      {"IDRAG", "-3", ""},
      {"IDRAG", "3", ""},
      {"IDRAG", "-4", wrong("IDRAG")},
      {"IDRAG", "4", wrong("IDRAG")},
      {"QFILTER", "-1", wrong("QFILTER")},
      {"UFILTER", "-1", wrong("UFILTER")},
      {"QRAMP", "-1", wrong("QRAMP")},
      {"IMORPHO", "2", wrong("IMORPHO")},
      {"MORPH_FAC", "0.", wrong("MORPH_FAC")},
      {"ISED_DUMP", "2", wrong("ISED_DUMP")},
      {"ISKIP", "-1", wrong("ISKIP")},
      {"IFILT", "4", wrong("IFILT")},
      {"NSKIP", "0", wrong("NSKIP")},
      {"DTDOD2I", "0", ""},
      {"DTDOD2I", "-1", wrong("DTDOD2I")},
      {"IMETH", "3", wrong("IMETH")},
      // Values no run can use, written so that a value that is not a
      // number fails them too.
      {"WVISCO", "0.", wrong("WVISCO")},
      {"PORO", "1.", wrong("PORO")},
      {"PORO", "-0.1", wrong("PORO")},
      {"PORO", "0.", ""},
      {"D50_1", "0.", wrong("D50_1")},
      {"D50_1", "0.003", wrong("D50_1")},
      {"D50_1", "-1.", ""},  // the diameters come from "d50.gr3"
      {"D90", "-0.001", wrong("D90")},
      {"IDRAG", "0", wrong("IDRAG")},  // the default formula (ITRANS 1) needs a drag
      {"IDRAG", "-1", wrong("IDRAG")},
      // A value that is not a finite number, named with its file and line.
      {"WVISCO", "nan", "dod2i.in, line 4: the value of WVISCO is not a finite number"},
      {"H_TOP", "1e999", "dod2i.in, line 7: the value of H_TOP is not a finite number"},
      {"PORO", "-inf", "dod2i.in, line 13: the value of PORO is not a finite number"},
      {"TRANSFAC", "NaN", "dod2i.in, line 21: the value of TRANSFAC is not a finite number"},
      {"PORO", "", "Failed to find parameter:PORO"},
      // Every layer key is needed in a single-class run too.
      {"H_LIM_MAX", "", "Failed to find parameter:H_LIM_MAX"},
  };
  for (const auto& c : cases) {
    SedimentInput in;
    in.set(c.key, c.value);
    if (c.message.empty()) {
      read_input(in);
      continue;
    }
    const std::string msg = abort_message([&] { read_input(in); });
    fio::reset_units();
    EXPECT_TRUE(begins_with(msg, c.message)) << c.key << " = " << c.value << ": " << msg;
  }
  // With pre-processing the filter is tested.
  SedimentInput pre;
  pre.set("IPRE_FLAG", "1").set("IPRE_FILT", "7");
  EXPECT_EQ(abort_message([&] { read_input(pre); }), wrong("IPRE_FILT"));
  fio::reset_units();
  pre.set("IPRE_FILT", "3");
  read_input(pre);
  EXPECT_EQ(d::ipre_filt, 3);
  // A stored value outside the pre-processing range is kept as read.
  read_input(SedimentInput{}.set("IPRE_FILT", "7"));
  EXPECT_EQ(d::ipre_filt, 7);
}

TEST(SedimentParams, CombinationsTheStepsCannotRun) {
  // Refused with the inputs, naming the file and the key, instead of in
  // the first step.
  ScratchDir dir("dod2i_read");
  auto classes = [] {
    SedimentInput in;
    in.set("D90", "").set("NBCLASS", "3").set("NBLAYER", "2");
    for (int k = 1; k <= 3; ++k)
      in.set("D50_" + std::to_string(k), "0.0003").set("F_" + std::to_string(k), "0.3");
    return in;
  };
  struct Case {
    SedimentInput in;
    std::string message;  // empty: accepted
  } cases[] = {
      {SedimentInput{}.set("ITRANS", "4").set("IDRAG", "0"), ""},
      {SedimentInput{}.set("ITRANS", "5").set("IDRAG", "-1"), ""},
      {SedimentInput{}.set("ITRANS", "2").set("IDRAG", "-1"), wrong("IDRAG")},
      {SedimentInput{}.set("ITRANS", "3").set("IDRAG", "0"), wrong("IDRAG")},
      {classes(), ""},
      {classes().set("IMETH", "2"), wrong("IMETH")},
      {classes().set("NBLAYER", "1"), wrong("NBLAYER")},
      {classes().set("NBLAYER", "1").set("IMORPHO", "0"), ""},
      {classes().set("D50_2", "0.01"), wrong("D50_2")},
  };
  for (const auto& c : cases) {
    if (c.message.empty()) {
      read_input(c.in);
      continue;
    }
    const std::string msg = abort_message([&] { read_input(c.in); });
    fio::reset_units();
    EXPECT_TRUE(begins_with(msg, c.message)) << c.in.text() << msg;
  }
}

TEST(SedimentParams, ExampleRunDirectoryFileIsValid) {
  const char* src = std::getenv("TALVEX_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "TALVEX_SOURCE_DIR not set";
  const std::string text = read_file(std::string(src) + "/examples/tidal_channel/dod2i.in");
  ScratchDir dir("dod2i_read");
  write_file("dod2i.in", text);
  talvex_glbl::npa = 2;
  fio::open(26, "dod2i.out", fio::Status::Replace);
  dod2i_read();
  fio::close(26);
  EXPECT_EQ(d::nb_class, 1);
  EXPECT_EQ(d::imorpho, 0);  // the example keeps its bathymetry
}

}  // namespace
}  // namespace talvex::test
