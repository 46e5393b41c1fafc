//===-- tests/Hydro/GetParamTest.cpp - the parameter-file reader -*- C++ -*-===//
#include <gtest/gtest.h>

#include "Hydro/io_subs.h"
#include "support/test_util.h"

using talvex::get_param;
using talvex::test::abort_message;
using talvex::test::ScratchDir;
using talvex::test::write_file;

namespace {

struct Lookup {
  int i = -1;
  double r = -1;
  std::string s = "??";
};

Lookup look(const std::string& text, const std::string& name, int type) {
  write_file("p.in", text);
  Lookup v;
  get_param("p.in", name, type, v.i, v.r, v.s);
  return v;
}

TEST(GetParam, Values) {
  ScratchDir dir("getparam");
  const std::string longline = "x = 5" + std::string(90, ' ') + "7\n";  // 7 is past column 90
  struct Case {
    std::string text, name;
    int type;
    int i;
    double r;
    std::string s;
  } cases[] = {
      {"dt=100.\n", "dt", 2, -1, 100.0, "??"},
      {"   dt  =  100.   ! seconds\n", "dt", 2, -1, 100.0, "??"},
      {"! dt = 5.\ndt = 7.\n", "dt", 2, -1, 7.0, "??"},  // comment line holding a key
      {"dt = 1.\ndt = 2.\n", "dt", 2, -1, 1.0, "??"},    // first match wins
      {"n = 3 4\n", "n", 1, 3, -1, "??"},
      {"n = 3,4\n", "n", 1, 3, -1, "??"},
      {"c = ab\n", "c", 0, -1, -1, "ab"},
      {"c = a\n", "c", 0, -1, -1, "a "},
      {"c = abcd\n", "c", 0, -1, -1, "ab"},
      {"n=1\n   \n\nm = 2\n", "  m", 1, 2, -1, "??"},  // leading blanks of the name
      {"a = 1\n" + longline, "x", 1, 5, -1, "??"},
      {"r = 1.5d-3 ! note\n", "r", 2, -1, 1.5e-3, "??"},
      {"n = \t5\n", "n", 1, 5, -1, "??"},           // a tab before the number
      {"r = 2*0.5\n", "r", 2, -1, 0.5, "??"},        // repeat count
      // Only the first item counts: a second item past column 90, or a
      // comma right after a number that ends at column 90, is no cut number.
      {"n = 3" + std::string(84, ' ') + "45\n", "n", 1, 3, -1, "??"},
      {"n =" + std::string(82, ' ') + "12345,6\n", "n", 1, 12345, -1, "??"},
  };
  for (const auto& c : cases) {
    Lookup v = look(c.text, c.name, c.type);
    EXPECT_EQ(v.i, c.i) << c.text;
    EXPECT_DOUBLE_EQ(v.r, c.r) << c.text;
    EXPECT_EQ(v.s, c.s) << c.text;
    EXPECT_FALSE(talvex::fio::is_open(15));
  }
}

TEST(GetParam, Failures) {
  ScratchDir dir("getparam_fail");
  const std::string pad(84, ' ');  // the digits straddle column 90
  struct Case {
    std::string text, name;
    int type;
    std::string msg;
  } cases[] = {
      {"dt = 1.\n", "DT", 2, " Failed to find parameter:DT"},
      {"dt\t= 1.\n", "dt", 2, " Failed to find parameter:dt"},  // a tab is no blank
      {"a =! x\ndt = 1.\n", "dt", 2, "READ_PARAM: comments before ="},
      {"a ! x = 1\ndt = 1.\n", "dt", 2, "READ_PARAM: comments before ="},
      {"dt = 1.\n", "dt", 5, " read_param: unknown type: 5"},
      {"dt = 1.\n", "nx", 5, " Failed to find parameter:nx"},
      {"n = 1.5\n", "n", 1, "integer"},
      {"n = abc\n", "n", 2, "real"},
      {"n = \n", "n", 1, " READ_PARAM: no value for parameter:n"},
      {"n = ,3\n", "n", 1, " READ_PARAM: null value for parameter:n"},
      {"n = /\n", "n", 2, " READ_PARAM: null value for parameter:n"},
      {"n = 3*\n", "n", 1, " READ_PARAM: null value for parameter:n"},
      {"n = 2*,4\n", "n", 1, " READ_PARAM: null value for parameter:n"},
      {"r = nan\n", "r", 2, " READ_PARAM: value not finite for parameter:r"},
      {"r = 1e400\n", "r", 2, " READ_PARAM: value not finite for parameter:r"},
      {"dt =" + pad + "12345\n", "dt", 2, " READ_PARAM: value cut at column 90 for parameter:dt"},
  };
  for (const auto& c : cases) {
    std::string m = abort_message([&] { look(c.text, c.name, c.type); });
    EXPECT_NE(m.find(c.msg), std::string::npos) << c.text << " -> " << m;
    EXPECT_FALSE(talvex::fio::is_open(15));
  }
  std::string m = abort_message([&] {
    Lookup v;
    get_param("nofile.in", "dt", 2, v.i, v.r, v.s);
  });
  EXPECT_NE(m.find("nofile.in"), std::string::npos) << m;
}

// The typed forms return the value of their kind and fail as get_param does.
TEST(GetParam, TypedForms) {
  ScratchDir dir("getparam_typed");
  write_file("p.in", "n = 4\nr = 2.5\nc = xyz\n");
  EXPECT_EQ(talvex::get_param_int("p.in", "n"), 4);
  EXPECT_DOUBLE_EQ(talvex::get_param_real("p.in", "r"), 2.5);
  EXPECT_EQ(talvex::get_param_text("p.in", "c"), "xy");
  std::string m = abort_message([] { talvex::get_param_int("p.in", "m"); });
  EXPECT_NE(m.find("Failed to find parameter:m"), std::string::npos) << m;
}

}  // namespace

