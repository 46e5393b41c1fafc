//===-- tests/Hydro/HotStartTest.cpp - hot start and hot-start output -*- C++ -*-===//
/// \file
/// \brief The whole-grid hot-start file read into the held items, refused
/// hot-start files, the positioning of the time histories and station
/// series at the restart time, and the layout of the per-process hot-start
/// files of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/initial_state.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i_mod.h"
#include "Hydro/talvex_init/hot_start.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "Hydro/talvex_step/hotstart_output.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

/// Switches every input that the hot start positions off, so that a test
/// turns on only what it looks at.
void all_inputs_off() {
  g::nws = 0;
  g::nettype = g::nfltype = g::nettype2 = g::nfltype2 = 0;
  g::ntrtype1 = 0;
  g::nnode_tr2 = 0;
  g::inu_tr = 0;
  g::if_source = 0;
  g::nsources = g::nsinks = 0;
  g::iout_sta = 0;
  g::itur = 0;
}

/// Three global elements, two sides, three nodes, of which this process
/// (rank 0) holds elements 3 (local 1) and 1 (local 2, a ghost), side 2
/// (local 1) and nodes 1 and 3 (local 2 and 1); the others sit on rank 1.
struct SmallState {
  SmallState() {
    all_inputs_off();
    g::ihot = 2;
    g::dt = 100, g::ihfskip = 6;  // the stored step 18 at 1800 s, on a stack boundary
    g::nvrt = 2;
    g::ntracers = 1;
    g::ne_global = 3, g::ns_global = 2, g::np_global = 3;
    g::iegl.allocate(3), g::isgl.allocate(2), g::ipgl.allocate(3);
    g::iegl(1) = {0, 2}, g::iegl(2) = {1, 1}, g::iegl(3) = {0, 1};
    g::isgl(1) = {1, 1}, g::isgl(2) = {0, 1};
    g::ipgl(1) = {0, 2}, g::ipgl(2) = {1, 1}, g::ipgl(3) = {0, 1};
    g::ne = 1, g::nea = g::nea2 = 2, g::ns = g::nsa = 1, g::np = 1, g::npa = 2;
    g::idry_e.allocate(2), g::we.allocate(2, 2), g::tr_el.allocate(1, 2, 2);
    g::idry_s.allocate(1), g::su2.allocate(2, 1), g::sv2.allocate(2, 1);
    g::eta2.allocate(2), g::idry.allocate(2), g::dp.allocate(2);
    g::tr_nd.allocate(1, 2, 2), g::tr_nd0.allocate(1, 2, 2);
    for (auto* a : {&g::q2, &g::xl, &g::dfv, &g::dfh, &g::dfq1, &g::dfq2, &g::qnon}) {
      a->allocate(2, 2);
      *a = -1.0;
    }
    g::xlmin2.allocate(2);
    g::idry_e = -1, g::we = -1.0, g::tr_el = -1.0, g::idry_s = -1, g::su2 = -1.0,
    g::sv2 = -1.0, g::eta2 = -1.0, g::idry = -1, g::dp = -1.0, g::tr_nd = -1.0,
    g::tr_nd0 = -1.0;
  }
};

// Values by global number: element e level k w = e + k/8, tracer 100 + e + k/8;
// side s: u = s + k/8, v = -u, then 55, 66; node n: eta n/4, level values
// j*1000 + n + k/8 for the 9 values j = 1..9; depth 10 + n.
double ev(int e, int k, int j) { return j * 100 + e + k / 8.0; }
double sv(int s, int k) { return s + k / 8.0; }
double nv(int n, int k, int j) { return j * 1000 + n + k / 8.0; }

/// A sediment set-up of nb_class classes and nb_layer layers with the state
/// arrays of two elements and two nodes at -1; back to no sediment model at
/// the end of the test.
struct SedimentState {
  SedimentState(int nc, int nl, int idrag) {
    namespace d = dod2i_mod;
    d::nb_class = nc, d::nb_layer = nl, d::idrag = idrag, d::irough = 1;
    for (auto* a : {&d::z0cr_e, &d::z0wr_e, &d::z0sw_e, &d::cdsed, &d::h2}) {
      a->allocate(2);
      *a = -1.0;
    }
    for (auto* a : {&d::d50moy, &d::d90moy}) {
      a->allocate(2, nl);
      *a = -1.0;
    }
    d::f_class.allocate(2, nc, nl);
    d::f_class = -1.0;
  }
  ~SedimentState() { dod2i_mod::nb_class = 0, dod2i_mod::idrag = 0; }
};

