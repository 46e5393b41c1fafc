//===-- tests/Dod2i/SedimentFormulaTest.cpp - thresholds, drag, transport -*- C++ -*-===//
/// \file
/// \brief Thresholds, roughness, drag and transport rates against values
/// worked out by hand from the published formulae for a few grain sizes and
/// flows; still water, the limits of each formula and their aborts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Dod2i/dod2i_friction.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_transport.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace d = dod2i_mod;

class SedimentFormula : public ::testing::Test {
 protected:
  void SetUp() override {
    d::s = 2.65;
    d::wvisco = 1.36e-6;
    d::islope = 0;
    d::iasym = 0;
  }
};

TEST_F(SedimentFormula, Thresholds) {
  struct Case {
    double d50, d90, htot, tp, dstar, theta, tau, ucr_c, ucr_w;
  } cases[] = {
      // d50 = 0.0005 is still the fine range, 0.002 the coarse one.
      {0.0005, 0.00125, 1, 10, 10.303743746862915, 0.03269007364731346, 0.2645689385461197,
       0.31142767727787274, 0.2623688617623908},
      {0.002, 0.005, 2, 0, 41.21497498745166, 0.03682572779539104, 1.1921592859201942,
       0.6542529560979526, 0.0},
      {0.0002, 0.0005, 3, 8, 4.121497498745167, 0.05480763252142628, 0.17742874876161333,
       0.3551008043011639, 0.18014067429349628},
  };
  for (const auto& c : cases) {
    double dstar, ucr_c, ucr_w, theta, tau;
    compute_thresh(c.d50, c.d90, c.htot, c.tp, dstar, ucr_c, ucr_w, theta, tau);
    EXPECT_NEAR(dstar, c.dstar, 1e-12 * c.dstar) << c.d50;
    EXPECT_NEAR(theta, c.theta, 1e-13) << c.d50;
    EXPECT_NEAR(tau, c.tau, 1e-12) << c.d50;
    EXPECT_NEAR(ucr_c, c.ucr_c, 1e-12) << c.d50;
    EXPECT_NEAR(ucr_w, c.ucr_w, 1e-12) << c.d50;
  }
  for (double bad : {0.0021, 0.00004, std::nan("")}) {
    double a, b, e, f, g;
    EXPECT_EQ(abort_message([&] { compute_thresh(bad, 0.001, 1, 0, a, b, e, f, g); }),
              "dod2i_friction: d50 not valid");
  }
}

TEST_F(SedimentFormula, Drag) {
  double cd = -1;
  compute_drag(0.0005, 1, 0.001, 2, 0, 2, cd);
  EXPECT_NEAR(cd, 0.004584320671850299, 1e-15);
  compute_drag(0.0005, 1, 0.02, 2, 0, -2, cd);  // z0/htot above 0.01: the cap
  EXPECT_EQ(cd, 0.012310294448322611);
  // Alluvial: theta = 2.2657 above 0.06.
  compute_drag(0.0005, 1, 0.001, 2, 0, 3, cd);
  EXPECT_NEAR(cd, 0.007512442059262309, 1e-14);
  // Below the alluvial threshold: the fixed coefficient.
  compute_drag(0.0005, 1, 0.001, 0.05, 0, -3, cd);
  EXPECT_EQ(cd, 0.0024999999441206455);
  // Around the threshold: the flat-bed value up to theta = 0.06, above it
  // the alluvial stress 2.5 rho g (s-1) d50 sqrt(theta - 0.06) over rho U^2;
  // the single-precision 0.06 (0.0599999987) lies just below it, where the
  // root would be of a negative number.  Skin drag of z0/htot = 0.001:
  // (0.4 / (ln 0.001 + 1))^2; theta = 1000 cd U^2 / (1650 9.81 d50).
  const double cds = std::pow(0.4 / (std::log(0.001) + 1), 2), den = 1.65 * 9810 * 0.0005;
  for (double theta : {0.0599999, 0.05999999925, 0.06, 0.0600001, 0.3}) {
    const double u = std::sqrt(theta * den / (1000 * cds));
    const double th = 1000 * cds * u * u / den;  // the Shields number the routine sees
    const double expect = th <= 0.06 ? 0.0024999999441206455
                                     : 9.81 * std::sqrt(th - 0.06) * 2.5 * 1650 * 0.0005 / (1000 * u * u);
    compute_drag(0.0005, 1, 0.001, u, 0, 3, cd);
    EXPECT_TRUE(std::isfinite(cd)) << theta;
    EXPECT_NEAR(cd, expect, 1e-8 * expect) << theta;
    EXPECT_GT(cd, 0) << theta;
  }
  for (int id : {1, 0, -1}) {
    cd = 0.123;
    compute_drag(0.0005, 1, 0.001, 2, 0, id, cd);
    EXPECT_EQ(cd, 0.123) << id;
  }
}