namespace {

// A list-directed read whose reals must be finite: every spelling of a NaN
// or an infinity that the list reader takes is refused with the file and the
// line; integers, texts and finite reals pass.
TEST(ReadFinite, RefusesNonFiniteRealsNamingFileAndLine) {
  namespace fio = talvex::fio;
  ScratchDir dir("read_finite");
  struct Case {
    std::string text;
    std::string message;  // "" when the read passes
  } cases[] = {
      {"1 2.5 3\n4 5. 6. 7.\n", ""},
      {"1 nan 3\n", "READ: value not finite in \"v.in\", line 1"},
      {"1 2. 3.\n4 NaN 6. 7.\n", "READ: value not finite in \"v.in\", line 2"},
      {"1 2. 3.\n4 5. 6. -inf\n", "READ: value not finite in \"v.in\", line 2"},
      {"1 2. 3.\n4 5. Infinity 7.\n", "READ: value not finite in \"v.in\", line 2"},
      {"1 1e999 3.\n", "READ: value not finite in \"v.in\", line 1"},
      // A run of values over several lines names the line where the read ended.
      {"1 2. 3.\n4 5.\n6.\n nan\n", "READ: value not finite in \"v.in\", line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file("v.in", c.text);
    const auto read = [] {
      fio::open(21, "v.in", fio::Status::Old);
      int n = 0;
      double x = 0;
      float y = 0;
      talvex::read_finite(21, n, x, y);
      double run[3] = {0, 0, 0};
      talvex::read_finite(21, n, fio::mseq(run, 3));
      fio::close(21);
    };
    if (c.message.empty()) {
      read();
    } else {
      EXPECT_EQ(abort_message(read), c.message);
      fio::reset_units();
    }
  }
}

// A header count is held against the file's size before anything is sized
// by it: 10 items of 2 bytes fit a file of 20 bytes, 12 do not.
TEST(ReadFinite, CountsThatTheFileCannotHold) {
  ScratchDir dir("count_fits");
  write_file("c.in", std::string(19, 'x') + "\n");
  talvex::check_count_fits(10, 2, "c.in", "the count");
  talvex::check_count_fits(11, 2, "c.in", "the count");  // the last item may lack its newline
  EXPECT_EQ(abort_message([] { talvex::check_count_fits(12, 2, "c.in", "the count"); }),
            " READ: the count larger than the 20 bytes of \"c.in\" can hold: 12");
}

}  // namespace