// Stored sediment values by global number: element e value j (0-based)
// 500 + e + j/8, node n value j 600 + n + j/8.
double sed_ev(int e, int j) { return 500 + e + j / 8.0; }
double sed_nv(int n, int j) { return 600 + n + j / 8.0; }

struct Writer {
  std::vector<int> elems{2, 3, 1}, sides{2, 1}, nodes{3, 1, 2}, depths{1, 2, 3};
  /// Shape of the sediment records (class and layer counts, reals per
  /// element and per node); none when empty.
  std::vector<int> sediment;
  /// Record number and 0-based value of a sediment record made not finite
  /// (none when the record is 0).
  int sediment_nan_record = 0, sediment_nan_value = 0;
  double time = 1800;
  int step = 18, stack = 4;
  /// Called after every record with the running record count; may write a
  /// stray record or return false to stop the file there.
  std::function<bool(int)> after = [](int) { return true; };

  void write() {
    fio::open(36, "hotstart.in", fio::Status::Replace, fio::Form::Unformatted);
    int rec = 1;
    fio::write_record(36, {fio::bytes(time), fio::bytes(step), fio::bytes(stack)});
    if (!after(rec)) return fio::close(36);
    for (int e : elems) {
      std::vector<double> v;
      for (int k = 1; k <= 2; ++k) v.push_back(ev(e, k, 0)), v.push_back(ev(e, k, 1));
      const int dry = e % 2;
      fio::write_record(36, {fio::bytes(e), fio::bytes(dry), fio::bytes(v.data(), v.size())});
      if (!after(++rec)) return fio::close(36);
    }
    for (int s : sides) {
      std::vector<double> v;
      for (int k = 1; k <= 2; ++k) v.insert(v.end(), {sv(s, k), -sv(s, k), 55.0, 66.0});
      const int dry = s;
      fio::write_record(36, {fio::bytes(s), fio::bytes(dry), fio::bytes(v.data(), v.size())});
      if (!after(++rec)) return fio::close(36);
    }
    for (int n : nodes) {
      std::vector<double> v;
      for (int k = 1; k <= 2; ++k)
        for (int j = 1; j <= 9; ++j) v.push_back(nv(n, k, j));
      const double eta = n / 4.0;
      const int dry = n % 2;
      fio::write_record(36, {fio::bytes(n), fio::bytes(eta), fio::bytes(dry),
                             fio::bytes(v.data(), v.size())});
      if (!after(++rec)) return fio::close(36);
    }
    for (int n : depths) {
      const double d = 10.0 + n;
      fio::write_record(36, {fio::bytes(n), fio::bytes(d)});
      if (!after(++rec)) return fio::close(36);
    }
    if (!sediment.empty()) {
      fio::write_record(36, {fio::bytes(sediment.data(), 4)});
      if (!after(++rec)) return fio::close(36);
      for (int e : elems) {
        std::vector<double> v;
        for (int j = 0; j < sediment[2]; ++j) v.push_back(sed_ev(e, j));
        if (rec + 1 == sediment_nan_record) v[sediment_nan_value] = std::nan("");
        fio::write_record(36, {fio::bytes(e), fio::bytes(v.data(), v.size())});
        if (!after(++rec)) return fio::close(36);
      }
      for (int n : nodes) {
        std::vector<double> v;
        for (int j = 0; j < sediment[3]; ++j) v.push_back(sed_nv(n, j));
        if (rec + 1 == sediment_nan_record)
          v[sediment_nan_value] = std::numeric_limits<double>::infinity();
        fio::write_record(36, {fio::bytes(n), fio::bytes(v.data(), v.size())});
        if (!after(++rec)) return fio::close(36);
      }
    }
    fio::close(36);
  }
};