TEST_F(SedimentFormula, BedformsSoulsby) {
  double dstar, ucr_c, ucr_w, theta, tau;
  compute_thresh(0.0005, 0.00125, 1, 10, dstar, ucr_c, ucr_w, theta, tau);
  // Quiet water: every bedform length keeps its entry value, z0 is at
  // least the skin roughness.
  double z0cr = 0.01, z0wr = 0.02, z0sw = 0.03, z0 = -1;
  bedform_predictor_s97(0.0005, 1, 0, 0, 0, 10, tau, theta, z0cr, z0wr, z0sw, z0);
  EXPECT_EQ(z0cr, 0.01);
  EXPECT_EQ(z0wr, 0.02);
  EXPECT_EQ(z0sw, 0.03);
  EXPECT_DOUBLE_EQ(z0, 0.03 + 0.02);
  // A slow current above the threshold, skin Shields number below 0.8:
  // ripples of length 1000 d50 and height a seventh of it.
  z0cr = z0wr = z0sw = 0;
  bedform_predictor_s97(0.0005, 1, 0.5, 0, 0, 10, tau, theta, z0cr, z0wr, z0sw, z0);
  const double lambda = 0.5, delta = lambda / 7;
  EXPECT_DOUBLE_EQ(z0cr, delta * delta / lambda);
  EXPECT_EQ(z0wr, 0);
  EXPECT_GE(z0, z0cr);
}

TEST_F(SedimentFormula, EngelundHansen) {
  double q[2];
  eh67(0.003, 0.0003, 0.6, 0.8, 0, q);
  EXPECT_NEAR(q[0], 6.271565738365356e-05, 1e-17);
  EXPECT_NEAR(q[1], 8.362087651153809e-05, 1e-17);
  eh67(0.003, 0.0003, 0.6, 0.8, 5.0 / 8, q);  // 1 - 1.6 slope = 0
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 0);
  eh67(0.003, 0.0003, 0, 0, 0, q);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(abort_message([&] { eh67(0, 0.0003, 1, 0, 0, q); }), "eh67: Cd<=0");
}

TEST_F(SedimentFormula, AckersWhite) {
  double q[2] = {9, 9};
  aw73(0.003, 0.0003, 0, 0, 2, 0, 5, q);  // still water
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 0);
  EXPECT_EQ(abort_message([&] { aw73(0.003, 0.0003, 0, 0, 2, 0, 0.9, q); }),
            "dod2i: D_star out of range in AW73");
  // D* = 60 uses the fitted set; just above it the fixed set (n = 0, A =
  // 0.17, m = 1.78, C = 0.025) by hand.
  aw73(0.003, 0.002, 1.0, 0, 2, 0, 60, q);
  const double q60 = q[0];
  aw73(0.003, 0.002, 1.0, 0, 2, 0, 60.5, q);
  const double fgr = 1.0 / std::sqrt(1.65 * 9.81 * 0.002) * (1.0 / (2.46 * std::log(10 * 2 / 0.002)));
  EXPECT_NEAR(q[0], 0.025 * 1.0 * 0.002 * std::pow((fgr - 0.17) / 0.17, 1.78), 1e-15);
  EXPECT_EQ(q[1], 0);
  EXPECT_NE(q60, q[0]);
}

