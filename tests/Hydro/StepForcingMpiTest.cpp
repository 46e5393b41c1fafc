//===-- tests/Hydro/StepForcingMpiTest.cpp - boundary forcing across subdomains -*- C++ -*-===//
/// \file
/// \brief The forcing phases of a step on a strip split among the processes:
/// every process reads the boundary histories to the same values, the
/// cross-section of a discharge boundary that spans several subdomains is
/// summed once per side, and every open-boundary side held, resident or
/// ghost, gets the same prescribed velocities on 1, 2 and 4 processes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/boundary.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/stations_grid.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

constexpr int kLevels = 3;

/// uv3D.th values of record r (from 1), boundary node m (1..3), level l and
/// component c (1 u, 2 v).
float uv_value(int r, int m, int l, int c) {
  return static_cast<float>(r * r + 10 * m + l + (c == 2 ? 0.5 : 0.0));
}

void write_uv3d(int nrec) {
  std::ofstream f("uv3D.th", std::ios::binary);
  for (int r = 1; r <= nrec; ++r) {
    std::vector<float> rec{static_cast<float>((r - 1) * 100)};
    for (int m = 1; m <= 3; ++m)
      for (int l = 1; l <= kLevels; ++l)
        for (int c = 1; c <= 2; ++c) rec.push_back(uv_value(r, m, l, c));
    f.write(reinterpret_cast<const char*>(rec.data()), rec.size() * 4);
  }
}

/// The boundary state that set-up allocates, on this rank's local grid:
/// temperature and salinity with one tracer each, no tracer boundary
/// condition.
void boundary_state() {
  using namespace g;
  ntrs = 0;
  ntrs(1) = ntrs(2) = 1;
  ntracers = 0;
  for (int i = 1; i <= ntr_modules; ++i) {
    tr_mname(i) = i == 1 ? "TEM" : i == 2 ? "SAL" : "   ";
    irange_tr(1, i) = ntracers + 1;
    ntracers += ntrs(i);
    irange_tr(2, i) = ntracers;
  }
  const int nb = nope_global, nt = ntracers;
  iettype.allocate(nb), ifltype.allocate(nb), itrtype.allocate(10, nb), trobc.allocate(10, nb);
  vobc1.allocate(nb), vobc2.allocate(nb), eth.allocate(mnond_global, nb), qthcon.allocate(nb);
  th_dt.allocate(nt, 5), th_time.allocate(nt, 2, 5), ath.allocate(nb, nt, 2, 5);
  ath2.allocate(nt, nvrt, neta_global, 2, 5);
  uthnd.allocate(nvrt, mnond_global, nb), vthnd.allocate(nvrt, mnond_global, nb);
  eta_mean.allocate(npa), trth.allocate(nt, nvrt, mnond_global, nb);
  xlon.allocate(npa), ylat.allocate(npa), fun_lat.allocate(Range{0, 2}, npa);
  carea.allocate(nb), clen.allocate(nb);
  uth.allocate(nvrt, nsa), vth.allocate(nvrt, nsa);
  eta2.allocate(npa), snx.allocate(nsa), sny.allocate(nsa), idry_s.allocate(nsa);
  idry_s = 0;
  eta_mean = -99, uthnd = -99, vthnd = -99, uth = -99, vth = -99, eth = 0, qthcon = 0;
  trth = 0, eta2 = 0;
  for (int j = 1; j <= nsa; ++j) snx(j) = sframe(1, 1, j), sny(j) = sframe(2, 1, j);
  ntrtype1 = 0, nnode_tr2 = 0;
  nettype = nfltype = nettype2 = nfltype2 = nnode_et = nnode_fl = 0;
  lflbc = false;
  lreadll = false;
  // Per-step work arrays of the driver.
  tide_pot.allocate(npa), vsource.allocate(nea);
  bdef.deallocate(), bdef2.deallocate();
}

int global_sum(int v) {
  int s = 0;
  MPI_Allreduce(&v, &s, 1, MPI_INT, MPI_SUM, talvex_msgp::comm);
  return s;
}