TEST(HotStart, HeldItemsTakeTheirRecordsWhateverTheOrder) {
  ScratchDir dir("hot_read");
  SmallState s;
  Writer w;
  w.write();
  double t = 0;
  int iths = 0, stack = 0;
  read_hotstart_file(t, iths, stack);
  EXPECT_EQ(t, 1800);
  EXPECT_EQ(iths, 18);
  EXPECT_EQ(stack, 4);
  EXPECT_FALSE(fio::is_open(36));
  // Local element l holds global element {3, 1}[l-1]; global 2 is dropped.
  const int eg[2] = {3, 1}, ng[2] = {3, 1};
  for (int l = 1; l <= 2; ++l) {
    EXPECT_EQ(g::idry_e(l), eg[l - 1] % 2);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(g::we(k, l), ev(eg[l - 1], k, 0));
      EXPECT_EQ(g::tr_el(1, k, l), ev(eg[l - 1], k, 1));
      EXPECT_EQ(g::tr_nd(1, k, l), nv(ng[l - 1], k, 1));
      EXPECT_EQ(g::tr_nd0(1, k, l), nv(ng[l - 1], k, 2));
      int j = 3;
      for (auto* a : {&g::q2, &g::xl, &g::dfv, &g::dfh, &g::dfq1, &g::dfq2, &g::qnon})
        EXPECT_EQ((*a)(k, l), nv(ng[l - 1], k, j++));
    }
    EXPECT_EQ(g::eta2(l), ng[l - 1] / 4.0);
    EXPECT_EQ(g::idry(l), ng[l - 1] % 2);
    EXPECT_EQ(g::dp(l), 10.0 + ng[l - 1]);
  }
  EXPECT_EQ(g::idry_s(1), 2);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(g::su2(k, 1), sv(2, k));
    EXPECT_EQ(g::sv2(k, 1), -sv(2, k));
  }
}

TEST(HotStart, SedimentStateOfTheHeldItems) {
  namespace d = dod2i_mod;
  ScratchDir dir("hot_sediment");
  fio::open(16, "mirror.out", fio::Status::Replace);
  SmallState s;
  // Two classes in two layers: per node cdsed, h2, d50moy and d90moy of
  // each layer, the two fractions of layer 1 and of layer 2.
  SedimentState sed(2, 2, 2);
  Writer w;
  w.sediment = {2, 2, 3, 10};
  w.write();
  double t = 0;
  int iths = 0, stack = 0;
  read_hotstart_file(t, iths, stack);
  const int eg[2] = {3, 1}, ng[2] = {3, 1};
  for (int l = 1; l <= 2; ++l) {
    EXPECT_EQ(d::z0cr_e(l), sed_ev(eg[l - 1], 0));
    EXPECT_EQ(d::z0wr_e(l), sed_ev(eg[l - 1], 1));
    EXPECT_EQ(d::z0sw_e(l), sed_ev(eg[l - 1], 2));
    const int n = ng[l - 1];
    EXPECT_EQ(d::cdsed(l), sed_nv(n, 0));
    EXPECT_EQ(d::h2(l), sed_nv(n, 1));
    EXPECT_EQ(d::d50moy(l, 1), sed_nv(n, 2));
    EXPECT_EQ(d::d50moy(l, 2), sed_nv(n, 3));
    EXPECT_EQ(d::d90moy(l, 1), sed_nv(n, 4));
    EXPECT_EQ(d::d90moy(l, 2), sed_nv(n, 5));
    EXPECT_EQ(d::f_class(l, 1, 1), sed_nv(n, 6));
    EXPECT_EQ(d::f_class(l, 2, 1), sed_nv(n, 7));
    EXPECT_EQ(d::f_class(l, 1, 2), sed_nv(n, 8));
    EXPECT_EQ(d::f_class(l, 2, 2), sed_nv(n, 9));
  }
  fio::close(16);
  EXPECT_EQ(read_file("mirror.out"), "");

  // A file without the sediment records, read by a run whose sediment model
  // carries state: that state stays as set up, and the run log says so.
  ScratchDir dir2("hot_no_sediment");
  fio::open(16, "mirror.out", fio::Status::Replace);
  SmallState s2;
  SedimentState sed2(1, 1, -2);
  Writer w2;
  w2.write();
  read_hotstart_file(t, iths, stack);
  EXPECT_EQ(d::cdsed(1), -1.0);
  EXPECT_EQ(g::dp(1), 13.0);
  fio::close(16);
  EXPECT_EQ(read_file("mirror.out"),
            fio::list_string("hotstart.in holds no sediment state: the sediment model starts "
                             "from its set-up values") + "\n");

  // One class keeps no layers: the drag of a run of one layer continues in
  // a run whose dod2i.in gives three.
  ScratchDir dir3("hot_one_class_layers");
  SmallState s3;
  SedimentState sed3(1, 3, -2);
  Writer w3;
  w3.sediment = {1, 1, 3, 1};
  w3.write();
  read_hotstart_file(t, iths, stack);
  EXPECT_EQ(d::cdsed(1), sed_nv(3, 0));
  EXPECT_EQ(d::cdsed(2), sed_nv(1, 0));
  EXPECT_EQ(d::z0sw_e(2), sed_ev(1, 2));
}