TEST_F(SedimentFormula, SoulsbyVanRijnAndVanRijn) {
  const double grad[2] = {0, 0};
  double qb[2], qs[2];
  svr97_bedl(0.003, 0.0003, 1, 0, 2, grad, 0.3, 0.2, 0, qb);
  EXPECT_NEAR(qb[0], 6.546599294031459e-05, 1e-17);
  EXPECT_EQ(qb[1], 0);
  svr97_susp(0.003, 0.0003, 1, 0, 6.182246248117749, 0.3, 0, qs);
  EXPECT_NEAR(qs[0], 0.00030642272430158116, 1e-16);
  vr07_bedl(0.003, 0.0003, 1, 0, 2, grad, 0, 0.3, 0.2, 0.2, qb);
  EXPECT_NEAR(qb[0], 2.4624769323934226e-05, 1e-17);
  vr07_susp(0.0003, 1, 0, 0, 6.182246248117749, 0.3, 0.2, qs);
  EXPECT_NEAR(qs[0], 0.00030642272430158116, 1e-16);
  // Below the threshold and in still water: nothing.
  for (double u : {0.0, 0.2}) {
    svr97_bedl(0.003, 0.0003, u, 0, 2, grad, 0.3, 0.2, 0, qb);
    vr07_susp(0.0003, u, 0, 0, 6.0, 0.3, 0.2, qs);
    EXPECT_EQ(qb[0], 0);
    EXPECT_EQ(qs[0], 0);
  }
  // Speed capped at 1.8 m/s, direction kept.
  vr07_bedl(0.003, 0.0003, 1.8, 0, 2, grad, 0, 0.3, 0.2, 0.2, qb);
  const double q18 = qb[0];
  vr07_bedl(0.003, 0.0003, 1.5, 2.0, 2, grad, 0, 0.3, 0.2, 0.2, qb);
  EXPECT_NEAR(std::hypot(qb[0], qb[1]), q18, 1e-15);
  EXPECT_NEAR(qb[1] / qb[0], 2.0 / 1.5, 1e-12);
  // Aborts.
  EXPECT_EQ(abort_message([&] { svr97_bedl(0, 0.0003, 1, 0, 2, grad, 0.3, 0.2, 0, qb); }),
            "svr97_bedl: Cd<=0");
  EXPECT_EQ(abort_message([&] { svr97_susp(0.003, 0.0003, 1, 0, 0, 0.3, 0, qs); }),
            "svr97_susp:");  // the abort line drops trailing blanks
  EXPECT_EQ(abort_message([&] { vr07_susp(0.0003, 1, 0, 0, 0, 0.3, 0.2, qs); }),
            "vr07_susp: D_star<=0");
  vr07_susp(0.0003, 0.1, 0, 0, 0, 0.3, 0.2, qs);  // D* not tested below the threshold
  EXPECT_EQ(qs[0], 0);
}

TEST_F(SedimentFormula, BedSlopeFactors) {
  double as, an;
  const double across[2] = {0, 0.1};
  lesser04_slope(0.003, 0.0003, 1, 0, across, 0.2, as, an);
  EXPECT_EQ(as, 1);  // islope 0
  EXPECT_EQ(an, 0);
  d::islope = 2;
  lesser04_slope(0.003, 0.0003, 1, 0, across, 0.2, as, an);
  EXPECT_DOUBLE_EQ(as, 1);
  EXPECT_DOUBLE_EQ(an, 1.5 * std::sqrt(0.2 / 3.0) * 0.1);
  // The bedload turns toward the deeper side (+y).
  double qb[2];
  svr97_bedl(0.003, 0.0003, 1, 0, 2, across, 0.3, 0.2, 0, qb);
  EXPECT_GT(qb[1], 0);
  EXPECT_GT(qb[0], 0);
  // Downslope gradient 0.6 along the flow: capped at 0.9 tan 30.
  const double down[2] = {0.6, 0};
  lesser04_slope(0.003, 0.0003, 1, 0, down, 0.2, as, an);
  const double t = std::tan(M_PI / 6), gc = 0.9 * t;
  EXPECT_NEAR(as, t / ((t - gc) * std::cos(std::atan(gc))), 1e-12);
}

