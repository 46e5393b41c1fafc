//===-- tests/Hydro/NudgingInputsTest.cpp - 3-D nudging targets -*- C++ -*-===//
#include <gtest/gtest.h>

#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace {

using namespace talvex;
namespace g = talvex_glbl;

/// Three nodes held here, two levels, module 1 with two tracers nudged from
/// "TEM_nu.in" (snapshots every 100 s, the value of a tracer t at level l
/// and node n of snapshot s being 1000 s + 100 n + 10 l + t), module 2
/// with one tracer not nudged.
class NudgingInputs : public ::testing::Test {
 protected:
  talvex::test::ScratchDir dir{"nudging_inputs"};

  static float value(int s, int n, int l, int t) { return 1000.f * s + 100.f * n + 10.f * l + t; }

  void write_file(const std::vector<float>& times) {
    fio::open(7, "TEM_nu.in", fio::Status::Replace, fio::Form::Unformatted);
    for (std::size_t s = 0; s < times.size(); ++s) {
      fio::write_record(7, {fio::bytes(times[s])});
      for (int n = 1; n <= 3; ++n) {
        std::vector<float> rec;
        for (int l = 1; l <= 2; ++l)
          for (int t = 1; t <= 2; ++t) rec.push_back(value(int(s) + 1, n, l, t));
        fio::write_record(7, {fio::bytes(rec.data(), rec.size())});
      }
    }
    fio::close(7);
  }

  void SetUp() override {
    g::np_global = g::npa = 3;
    g::nvrt = 2;
    g::ntracers = 3;
    g::ipgl.allocate(3);
    for (int i = 1; i <= 3; ++i) g::ipgl(i) = g::llist_type{0, i, nullptr};
    g::ntrs = 0;
    g::inu_tr = 0;
    g::ntrs(1) = 2, g::irange_tr(1, 1) = 1, g::irange_tr(2, 1) = 2, g::inu_tr(1) = 2;
    g::ntrs(2) = 1, g::irange_tr(1, 2) = 3, g::irange_tr(2, 2) = 3, g::inu_tr(2) = 1;
    g::tr_mname(1) = "TEM";
    g::step_nu_tr = 100.0;
    for (auto* a : {&g::trnd_nu1, &g::trnd_nu2, &g::trnd_nu}) a->allocate(3, 2, 3), *a = -5.f;
    g::swild9.allocate(3, 2);
  }
  void TearDown() override { fio::close(85); }

  /// Opens the file as set-up leaves it: the first two snapshots read.
  void prime(const std::vector<float>& times) {
    write_file(times);
    fio::open(85, "TEM_nu.in", fio::Status::Old, fio::Form::Unformatted);
    for (int s = 1; s <= 2; ++s) {
      float t;
      fio::read_record(85, {fio::mbytes(t)});
      for (int n = 1; n <= 3; ++n) {
        std::vector<float> rec(4);
        fio::read_record(85, {fio::mbytes(rec.data(), 4)});
        auto& a = s == 1 ? g::trnd_nu1 : g::trnd_nu2;
        for (int l = 1; l <= 2; ++l)
          for (int t = 1; t <= 2; ++t) a(t, l, n) = rec[(l - 1) * 2 + t - 1];
      }
    }
    g::time_nu_tr = g::step_nu_tr;
  }

  void step_to(double t) {
    g::time_stamp = t;
    step_nudging_inputs(0);
  }
};

TEST_F(NudgingInputs, InterpolatesBetweenSnapshotsAndReadsOneAtATime) {
  prime({0.f, 100.f, 200.005f, 300.f});
  step_to(100.0);  // at the later snapshot: nothing read, its values
  EXPECT_EQ(g::trnd_nu(2, 1, 3), value(2, 3, 1, 2));
  EXPECT_EQ(g::trnd_nu(3, 1, 3), -5.f);  // the module nudged from a field only
  step_to(150.0);  // halfway to the third snapshot (time off by 0.005 s)
  EXPECT_EQ(g::time_nu_tr, 200.0);
  EXPECT_FLOAT_EQ(g::trnd_nu(1, 2, 1), 0.5f * (value(2, 1, 2, 1) + value(3, 1, 2, 1)));
  EXPECT_EQ(g::trnd_nu1(1, 2, 1), value(2, 1, 2, 1));
  step_to(275.0);
  EXPECT_EQ(g::time_nu_tr, 300.0);
  EXPECT_FLOAT_EQ(g::trnd_nu(2, 2, 2), 0.25f * value(3, 2, 2, 2) + 0.75f * value(4, 2, 2, 2));
}

TEST_F(NudgingInputs, RefusesSnapshotsOutOfSequenceAndTimeThatOutrunsThem) {
  prime({0.f, 100.f, 200.02f});
  EXPECT_TRUE(talvex::test::begins_with(talvex::test::abort_message([&] { step_to(150.0); }),
                                        "Wrong nudging time (2):"));
  fio::close(85);
  prime({0.f, 100.f, 200.f});
  EXPECT_TRUE(talvex::test::begins_with(talvex::test::abort_message([&] { step_to(250.0); }),
                                        "Impossible 82:"));
  fio::close(85);
  prime({0.f, 100.f});
  EXPECT_EQ(talvex::test::abort_message([&] { step_to(150.0); }),
            "STEP: end of TEM_nu.in before the run's end");
}

}  // namespace