TEST(HotStart, RestartFromZeroKeepsTheStackAndLimitsTheClosure) {
  ScratchDir dir("hot_init");
  SmallState s;
  Writer w;
  w.write();
  fio::open(16, "mirror.out", fio::Status::Replace);
  g::ihot = 1;
  g::itur = 3;
  g::q2min = 3001.2;     // between the q2 of levels 1 and 2 of global node 1
  g::xlmin2(1) = 1e9;    // local node 1 (global 3): every xl raised
  g::xlmin2(2) = 0;
  int iths = -5;
  init_hot_start(iths);
  EXPECT_EQ(iths, 0);
  EXPECT_EQ(g::ifile, 4);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(g::q2(k, 2), std::max(nv(1, k, 3), 3001.2));
    EXPECT_EQ(g::xl(k, 1), 1e9);
    EXPECT_EQ(g::xl(k, 2), nv(1, k, 4));
  }
  fio::close(16);
  EXPECT_EQ(read_file("mirror.out"),
            fio::list_string("hot start at time=", 0.0, 0, " ; stack #=", 4) + "\n");
}

TEST(HotStart, MalformedFilesNameTheFileAndTheRecord) {
  struct Case {
    const char* name;
    std::function<void(Writer&)> change;
    int ihot;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"ends in a side record", [](Writer& w) { w.after = [](int r) { return r < 4; }; }, 2,
       "hotstart.in is truncated in record 5 (side records, 1 of 2)"},
      {"no depth records", [](Writer& w) { w.depths.clear(); }, 2,
       "hotstart.in is truncated in record 10 (depth records, 1 of 3)"},
      {"a record behind the last",
       [](Writer& w) {
         w.after = [](int r) {
           if (r == 12) fio::write_record(36, {fio::bytes(r)});
           return true;
         };
       },
       2, "hotstart.in holds 904 bytes, more than the 892 of its records"},
      {"element out of range", [](Writer& w) { w.elems = {2, 4, 1}; }, 2,
       "hotstart.in record 3: element 4 outside 1..3"},
      {"node given twice", [](Writer& w) { w.nodes = {3, 1, 3}; }, 2,
       "hotstart.in record 9: node 3 given twice"},
      {"depth node zero", [](Writer& w) { w.depths = {1, 0, 3}; }, 2,
       "hotstart.in record 11: node 0 outside 1..3"},
      {"sediment state of another bed",
       [](Writer& w) { w.sediment = {1, 1, 3, 1}; }, 2,
       "hotstart.in record 13: the stored sediment state has classes, layers, reals per "
       "element and per node =  1 1 3 1, the sediment set-up of dod2i.in has  2 1 3 6"},
      {"ends in the sediment node records",
       [](Writer& w) {
         w.sediment = {2, 1, 3, 6};
         w.after = [](int r) { return r < 17; };
       },
       2, "hotstart.in is truncated in record 18 (sediment node records, 2 of 3)"},
      {"a record behind the sediment state",
       [](Writer& w) {
         w.sediment = {2, 1, 3, 6};
         w.after = [](int r) {
           if (r == 19) fio::write_record(36, {fio::bytes(r)});
           return true;
         };
       },
       2, "of its records with the sediment state"},
      {"roughness not finite",
       [](Writer& w) {
         w.sediment = {2, 1, 3, 6};
         w.sediment_nan_record = 15, w.sediment_nan_value = 2;
       },
       2, "READ: value not finite in \"hotstart.in\", record 15"},
      {"bed fraction not finite",
       [](Writer& w) {
         w.sediment = {2, 1, 3, 6};
         w.sediment_nan_record = 19, w.sediment_nan_value = 5;
       },
       2, "READ: value not finite in \"hotstart.in\", record 19"},
      {"negative time", [](Writer& w) { w.time = -1; }, 2, "cannot continue from time, step, stack"},
      {"stack 0", [](Writer& w) { w.stack = 0; }, 2, "cannot continue from time, step, stack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("hot_bad");
    SmallState s;
    SedimentState sed(2, 1, 2);
    g::ihot = c.ihot;
    Writer w;
    c.change(w);
    w.write();
    double t;
    int iths, stack;
    const std::string m = abort_message([&] { read_hotstart_file(t, iths, stack); });
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
  }
  // With ihot 1 the stored time is not used, so it is not refused.
  ScratchDir dir("hot_time_unused");
  SmallState s;
  g::ihot = 1;
  Writer w;
  w.time = -1;
  w.write();
  double t;
  int iths, stack;
  read_hotstart_file(t, iths, stack);
  EXPECT_EQ(t, -1);
}