TEST_F(SedimentFormula, CombinedWaveCurrent) {
  const double grad[2] = {0, 0};
  const double dstar = 6.182246248117749, theta_cr = 0.042031828624128124;
  double qb[2] = {7, 7}, qs[2] = {7, 7};
  // No waves, still water: no suspended load, the bedload left as it was.
  cl11_tot(0.0003, dstar, grad, 0, 2, theta_cr, 0, 0, 0, 0, 0, qb, qs);
  EXPECT_EQ(qs[0], 0);
  EXPECT_EQ(qs[1], 0);
  EXPECT_EQ(qb[0], 7);
  // A current of 1 m/s along +x in 2 m of water over 0.3 mm sand; the
  // roughness search stops at ks = 0.048.
  cl11_tot(0.0003, dstar, grad, 0, 2, theta_cr, 0, 1, 0, 0, 0, qb, qs);
  EXPECT_NEAR(qb[0], 0.000165931030975919, 1e-15);
  EXPECT_NEAR(qs[0], 0.00022264126507654352, 1e-15);
  EXPECT_EQ(qb[1], 0);
  EXPECT_EQ(qs[1], 0);
  double rb[2], rs[2];
  cl11_tot(0.0003, dstar, grad, 0, 2, theta_cr, 0, -1, 0, 0, 0, rb, rs);
  EXPECT_NEAR(rb[0], -qb[0], 1e-18);
  EXPECT_NEAR(rs[0], -qs[0], 1e-18);
  // Waves as high as twice the depth end the run.
  EXPECT_EQ(abort_message([&] { cl11_tot(0.0003, dstar, grad, 4, 2, theta_cr, 8, 0.5, 0, 0, 50, qb, qs); }),
            "cl11_tot: tmp=0 (2)");
  // Waves along the current carry sediment forward.
  cl11_tot(0.0003, dstar, grad, 0.5, 2, theta_cr, 8, 0.5, 0, 0, 30, qb, qs);
  EXPECT_GT(qb[0], 0);
  EXPECT_GT(qs[0], 0);
  // Reference values of the wave branches, worked out step by step from
  // the formulae in a separate calculation: 0.5 m waves of 8 s and 30 m in
  // 2 m of water over 0.3 mm sand.  Linear waves: Uw = pi hs / (tp sinh(k h))
  // = 0.45532, ks = 0.047, fc = 0.0084552, phase-lag P = 0.075813 and net
  // Shields number 0.51880 along the waves.  Across them (current at
  // 53.1 degrees to waves from 0.5 rad) P = 0.062963, theta_net = 0.48169.
  // With asymmetry over a bed rising 2 % toward the waves, Elfrink's crest
  // and trough give Uw = (uc + ut)/2 = 0.44571, uc = 0.52713, tc = 3.4774 s.
  struct WaveCase {
    double gx, u, v, wdir;
    int iasym;
    double qb[2], qs[2];
  };
  const WaveCase waves[] = {
      {0, 0.5, 0, 0, 0, {2.9310176010764244e-05, 0}, {2.12973097002922e-05, 0}},
      {0, 0.3, 0.4, 0.5, 0, {1.9113026149316387e-05, 2.2148366721544227e-05},
       {1.4121287294227471e-05, 1.6587824625806823e-05}},
      {-0.02, 0.5, 0, 0, 1, {2.9142073199880266e-05, 0}, {1.991795388128234e-05, 0}},
  };
  for (const auto& w : waves) {
    d::iasym = w.iasym;
    const double gr[2] = {w.gx, 0};
    double wb[2], wsus[2];
    cl11_tot(0.0003, dstar, gr, 0.5, 2, theta_cr, 8, w.u, w.v, w.wdir, 30, wb, wsus);
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(wb[c], w.qb[c], 1e-11 * std::fabs(w.qb[0]) + 1e-20) << w.u << " " << c;
      EXPECT_NEAR(wsus[c], w.qs[c], 1e-11 * std::fabs(w.qs[0]) + 1e-20) << w.u << " " << c;
    }
  }
  d::iasym = 0;
  // With asymmetry over a flat bed the crest is undefined: linear waves.
  d::iasym = 1;
  double ab[2], as[2];
  cl11_tot(0.0003, dstar, grad, 0.5, 2, theta_cr, 8, 0.5, 0, 0, 30, ab, as);
  EXPECT_EQ(ab[0], qb[0]);
  EXPECT_EQ(as[0], qs[0]);
  const double rising[2] = {-0.02, 0};
  cl11_tot(0.0003, dstar, rising, 0.5, 2, theta_cr, 8, 0.5, 0, 0, 30, ab, as);
  EXPECT_TRUE(std::isfinite(ab[0]) && std::isfinite(as[0]));
  d::iasym = 0;
  EXPECT_EQ(abort_message([&] { cl11_tot(0.0003, dstar, grad, 0, 0, theta_cr, 0, 1, 0, 0, 0, qb, qs); }),
            "cl11_tot: htot<=0");
}