TEST(StepForcingMpi, BoundaryValuesAndSideVelocitiesAgreeOnEveryPartition) {
  ScratchDir dir("step_forcing_mpi");
  fio::reset_units();
  // A strip of 6 x 2 cells of 10 m, depth 5 + x/10: open boundary 1 is the
  // bottom edge y = 0 (7 nodes), boundary 2 the right edge x = 60 (3 nodes,
  // its first node the corner shared with boundary 1).
  const GlobalTables t = build_tables(rect_grid(6, 2, 10, 10));
  build_local_grid(t, stripes(t, talvex_msgp::nproc));
  g::nvrt = kLevels;
  g::dt = 100, g::h0 = 0.01, g::ntip = 0, g::nws = 0, g::ibc = 1, g::if_source = 0;
  g::nramp = 0, g::nrampwind = 0, g::ibdef = 1;
  boundary_state();

  // Boundary 1: discharge history; boundary 2: velocity profiles from
  // "uv3D.th" plus one tidal constituent.
  const double amig = 1.405e-4, ff = 0.98, face_deg = 30;
  std::string bct = "start\n0 50.\n1\nM2\n" + fio::list_string(amig, ff, face_deg) +
                    "\n2\n7 0 1 0 0\n3 0 5 0 0\nM2\n";
  for (int m = 1; m <= 3; ++m) bct += fio::list_string(0.1 * m, 10.0 * m, 0.2, 45.0) + "\n";
  write_file("bctides.in", bct);
  write_file("flux.th", "0. -480.\n100. -960.\n200. -1920.\n");
  write_uv3d(3);
  init_boundary_conditions();
  ASSERT_TRUE(g::lflbc);

  const double time = 150;  // between records 2 and 3 of both histories
  g::it_main = 1;
  g::time_stamp = time;
  step_ramps_tide(1);
  step_history_values(1);
  step_obc_velocities(1);

  // The same global values on every process.
  EXPECT_DOUBLE_EQ(g::qthcon(1), -1440.0);
  for (int m = 1; m <= 3; ++m)
    for (int l = 1; l <= kLevels; ++l) {
      EXPECT_DOUBLE_EQ(g::uthnd(l, m, 2), 0.5 * uv_value(2, m, l, 1) + 0.5 * uv_value(3, m, l, 1));
      EXPECT_DOUBLE_EQ(g::vthnd(l, m, 2), 0.5 * uv_value(2, m, l, 2) + 0.5 * uv_value(3, m, l, 2));
    }
  // Cross-sections: six sides of mean depth 5.5 .. 10.5 and two of 11.
  EXPECT_NEAR(g::carea(1), 480.0, 1e-10);
  EXPECT_NEAR(g::clen(1), 60.0, 1e-12);
  EXPECT_NEAR(g::carea(2), 220.0, 1e-10);
  EXPECT_NEAR(g::clen(2), 20.0, 1e-12);

  // Every side held on an open boundary, ghost sides included.
  const double pi = 3.141592653589793;
  int resident[3] = {0, 0, 0};
  for (int i = 1; i <= g::nsa; ++i) {
    const int b = g::isbs(i);
    if (b < 1) continue;
    if (i <= g::ns) ++resident[b];
    SCOPED_TRACE("global side " + std::to_string(g::islg(i)));
    for (int k = 1; k <= kLevels; ++k) {
      if (b == 1) {
        // -1440 m3/s through 480 m2: 3 m/s inward, along +y.
        EXPECT_NEAR(g::uth(k, i), 0.0, 1e-14);
        EXPECT_NEAR(g::vth(k, i), 3.0, 1e-14);
      } else {
        const int p1 = static_cast<int>(g::ycj(i) / 10) + 1;  // positions p1, p1 + 1
        double u = 0, v = 0;
        for (int p = p1; p <= p1 + 1; ++p) {
          u += 0.5 * (0.5 * uv_value(2, p, k, 1) + 0.5 * uv_value(3, p, k, 1));
          v += 0.5 * (0.5 * uv_value(2, p, k, 2) + 0.5 * uv_value(3, p, k, 2));
        }
        for (int p = p1; p <= p1 + 1; ++p) {
          const double arg = amig * time + face_deg * pi / 180;
          u += 0.5 * ff * 0.1 * p * std::cos(arg - 10.0 * p * pi / 180);
          v += 0.5 * ff * 0.2 * std::cos(arg - 45.0 * pi / 180);
        }
        EXPECT_NEAR(g::uth(k, i), u, 1e-12);
        EXPECT_NEAR(g::vth(k, i), v, 1e-12);
      }
    }
  }
  EXPECT_EQ(global_sum(resident[1]), 6);
  EXPECT_EQ(global_sum(resident[2]), 2);

  // Dry sides carry no flow, so the discharge goes through the wet ones
  // alone: with the sides of boundary 1 between x = 20 and 50 dry, its
  // cross-section is that of the sides x = 0..20 and 50..60 (mean depths
  // 5.5, 6.5 and 10.5 over 10 m each) while the length stays 60 m, and the
  // speed rises to 1440 / 225 m/s.
  for (int i = 1; i <= g::nsa; ++i)
    if (g::isbs(i) == 1 && g::xcj(i) > 20 && g::xcj(i) < 50) g::idry_s(i) = 1;
  step_obc_velocities(1);
  EXPECT_NEAR(g::carea(1), 225.0, 1e-10);
  EXPECT_NEAR(g::clen(1), 60.0, 1e-12);
  EXPECT_NEAR(g::carea(2), 220.0, 1e-10);
  for (int i = 1; i <= g::nsa; ++i) {
    if (g::isbs(i) == 1) {
      EXPECT_NEAR(g::vth(1, i), 1440.0 / 225.0, 1e-12);
    }
  }
  // A wet side counts at least h0 as its depth.
  g::idry_s = 0;
  g::eta2 = -1000;
  step_obc_velocities(1);
  EXPECT_NEAR(g::carea(1), 0.01 * 60, 1e-12);
  EXPECT_NEAR(g::carea(2), 0.01 * 20, 1e-12);
  // A boundary whose sides are all dry has no cross-section and the run
  // ends on every process.
  g::idry_s = 1;
  // (A process that holds no boundary side has nothing to refuse; in a run
  // the abort of the others ends it.)
  bool holds_side = false;
  for (int i = 1; i <= g::nsa; ++i) holds_side = holds_side || g::isbs(i) >= 1;
  if (holds_side) {
    const std::string m = abort_message([] { step_obc_velocities(1); });
    EXPECT_TRUE(begins_with(m, "Dry bnd side 2")) << m;
  }
}

}  // namespace
}  // namespace talvex::test