// --- Positioning of the inputs -----------------------------------------------

/// Text history lines "time v..." for times 0, dt, 2dt, ...: value j of
/// record r is 10 r + j; each record is split over two lines.
std::string text_history(int nrec, double dt, int nval) {
  std::string s;
  for (int r = 0; r < nrec; ++r) {
    s += fio::list_string(r * dt) + "\n";
    for (int j = 1; j <= nval; ++j) s += fio::list_string(10.0 * r + j) + (j == nval ? "\n" : " ");
  }
  return s;
}

TEST(HotStartPositioning, WindPairBracketsTheRestartTime) {
  struct Case {
    double t;
    int first;  // 0-based record kept first
  } cases[] = {{1800, 3}, {1799, 2}, {0, 0}, {600, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    ScratchDir dir("hot_wind");
    all_inputs_off();
    g::nws = 1;
    g::wtiminc = 600;
    g::npa = 2;
    for (auto* a : {&g::windx1, &g::windy1, &g::windx2, &g::windy2}) a->allocate(2);
    std::string text;
    for (int r = 0; r < 6; ++r) text += fio::list_string(600.0 * r, 1.0 * r, -1.0 * r) + "\n";
    write_file("wind.th", text);
    reposition_inputs(c.t, 0);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(g::windx1(i), c.first);
      EXPECT_EQ(g::windy1(i), -c.first);
      EXPECT_EQ(g::windx2(i), c.first + 1);
      EXPECT_EQ(g::windy2(i), -(c.first + 1));
    }
    EXPECT_EQ(g::wtime1, 600.0 * c.first);
    EXPECT_EQ(g::wtime2, 600.0 * (c.first + 1));
    // The step reads on from here: the next record follows the pair.
    double tm, u, v;
    fio::read_list(22, tm, u, v);
    EXPECT_EQ(u, c.first + 2);
  }
}

TEST(HotStartPositioning, BoundaryAndSourceHistoriesAndHeatFlux) {
  ScratchDir dir("hot_histories");
  all_inputs_off();
  g::ntracers = 2;
  g::nvrt = 2;
  g::nettype = 3;
  g::nettype2 = 1;
  g::nnode_et = 2;
  g::if_source = 1;
  g::nsources = 2;
  g::nsinks = 1;
  g::nws = 3;
  g::wtiminc = 300;
  g::th_dt.allocate(2, 5), g::th_time.allocate(2, 2, 5);
  g::ath.allocate(3, 2, 2, 5), g::ath2.allocate(2, 2, 2, 2, 5), g::ath3.allocate(2, 2, 2, 3);
  g::th_dt(1, 1) = 900;
  g::th_dt2(1) = 450;
  g::th_dt3(1) = 600, g::th_dt3(2) = 1200, g::th_dt3(3) = 600;

  write_file("elev.th", text_history(6, 900, 3));
  fio::open(50, "elev.th", fio::Status::Old);
  write_file("vsource.th", text_history(8, 600, 2));
  fio::open(63, "vsource.th", fio::Status::Old);
  write_file("msource.th", text_history(8, 600, 4));  // 2 sources x 2 tracers
  fio::open(65, "msource.th", fio::Status::Old);
  write_file("vsink.th", text_history(8, 1200, 1));
  fio::open(64, "vsink.th", fio::Status::Old);
  std::string sflux = "first line\n";
  for (int l = 1; l <= 14; ++l) sflux += fio::list_string(100.0 * l, 1.0 * l, 2.0 * l) + "\n";
  write_file("sflux.th", sflux);
  fio::open(54, "elev2D.th", fio::Status::Replace, fio::Form::Unformatted, fio::Access::Direct, 12);
  for (int r = 1; r <= 6; ++r) {
    const float v[3] = {450.0f * (r - 1), 1.0f * r, -1.0f * r};
    fio::write_direct(54, r, {fio::bytes(v, 3)});
  }

  reposition_inputs(1900, 10);  // elev.th records 2, 3; vsource 3, 4; vsink 1, 2; elev2D 4, 5
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(g::ath(j, 1, 1, 1), 20 + j);
    EXPECT_EQ(g::ath(j, 1, 2, 1), 30 + j);
  }
  EXPECT_EQ(g::th_time(1, 1, 1), 1800);
  EXPECT_EQ(g::th_time(1, 2, 1), 2700);
  EXPECT_EQ(g::ath3(2, 1, 1, 1), 32);
  EXPECT_EQ(g::ath3(1, 1, 2, 1), 41);
  EXPECT_EQ(g::th_time3(1, 1), 1800);
  EXPECT_EQ(g::th_time3(2, 1), 2400);
  // msource: all sources of tracer 1, then of tracer 2.
  EXPECT_EQ(g::ath3(1, 1, 1, 3), 31);
  EXPECT_EQ(g::ath3(2, 1, 1, 3), 32);
  EXPECT_EQ(g::ath3(1, 2, 1, 3), 33);
  EXPECT_EQ(g::ath3(2, 2, 2, 3), 44);
  EXPECT_EQ(g::ath3(1, 1, 1, 2), 11);
  EXPECT_EQ(g::ath3(1, 1, 2, 2), 21);
  EXPECT_EQ(g::th_time3(2, 2), 2400);
  EXPECT_EQ(g::ath2(1, 1, 1, 1, 1), 5.0f);
  EXPECT_EQ(g::ath2(1, 1, 2, 2, 1), -6.0f);
  EXPECT_EQ(g::th_time2(1, 1), 1800);
  EXPECT_EQ(g::th_time2(2, 1), 2250);
  EXPECT_EQ(g::irec_th(1), 6);
  // sflux.th: lines 1..11 skipped, line 12 (the eleventh record) read.
  EXPECT_EQ(g::fluxsu00, 11);
  EXPECT_EQ(g::srad00, 22);
  EXPECT_EQ(g::wtime1, 1800);
  EXPECT_EQ(g::wtime2, 2100);

  // A history that ends before the restart time names its file.
  const std::string m = abort_message([] { reposition_inputs(9000, 0); });
  EXPECT_NE(m.find("elev.th"), std::string::npos) << m;
}