TEST_F(SedimentFormula, WaveAsymmetry) {
  double series[50], uc, ut, tc, tt;
  for (double& x : series) x = 99;
  // A bed rising toward the waves (a flat bed leaves the crest duration
  // undefined, and the total load then falls back to linear waves).
  wave_asymmetry_elfrink(1, 8, 0, 5, -0.02, 0, 50, series, uc, ut, tc, tt);
  EXPECT_EQ(series[0], 0);   // phase 0
  EXPECT_EQ(series[49], 99);  // element nt is not written
  for (int i = 1; i < 49; ++i) EXPECT_NE(series[i], 99) << i;
  EXPECT_GT(uc, 0);
  EXPECT_GT(ut, 0);
  EXPECT_NEAR(tc + tt, 8, 1e-12);
  // The crest is faster than the trough under shoaling waves.
  EXPECT_GT(uc, ut);
  // Reference values worked out step by step from the formulae: kh = 1.2730
  // (Lh = 10.541), xi = 0.14521, T1 = 0.45061 after the 0.99 reduction,
  // T2 = 0.19314, T4 = 0.78769, crest shape Q = 0.17618.
  EXPECT_NEAR(uc, 0.7189270608745402, 1e-12);
  EXPECT_NEAR(ut, 0.5070885091661503, 1e-12);
  EXPECT_NEAR(tc, 3.6048409989376484, 1e-11);
  EXPECT_NEAR(tt, 4.395159001062352, 1e-11);
  const double samples[] = {0.0, 0.11877902713045668, 0.23429334783022296, 0.3433679879078436,
                            0.44300497131073213};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(series[i], samples[i], 1e-12) << i;
  EXPECT_NEAR(series[48], -0.07627396069130091, 1e-12);
  EXPECT_EQ(abort_message([&] { wave_asymmetry_elfrink(1, 8, 0, 0, 0, 0, 50, series, uc, ut, tc, tt); }),
            "SED_TRANS: (1)");
  EXPECT_EQ(abort_message([&] { wave_asymmetry_elfrink(1, 8, 0, 5, 0, 0, 1, series, uc, ut, tc, tt); }),
            "SED_TRANS: (7)");
}

}  // namespace
}  // namespace talvex::test
