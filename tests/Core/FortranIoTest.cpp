//===-- tests/Core/FortranIoTest.cpp - the unit I/O layer -------*- C++ -*-===//
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Core/fortran_io.h"
#include "support/test_util.h"

using namespace talvex;
using talvex::test::abort_message;
using talvex::test::read_file;
using talvex::test::ScratchDir;
using talvex::test::write_file;

namespace {

// ---------------------------------------------------------------------------
// List-directed input
// ---------------------------------------------------------------------------
struct ListCase {
  const char* text;  // file contents
  int i1, i2;        // expected integers (sentinel 77 = unchanged)
  double r;          // expected real (sentinel 7.5 = unchanged)
  const char* s;     // expected text (sentinel "old" = unchanged)
};

// Every case gets a fresh file and targets preset to the sentinels 77, 7.5 and "old", so a value
// the reader skipped can be told apart from one it stored. The last case column is what the four
// variables must hold after a single read.
TEST(ListRead, TableOfRecords) {
  const ListCase cases[] = {
      {"1 2 3.5 abc\n", 1, 2, 3.5, "abc"},
      {"1,2,3.5,abc\n", 1, 2, 3.5, "abc"},
      {"  1 , 2 ,3.5 , abc  ! trailing junk\n", 1, 2, 3.5, "abc"},
      {"1\n2\n\n3.5 'quoted text'\n", 1, 2, 3.5, "quoted text"},  // continuation lines
      {"1,,3.5,x\n", 1, 77, 3.5, "x"},                             // null value
      {",2\n", 77, 2, 7.5, "old"},                                 // null first, then end
      {"1 2/ 9.0 z\n", 1, 2, 7.5, "old"},                          // slash ends the read
      {"2*4 1.5d2 'it''s'\n", 4, 4, 150.0, "it's"},                // repeat, D exponent
      {"2*,1.0E-3,\"dq\"\n", 77, 77, 1e-3, "dq"},                  // null repeat
      {"-3 +4 -2.5e+1 ab/cd\n", -3, 4, -25.0, "ab"},               // slash ends bare text
      {"5 6 1.5+3 t\n", 5, 6, 1500.0, "t"},                        // exponent without letter
      {"1\n, 2 ,3.5\n,'x y'\n", 1, 2, 3.5, "x y"},  // a line-end blank and a comma: one separator
      {"1,\n,2\n", 1, 77, 2.0, "old"},             // comma, line end, comma: a null value
      {"1 2 2.5 2*'p q'\n", 1, 2, 2.5, "p q"},      // a repeated quoted text holds its blank
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case has its own scratch folder and cannot pick up the
    // previous in.txt.
    ScratchDir dir("listread");
    write_file("in.txt", c.text);
    fio::open(31, "in.txt", fio::Status::Old);
    int i1 = 77, i2 = 77;
    double r = 7.5;
    std::string s = "old";
    // One call fills all four targets from left to right. The _stat form reports how the read
    // ended, which the check below needs.
    auto st = fio::read_list_stat(31, i1, i2, r, s);
    EXPECT_EQ(i1, c.i1) << c.text;
    EXPECT_EQ(i2, c.i2) << c.text;
    EXPECT_DOUBLE_EQ(r, c.r) << c.text;
    EXPECT_EQ(s, c.s) << c.text;
    // Only the ",2" record runs out of values without a slash.
    const std::string text = c.text;
    // In ",2\n" the null leaves i1 at 77, i2 takes 2, and the file ends before r. In "1,\n,2\n" r
    // still gets 2.0 and the text is what runs out. The slash cases leave targets unset as well,
    // but must not report End.
    EXPECT_EQ(st == fio::ReadStatus::End, text == ",2\n" || text == "1,\n,2\n") << c.text;
    fio::close(31);
  }
}

// The file has five lines, and the expected values follow from which of them each read consumes. A
// read may run over several lines when it lacks values, but what is left on its last line is lost
// to the next read.
TEST(ListRead, EachReadStartsANewRecordAndDropsTheRest) {
  ScratchDir dir("records");
  write_file("g.txt", "title line\n3 4 extra words\n1 2.0\n\n5 6\n");
  fio::open(14, "g.txt", fio::Status::Old);
  // A read without targets still consumes one whole line.
  fio::read_list(14);  // skip the title
  int ne = 0, np = 0;
  fio::read_list(14, ne, np);
  EXPECT_EQ(ne, 3);
  EXPECT_EQ(np, 4);
  int j = 0;
  fio::read_list(14, j);
  EXPECT_EQ(j, 1);  // "2.0" is discarded
  fio::read_list(14, ne, np);  // the blank line continues into the next
  EXPECT_EQ(ne, 5);
  EXPECT_EQ(np, 6);
  EXPECT_EQ(fio::line_number(14), 5);
  fio::rewind(14);
  fio::read_list(14);
  fio::read_list(14, ne);
  EXPECT_EQ(ne, 3);
  // Steps back over "3 4 extra words", the record just read, so the next read starts at its first
  // value and np becomes 3, not 4.
  fio::backspace(14);
  fio::read_list(14, np);
  EXPECT_EQ(np, 3);
  fio::close(14);
}

// Checks targets other than plain scalars: a run of array elements, both spellings of a logical,
// and text with a length limit.
TEST(ListRead, ArraysLogicalsAndFixedLengthText) {
  ScratchDir dir("arrays");
  write_file("a.txt", "1 2 3\n 4 5 .true. F\nabcdef\n");
  fio::open(31, "a.txt", fio::Status::Old);
  FArray1<int> a(5);
  bool t = false, f = true;
  // The five elements span two lines, 1 2 3 and then 4 5, and the logicals follow on the second. t
  // and f start with the opposite of the expected values, so a target left untouched would fail
  // the checks.
  fio::read_list(31, fio::mseq(a.data(), 5), t, f);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(a(k), k);
  EXPECT_TRUE(t);
  EXPECT_FALSE(f);
  std::string s;
  // The limit of 4 cuts "abcdef" to "abcd"; the rest of the word is dropped with its record.
  fio::read_list(31, fio::chars(s, 4));
  EXPECT_EQ(s, "abcd");
  fio::close(31);
}

// Each failing call is wrapped in abort_message, which hands back the text of the fatal exit. The
// checks look for the parts a user needs to find the bad input, not for the full wording.
TEST(ListRead, ErrorsNameTheFileAndLine) {
  ScratchDir dir("errors");
  write_file("bad.gr3", "title\n3 x4\n");
  fio::open(14, "bad.gr3", fio::Status::Old);
  fio::read_list(14);
  int ne = 0, np = 0;
  std::string m = abort_message([&] { fio::read_list(14, ne, np); });
  EXPECT_NE(m.find("\"bad.gr3\", line 2"), std::string::npos) << m;
  EXPECT_NE(m.find("integer"), std::string::npos) << m;

  write_file("short.in", "1 2\n");
  fio::open(15, "short.in", fio::Status::Old);
  int a = 0, b = 0, c = 0;
  // Two values for three targets: the reader goes on to the next line for c and meets the end of
  // the file. Without a status to return, that is fatal.
  m = abort_message([&] { fio::read_list(15, a, b, c); });
  EXPECT_NE(m.find("end of file"), std::string::npos) << m;
  EXPECT_NE(m.find("short.in"), std::string::npos) << m;

  m = abort_message([&] { fio::open(19, "missing.in", fio::Status::Old); });
  EXPECT_NE(m.find("missing.in"), std::string::npos) << m;

  // Internal reads name their source too.
  int v = 0;
  // Reading from a string has no file name, so the caller passes a description that takes its
  // place in the message. "12.5" fails because v is an integer.
  m = abort_message([&] { fio::read_text("12.5", "the value of nspool", v); });
  EXPECT_NE(m.find("the value of nspool"), std::string::npos) << m;
}

// ---------------------------------------------------------------------------
// Formatted output
// ---------------------------------------------------------------------------
TEST(FormatWrite, EditDescriptors) {
  // All the format calls run while the table is being built. Stars mean that the value does not
  // fit its width: -0.5 needs the 8 characters "-.50E+00", so e8.2 prints it, without the optional
  // leading zero, and e7.2 cannot. Rounding may carry into the exponent: 9.9996 with three
  // decimals becomes 1.000E+01. An exponent of three digits drops the letter, as in 0.1000-119.
  struct Case {
    std::string got, want;
  } cases[] = {
      {fio::format("(e14.6)", 123.456), "  0.123456E+03"},
      {fio::format("(e14.6)", -0.001), " -0.100000E-02"},
      {fio::format("(e14.6)", 0.0), "  0.000000E+00"},
      {fio::format("(e11.4)", 1.0e-120), " 0.1000-119"},
      {fio::format("(es12.4)", 12345.678), "  1.2346E+04"},
      {fio::format("(f8.3)", 3.14159), "   3.142"},
      {fio::format("(f4.2)", 0.5), "0.50"},
      {fio::format("(f3.2)", 0.5), ".50"},
      {fio::format("(f5.1)", 12345.0), "*****"},
      {fio::format("(i4.4)", 7), "0007"},
      {fio::format("(i4)", 10000), "****"},
      {fio::format("(i4,2a)", 3, ": ABORT: ", "msg"), "   3: ABORT: msg"},
      {fio::format("(a,4i10)", "Size: ", 1, 2, 3, 4),
       "Size:          1         2         3         4"},
      {fio::format("(a6)", "ab"), "    ab"},
      {fio::format("(a2)", "abcdef"), "ab"},
      {fio::format("(/a,i3)", "x", 5), "\nx  5"},
      {fio::format("(2x,'n=',i2,l3)", 4, true), "  n= 4  T"},
      // Positioning alone writes nothing: no trailing blanks from x, and t
      // moves back over text that later characters overwrite.
      {fio::format("(3(i2,1x))", 1, 2), " 1  2"},
      {fio::format("(e14.6,6000(1x,e14.6))", 1.0, 2.0), "  0.100000E+01   0.200000E+01"},
      {fio::format("(a,t2,a,t6,a)", "abc", "X", "z"), "aXc  z"},
      {fio::format("(f5.0)", 2.0), "   2."},    // the point is always written
      {fio::format("(f4.0)", -7.0), " -7."},
      {fio::format("(2i3/i3)", 1, 2, 3, 4), "  1  2\n  3\n  4"},
      {fio::format("(i5.3,i3.0,i3.0)", -7, 0, 5), " -007     5"},
      {fio::format("(1pe12.4)", 123.456), "  1.2346E+02"},
      {fio::format("(e8.2)", -0.5), "-.50E+00"},
      {fio::format("(e7.2)", -0.5), "*******"},
      {fio::format("(es10.3)", 9.9996), " 1.000E+01"},
      {fio::format("(a,10i6)", "AQUIRE_HGRID: Wrong ball info", 3, 2, 7),
       "AQUIRE_HGRID: Wrong ball info     3     2     7"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Text shorter than its field is right-justified: 115 blanks and then the 5 letters, hence the
  // offset 115 below.
  std::string a120 = fio::format("(a120)", "title");
  EXPECT_EQ(a120.size(), 120u);
  EXPECT_EQ(a120.substr(115), "title");
}

// When values remain at the end of the format, output goes on in a new record from the last inner
// group, or from the start if there is no such group.
TEST(FormatWrite, ReversionStartsNewRecordsAtTheLastGroup) {
  std::vector<double> v = {1, 2, 3, 4, 5};
  // The first pass takes three values. The other two reuse just 2(1x,e14.6), so the second line
  // begins with the blank from 1x.
  EXPECT_EQ(fio::format("(e14.6,2(1x,e14.6))", fio::seq(v.data(), v.size())),
            "  0.100000E+01   0.200000E+01   0.300000E+01\n"
            "   0.400000E+01   0.500000E+01");
  // With no values, output stops at the first descriptor that needs one, so not even a blank field
  // is written.
  EXPECT_EQ(fio::format("(i2)", fio::seq(v.data(), 0)), "");
  std::vector<int> w = {1, 2, 3};
  EXPECT_EQ(fio::format("(i3)", fio::seq(w.data(), 3)), "  1\n  2\n  3");
  // A tail that takes no value cannot be repeated for the values left.
  std::string m = abort_message([&] { fio::format("(i3,(1x))", 1, 2); });
  // The last group, (1x), uses up no value, so going back to it would loop forever. The abort must
  // quote the format.
  EXPECT_NE(m.find("(i3,(1x))"), std::string::npos) << m;
}

// A record starts with one blank. Two neighbouring texts are joined directly, while a number or
// logical is set off by a blank on either side.
TEST(FormatWrite, ListDirectedOutput) {
  EXPECT_EQ(fio::list_string("Failed to find parameter:", "dt"), " Failed to find parameter:dt");
  EXPECT_EQ(fio::list_string("n=", 5, 2.5, "x"), " n= 5 2.5 x");
  EXPECT_EQ(fio::list_string("lhas_quad=", false), " lhas_quad= F");
  // A whole real keeps its point but no zeros after it. The float is printed with its own short
  // digits, not as the longer double nearest to it.
  EXPECT_EQ(fio::list_string(100.0, 0.1f), " 100. 0.1");
}

// ---------------------------------------------------------------------------
// Units and binary files
// ---------------------------------------------------------------------------
TEST(Units, StatusesAndDefaultFileNames) {
  ScratchDir dir("units");
  // The old content is longer than the new line, so if the file were overwritten without being
  // emptied, its tail would show in the comparison below.
  write_file("fort.29", "an older and longer file\nof two lines\n");
  // Writing to a unit that is not open opens fort.29, named after the unit number.
  fio::write_list(29, "solver info", 3);  // nobody opened unit 29
  fio::close(29);
  EXPECT_EQ(read_file("fort.29"), " solver info 3\n");

  write_file("old.txt", "x\n");
  // try_open returns false where open would end the run: New fails because the file exists, and
  // Old fails in the next line because none.txt does not.
  EXPECT_FALSE(fio::try_open(40, "old.txt", fio::Status::New));
  EXPECT_FALSE(fio::try_open(40, "none.txt", fio::Status::Old));
  fio::open(40, "old.txt", fio::Status::Replace);
  EXPECT_TRUE(fio::is_open(40));
  fio::write_line(40, "replaced");
  fio::close(40);
  EXPECT_FALSE(fio::is_open(40));
  EXPECT_EQ(read_file("old.txt"), "replaced\n");

  // The record length 0 merely fills the argument before the position. Append puts the new line
  // after "replaced" instead of over it.
  fio::open(40, "old.txt", fio::Status::Old, fio::Form::Formatted, fio::Access::Sequential, 0,
            fio::Position::Append);
  fio::write(40, "(i3)", 42);
  fio::close(40);
  EXPECT_EQ(read_file("old.txt"), "replaced\n 42\n");
  fio::backspace(41);  // a unit that is not open: nothing happens
}

TEST(Units, UnformattedSequentialRoundTrip) {
  ScratchDir dir("unf");
  fio::open(36, "h.bin", fio::Status::Replace, fio::Form::Unformatted);
  double t = 3600.0;
  int it = 36, n = 3;
  FArray1<double> eta(3);
  eta(1) = 0.5, eta(2) = -1.0, eta(3) = 2.25;
  // One record of 8 + 4 + 4 = 16 bytes, however many pieces it is put together from.
  fio::write_record(36, {fio::bytes(t), fio::bytes(it), fio::bytes(n)});
  fio::write_record(36, {fio::bytes(eta)});
  fio::close(36);
  // Framing: 4-byte lengths before and after each record, little-endian.
  std::string raw = read_file("h.bin");
  // The second record is three doubles, 24 bytes. With two 4-byte lengths each, the records take
  // 24 and 32 bytes, 56 in all.
  ASSERT_EQ(raw.size(), (4 + 16 + 4) + (4 + 24 + 4));
  // With the low byte first, a length below 256 shows in its first byte. Offset 20 is the length
  // after the first record (4 + 16), and 24 is where the second record starts.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 16);
  EXPECT_EQ(static_cast<unsigned char>(raw[20]), 16);
  EXPECT_EQ(static_cast<unsigned char>(raw[24]), 24);

  fio::open(36, "h.bin", fio::Status::Old, fio::Form::Unformatted);
  double t2 = 0;
  int it2 = 0;
  // Takes 12 of the 16 bytes. The unread n must be skipped, or the next read would start in the
  // middle of this record.
  ASSERT_TRUE(fio::read_record(36, {fio::mbytes(t2), fio::mbytes(it2)}));  // rest skipped
  FArray1<double> e2(3);
  ASSERT_TRUE(fio::read_record(36, {fio::mbytes(e2)}));
  // Both records are used up, so this returns false instead of ending the run, and t2 keeps its
  // value.
  EXPECT_FALSE(fio::read_record(36, {fio::mbytes(t2)}));
  EXPECT_EQ(t2, 3600.0);
  EXPECT_EQ(it2, 36);
  EXPECT_EQ(e2(3), 2.25);
  // The failed read at the end does not count as a step: two backspaces cross the two records and
  // reach the first. From the second record t2 would come back as 0.5.
  fio::backspace(36);
  fio::backspace(36);
  ASSERT_TRUE(fio::read_record(36, {fio::mbytes(t2)}));
  EXPECT_EQ(t2, 3600.0);
  // A record shorter than its targets is fatal.
  FArray1<double> big(10);
  // The record that follows has 24 bytes and the target asks for 80.
  std::string m = abort_message([&] { fio::read_record(36, {fio::mbytes(big)}); });
  EXPECT_NE(m.find("h.bin"), std::string::npos) << m;
}

TEST(Units, DirectAccessAndStream) {
  ScratchDir dir("direct");
  // The record length is in bytes: 12 for one double and one int.
  fio::open(37, "d.bin", fio::Status::Replace, fio::Form::Unformatted, fio::Access::Direct, 12);
  // Written from last to first, so the contents can be right only if the record number, not the
  // order of writing, sets the position.
  for (int rec = 3; rec >= 1; --rec) {
    double v = rec * 1.5;
    int k = rec;
    fio::write_direct(37, rec, {fio::bytes(v), fio::bytes(k)});
  }
  double v = 0;
  int k = 0;
  ASSERT_TRUE(fio::read_direct(37, 2, {fio::mbytes(v), fio::mbytes(k)}));
  EXPECT_EQ(v, 3.0);
  EXPECT_EQ(k, 2);
  // A record past the third returns false, like the end of a sequential file.
  EXPECT_FALSE(fio::read_direct(37, 9, {fio::mbytes(v)}));
  fio::close(37);
  // Three records of 12 bytes: direct access puts no lengths around them.
  EXPECT_EQ(read_file("d.bin").size(), 36u);

  fio::open(38, "s.bin", fio::Status::Replace, fio::Form::Unformatted, fio::Access::Stream);
  float f[3] = {1.f, 2.f, 3.f};
  // Stream output is the bare bytes, 3 * 4 + 4 = 16, without any framing.
  fio::write_stream(38, {fio::bytes(f, 3), fio::bytes(k)});
  fio::close(38);
  EXPECT_EQ(read_file("s.bin").size(), 16u);
}

// A device that takes no byte: every kind of output must end the run with
// the file named, whether the failure shows at the write, the flush or the
// close, and the failed unit must not stay open.
TEST(Units, FailedWritesFlushesAndClosesNameTheFile) {
  if (!fio::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  ScratchDir dir("full");
  const std::string big(1 << 20, 'x');  // more than any stream buffer
  struct Case {
    const char* what;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"formatted line, then flush",
       [] {
         fio::open(50, "/dev/full", fio::Status::Unknown);
         // So short a line may just sit in the buffer. The write can then succeed, and the full
         // device shows at the flush.
         fio::write(50, "(a,i4)", "line", 7);
         fio::flush(50);
       }},
      {"formatted line, then close",
       [] {
         fio::open(50, "/dev/full", fio::Status::Unknown);
         fio::write_list(50, "maxima", 3, 2.5);
         fio::close(50);
       }},
      {"long formatted line",
       [&] {
         fio::open(50, "/dev/full", fio::Status::Unknown);
         // This body has neither flush nor close, so the write itself has to report the failure.
         fio::write_line(50, big);
       }},
      {"unformatted record, then close",
       [] {
         fio::open(50, "/dev/full", fio::Status::Unknown, fio::Form::Unformatted);
         const double t = 1.5;
         fio::write_record(50, {fio::bytes(t)});
         fio::close(50);
       }},
      {"long stream write",
       [&] {
         fio::open(50, "/dev/full", fio::Status::Unknown, fio::Form::Unformatted,
                   fio::Access::Stream);
         fio::write_stream(50, {fio::bytes(big.data(), big.size())});
       }},
      {"direct-access record, then close",
       [] {
         fio::open(50, "/dev/full", fio::Status::Unknown, fio::Form::Unformatted,
                   fio::Access::Direct, 16);
         const double v[2] = {1, 2};
         // The two doubles fill the record length of 16 exactly.
         fio::write_direct(50, 1, {fio::bytes(v, 2)});
         fio::close(50);
       }},
  };
  for (const Case& c : cases) {
    const std::string m = abort_message(c.body);
    EXPECT_NE(m.find("write error on file \"/dev/full\""), std::string::npos) << c.what << ": " << m;
    // The system's own reason must be in the message too. It is taken from strerror, since its
    // wording differs between systems.
    EXPECT_NE(m.find(std::strerror(ENOSPC)), std::string::npos) << c.what << ": " << m;
    // A unit still open after a failed write may fail again at its close;
    // either way it is closed afterwards.
    try {
      fio::close(50);
    } catch (const talvex_msgp::AbortError&) {
    }
    EXPECT_FALSE(fio::is_open(50)) << c.what;
  }
  // A close that finds the failure leaves nothing behind to fail again.
  fio::open(50, "/dev/full", fio::Status::Unknown);
  fio::write_line(50, "x");
  abort_message([] { fio::close(50); });
  EXPECT_FALSE(fio::is_open(50));
  fio::close(50);  // nothing happens
}

// The binary layouts are checked independently by numpy where it exists.
TEST(Units, NumpyReadsWhatWeWrite) {
  // The interpreter's path comes from the environment. Without it the test is skipped, not failed.
  const char* py = std::getenv("TALVEX_PYTHON");
  if (!py || !fio::file_exists(py)) GTEST_SKIP() << "no python with numpy";
  ScratchDir dir("numpy");
  fio::open(36, "r.bin", fio::Status::Replace, fio::Form::Unformatted);
  // Each element spells its own indices, a(2,3) = 23, so swapped rows and columns would be
  // noticed.
  FArray2<double> a(2, 3);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 2; ++i) a(i, j) = 10 * i + j;
  int n = 6;
  // The record is 4 + 48 = 52 bytes: n at offset 4, the array from 8 to 55 and the closing length
  // at 56. The array is stored column by column, which is why the script reshapes to (3,2) and
  // transposes.
  fio::write_record(36, {fio::bytes(n), fio::bytes(a)});
  fio::close(36);
  write_file("chk.py",
             "import numpy as np\n"
             "b = open('r.bin','rb').read()\n"
             "n0 = np.frombuffer(b[0:4], '<i4')[0]\n"
             "n = np.frombuffer(b[4:8], '<i4')[0]\n"
             "a = np.frombuffer(b[8:8+48], '<f8').reshape((3,2)).T\n"
             "n1 = np.frombuffer(b[56:60], '<i4')[0]\n"
             "assert n0 == 52 and n1 == 52 and n == 6, (n0, n1, n)\n"
             "assert a[1,2] == 23 and a[0,0] == 11, a\n");
  // A failed assert gives Python a non-zero exit status. The script opens r.bin by its bare name,
  // so it must run in the scratch folder.
  EXPECT_EQ(std::system((std::string(py) + " chk.py").c_str()), 0);
}

}  // namespace