TEST(HotStartPositioning, NudgingSnapshotsOfTheHeldNodes) {
  ScratchDir dir("hot_nudge");
  all_inputs_off();
  g::ntracers = 2, g::nvrt = 2, g::np_global = 3, g::npa = 2;
  g::ipgl.allocate(3);
  g::ipgl(1) = {0, 2}, g::ipgl(2) = {1, 1}, g::ipgl(3) = {0, 1};
  g::ntrs = 0;
  g::ntrs(2) = 1;
  g::irange_tr(1, 2) = g::irange_tr(2, 2) = 2;
  g::inu_tr(2) = 2;
  g::step_nu_tr = 3600;
  g::trnd_nu1.allocate(2, 2, 2), g::trnd_nu2.allocate(2, 2, 2);
  g::trnd_nu1 = 0.0f, g::trnd_nu2 = 0.0f;
  fio::open(86, "SAL_nu.in", fio::Status::Replace, fio::Form::Unformatted);
  for (int s = 1; s <= 5; ++s) {
    const float tm = 3600.0f * (s - 1);
    fio::write_record(86, {fio::bytes(tm)});
    for (int n = 1; n <= 3; ++n) {
      const float v[2] = {100.0f * s + n, 100.0f * s + n + 0.5f};  // levels 1, 2
      fio::write_record(86, {fio::bytes(v, 2)});
    }
  }
  reposition_inputs(7300, 0);  // q = 3: snapshots 3 and 4
  EXPECT_EQ(g::trnd_nu1(2, 1, 1), 303.0f);
  EXPECT_EQ(g::trnd_nu1(2, 2, 2), 301.5f);
  EXPECT_EQ(g::trnd_nu2(2, 1, 2), 401.0f);
  EXPECT_EQ(g::trnd_nu2(1, 1, 1), 0.0f);  // tracer 1 belongs to another module
  EXPECT_EQ(g::time_nu_tr, 3 * 3600.0);
  g::inu_tr(2) = 0;
  g::ntrs = 0;
}

TEST(HotStartPositioning, StationSeriesSkipTheLinesOfTheEarlierSteps) {
  ScratchDir dir("hot_sta");
  all_inputs_off();
  std::filesystem::create_directory("outputs");
  g::iout_sta = 1;
  g::nvar_sta = 2;
  g::nout_sta = 3;
  g::nspool_sta = 4;
  g::iof_sta.allocate(2);
  g::iof_sta(1) = 1, g::iof_sta(2) = 0;
  for (int j = 1; j <= 2; ++j) {
    write_file("outputs/staout_" + std::to_string(j), "line 1\nline 2\nline 3\n");
    fio::open(250 + j, "outputs/staout_" + std::to_string(j), fio::Status::Old);
    std::string skip;
    fio::read_line(250 + j, skip);  // the unit is somewhere in the file
  }
  position_station_series(10);  // steps 4 and 8 wrote lines
  std::string line;
  ASSERT_TRUE(fio::read_line(251, line));
  EXPECT_EQ(line, "line 3");
  ASSERT_TRUE(fio::read_line(252, line));
  EXPECT_EQ(line, "line 1");
  const std::string m = abort_message([] { position_station_series(16); });
  EXPECT_NE(m.find("outputs/staout_1 holds 3 lines, fewer than the 4"), std::string::npos) << m;
  g::iout_sta = 0;
}

// --- Per-process hot-start output -----------------------------------------------

/// One element, three sides and three nodes with values that show where
/// they land; results every 10 steps into stack 7.
void output_state() {
  g::ntracers = 2, g::nvrt = 2, g::ne = 1, g::ns = 3, g::np = 3;
  g::dt = 100;
  g::ifile = 7;
  g::idry_e.allocate(1), g::we.allocate(2, 1), g::tr_el.allocate(2, 2, 1);
  g::idry_s.allocate(3), g::su2.allocate(2, 3), g::sv2.allocate(2, 3);
  g::eta2.allocate(3), g::idry.allocate(3), g::dp.allocate(3);
  g::tr_nd.allocate(2, 2, 3), g::tr_nd0.allocate(2, 2, 3);
  for (auto* a : {&g::q2, &g::xl, &g::dfv, &g::dfh, &g::dfq1, &g::dfq2, &g::qnon}) a->allocate(2, 3);
  g::idry_e(1) = 1;
  for (int k = 1; k <= 2; ++k) {
    g::we(k, 1) = 0.5 * k;
    for (int m = 1; m <= 2; ++m) g::tr_el(m, k, 1) = 10 * m + k;
  }
  for (int i = 1; i <= 3; ++i) {
    g::idry_s(i) = i;
    g::eta2(i) = -i;
    g::idry(i) = 2 * i;
    g::dp(i) = 100 + i;
    for (int k = 1; k <= 2; ++k) {
      g::su2(k, i) = i + 0.25 * k;
      g::sv2(k, i) = -(i + 0.25 * k);
      for (int m = 1; m <= 2; ++m) {
        g::tr_nd(m, k, i) = 1000 + 100 * i + 10 * k + m;
        g::tr_nd0(m, k, i) = 2000 + 100 * i + 10 * k + m;
      }
      int j = 1;
      for (auto* a : {&g::q2, &g::xl, &g::dfv, &g::dfh, &g::dfq1, &g::dfq2, &g::qnon})
        (*a)(k, i) = 1e4 * j++ + 100 * i + k;
    }
  }
}

TEST(HotStartOutput, LayoutOfOneElementThreeSidesThreeNodes) {
  ScratchDir dir("hot_out");
  std::filesystem::create_directory("outputs");
  fio::open(16, "mirror.out", fio::Status::Replace);
  output_state();
  g::nhot = 0;
  g::nhot_write = 10;
  step_hotstart_output(4320);  // switched off
  g::nhot = 1;
  step_hotstart_output(4325);  // not a hot-start step
  EXPECT_TRUE(std::filesystem::is_empty("outputs"));

  EXPECT_EQ(hotstart_record_words(), 101);
  step_hotstart_output(4320);
  EXPECT_EQ(hotstart_output_name(4320, 3), "outputs/4320_0003_hotstart");
  const std::string b = read_file("outputs/4320_0000_hotstart");
  ASSERT_EQ(b.size(), 832u);
  auto i4 = [&](std::size_t at) {
    int v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  auto r8 = [&](std::size_t at) {
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
  };
  EXPECT_EQ(i4(0), 0);
  EXPECT_EQ(i4(4), 1);
  EXPECT_EQ(i4(8), 0);
  EXPECT_EQ(i4(12), 0);
  EXPECT_EQ(r8(16), 432000.0);
  EXPECT_EQ(i4(24), 4320);
  EXPECT_EQ(i4(28), 7);
  // Element: flag, then per level w and the two tracers (52 bytes from 32).
  EXPECT_EQ(i4(32), 1);
  EXPECT_EQ(r8(36), 0.5);
  EXPECT_EQ(r8(44), 11);
  EXPECT_EQ(r8(52), 21);
  EXPECT_EQ(r8(60), 1.0);
  EXPECT_EQ(r8(68), 12);
  EXPECT_EQ(r8(76), 22);
  // Sides from 84, 36 bytes each: flag, u1, v1, u2, v2.
  EXPECT_EQ(i4(84 + 36), 2);
  EXPECT_EQ(r8(84 + 36 + 4), 2.25);
  EXPECT_EQ(r8(84 + 36 + 28), -2.5);
  // Nodes from 192, 188 bytes each: eta, flag, then per level 4 tracer
  // values and the 7 others.
  const std::size_t n3 = 192 + 2 * 188;
  EXPECT_EQ(r8(n3), -3);
  EXPECT_EQ(i4(n3 + 8), 6);
  EXPECT_EQ(r8(n3 + 12), 1311);
  EXPECT_EQ(r8(n3 + 20), 1312);
  EXPECT_EQ(r8(n3 + 28), 2311);
  EXPECT_EQ(r8(n3 + 44), 1e4 + 301);
  EXPECT_EQ(r8(n3 + 92), 7e4 + 301);
  EXPECT_EQ(r8(n3 + 100), 1321);
  EXPECT_EQ(r8(n3 + 180), 7e4 + 302);
  EXPECT_EQ(n3 + 188, 756u);
  EXPECT_EQ(b.substr(756, 52), std::string(52, '\0'));
  EXPECT_EQ(r8(808), 101);
  EXPECT_EQ(r8(816), 102);
  EXPECT_EQ(r8(824), 103);
  fio::close(16);
  EXPECT_EQ(read_file("mirror.out"),
            fio::list_string("hot start written", 4320, 432000.0, 7) + "\n");

  // A second write of the same step replaces the file.
  g::dp(3) = -5;
  step_hotstart_output(4320);
  EXPECT_EQ(r8(824), 103);
  EXPECT_EQ(read_file("outputs/4320_0000_hotstart").size(), 832u);
  const std::string b2 = read_file("outputs/4320_0000_hotstart");
  double d3;
  std::memcpy(&d3, b2.data() + 824, 8);
  EXPECT_EQ(d3, -5);
  g::nhot = 0;
}

TEST(HotStartOutput, SedimentStateFollowsTheDepths) {
  namespace d = dod2i_mod;
  ScratchDir dir("hot_out_sed");
  std::filesystem::create_directory("outputs");
  fio::open(16, "mirror.out", fio::Status::Replace);
  output_state();
  g::nhot = 1, g::nhot_write = 10;
  // The sediment drag drives the flow's: one class, one layer, so one real
  // per node (cdsed) and the three roughness lengths per element.
  d::nb_class = 1, d::nb_layer = 1, d::idrag = -2, d::irough = 1;
  for (auto* a : {&d::z0cr_e, &d::z0wr_e, &d::z0sw_e}) a->allocate(1);
  d::cdsed.allocate(3);
  d::z0cr_e(1) = 0.125, d::z0wr_e(1) = 0.25, d::z0sw_e(1) = 0.5;
  for (int i = 1; i <= 3; ++i) d::cdsed(i) = 0.001 * i;
  EXPECT_EQ(hotstart_sediment_words(), 2 + 3 + 3);
  step_hotstart_output(4320);
  d::nb_class = 0, d::idrag = 0;
  g::nhot = 0;
  fio::close(16);

  // The file of the test above (832 bytes), then 16 bytes of shape, 24 of
  // the element and 24 of the nodes.
  const std::string b = read_file("outputs/4320_0000_hotstart");
  ASSERT_EQ(b.size(), 896u);
  int shape[4];
  std::memcpy(shape, b.data() + 832, 16);
  EXPECT_EQ(std::vector<int>(shape, shape + 4), (std::vector<int>{1, 1, 3, 1}));
  double v[6];
  std::memcpy(v, b.data() + 848, 48);
  EXPECT_EQ(std::vector<double>(v, v + 6),
            (std::vector<double>{0.125, 0.25, 0.5, 0.001, 0.002, 0.003}));
  double dp3;
  std::memcpy(&dp3, b.data() + 824, 8);
  EXPECT_EQ(dp3, 103);
}

}  // namespace
}  // namespace talvex::test
