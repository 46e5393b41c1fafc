//===-- Dod2i/dod2i_main_mcml.cpp - multi-class sediment step ------*- C++ -*-===//
/// \file
/// \brief One step of the sediment model with several grain classes and a
/// layered bed.
///
/// Transport is computed per element and class from the depth-averaged
/// flow, each class weighted by its share of the active layer; every class
/// gives its own bed change through the node-centred update, scaled by the
/// morphological factor.  The bed under each node is a stack: the active
/// layer of constant thickness h_top, layer 2 of thickness h2 kept within
/// [h_lim_min, h_lim_max], and layers of thickness h_inf below; erosion
/// draws layer-2 material into the active layer and deposition pushes the
/// active mixture into layer 2, merging or splitting layers at the limits.
/// Sediment can also be dumped on elements at given times ("sed_dump.in":
/// a header line, then per record a line "time count" and a line of count
/// pairs "global element, volume in m^3").
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_filter.h"
#include "Dod2i/dod2i_main.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_morpho.h"
#include "Hydro/hydraulic_structures.h"

namespace talvex {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
using m::keep_or_allocate;

namespace {

constexpr int kDump = 18;  // "sed_dump.in", open from the first call on
constexpr int kWarn = 12;
constexpr double kDumpTol = 9.99999974737875e-05;  // 1e-4 s in single precision

/// Reads the next record header; the end of the file or a bad value ends
/// the dumping for the run.
bool next_dump_header() {
  SedimentWorkspace::Dump& d = dod2i_workspace().dump;
  double& t_dump = d.t_dump;
  int &ne_dump = d.ne_dump, &dump_line = d.dump_line;
  if (fio::read_list_stat(kDump, t_dump, ne_dump) != fio::ReadStatus::Ok) {
    dod2i_mod::ised_dump = 0;
    return false;
  }
  ++dump_line;
  if (!std::isfinite(t_dump))
    m::parallel_abort("sed_dump.in, line " + std::to_string(dump_line) +
                      ": the time is not a finite number");
  return true;
}

/// Applies the pending dumping record when its time is that of the step.
void dump_sediment() {
  SedimentWorkspace::Dump& d = dod2i_workspace().dump;
  bool& first_call = d.first_call;
  double& t_dump = d.t_dump;
  int &ne_dump = d.ne_dump, &dump_line = d.dump_line;
  using dod2i_mod::ised_dump;
  if (first_call) {
    fio::open(kDump, "sed_dump.in", fio::Status::Old);
    std::string header;
    fio::read_line(kDump, header);
    dump_line = 1;
    // Pass over the records before the first step.
    while (next_dump_header() && t_dump < g::time_stamp) {
      std::string pairs;
      fio::read_line(kDump, pairs);
      ++dump_line;
    }
  }
  if (ised_dump == 0 || std::fabs(t_dump - g::time_stamp) >= kDumpTol) return;
  if (ne_dump < 0) m::abort_with("DOD2I: bad element count in sed_dump.in:", ne_dump);
  std::vector<int> ie_dump;
  std::vector<double> vol_dump;
  m::allocate_or_abort(ie_dump, "DOD2I: alloc (9)", ne_dump);
  m::allocate_or_abort(vol_dump, "DOD2I: alloc (9)", ne_dump);
  {
    fio::ListReader rd(kDump);
    for (int i = 0; i < ne_dump; ++i) rd >> ie_dump[i] >> vol_dump[i];
  }
  ++dump_line;
  for (int i = 0; i < ne_dump; ++i)
    if (!std::isfinite(vol_dump[i]))
      m::parallel_abort("sed_dump.in, line " + std::to_string(dump_line) +
                        ": a volume is not a finite number");
  if (m::myrank == 0)
    fio::write_list(16, "DOD2I,start dumping at time:", static_cast<float>(t_dump), ne_dump);
  for (int i = 0; i < ne_dump; ++i) {
    const int gid = ie_dump[i];
    if (gid < 1 || gid > g::ne_global)
      m::abort_with("DOD2I: element not in the grid in sed_dump.in:", gid);
    const g::llist_type& h = g::iegl(gid);
    if (h.id == 0 || h.rank != m::myrank) continue;
    // Each node of the element takes an equal share of the volume over its
    // own control volume, so the bed change integrates to the volume
    // dumped (a node shared by several dumped elements takes each share).
    const int ie = h.id, n = g::i34(ie);
    for (int j = 1; j <= n; ++j) {
      const int ip = g::elnode(j, ie);
      g::dp(ip) -= vol_dump[i] / n / dod2i_mod::vc_area(ip);
    }
  }
  // A ghost node may lie on a dumped element this process does not hold:
  // it takes its owner's depth (every process applies the record at the
  // same step, so all make this exchange).
  m::exchange_p2d(g::dp);
  next_dump_header();
}

}  // namespace

void dod2i_bed_layers(int ip, const double* dk_all) {
  using namespace dod2i_mod;
  const int nc = nb_class, nl = nb_layer;
  double delta = 0;
  for (int k = 1; k <= nc; ++k) delta += dk_all[k - 1];
  const double h2_old = h2(ip);
  for (int k = 1; k <= nc; ++k) {
    const double f1 = f_class(ip, k, 1), f2 = f_class(ip, k, 2), dk = dk_all[k - 1];
    if (delta > 0) {
      if (delta >= h_lim_min)
        m::abort_with("negative thickness for layer #2: need to increase h_lim_min, or decrease "
                      "time step, or decrease dtdod2i:",
                      delta, h_lim_min);
      f_class(ip, k, 1) = std::max(0.0, (delta * f2 + h_top * f1 - dk) / h_top);
    } else if (delta < 0) {
      if (-delta >= h_lim_max)
        m::abort_with("layer #2 thickness too large: need to increase h_lim_max, or decrease "
                      "time step, or decrease dtdod2i:",
                      delta, h_lim_max);
      const double f1n = std::max(0.0, ((delta + h_top) * f1 - dk) / h_top);
      f_class(ip, k, 1) = f1n;
      f_class(ip, k, 2) = (h2_old * f2 - f1n * delta) / (h2_old - delta);
    }
  }
  h2(ip) -= delta;
  if (delta > 0) {
    if (h2(ip) < h_lim_min) {
      // Layer 3 merges into layer 2 and the deeper layers move up.
      if (nl < 3)
        m::abort_with("DOD2I: layer 2 thinner than h_lim_min and no layer below it; NBLAYER:", nl);
      const double s = h2(ip) + h_inf;
      if (s == 0) m::parallel_abort("DOD2I: (3)");
      for (int k = 1; k <= nc; ++k)
        f_class(ip, k, 2) = (h_inf * f_class(ip, k, 3) + h2(ip) * f_class(ip, k, 2)) / s;
      h2(ip) = s;
      for (int l = 4; l <= nl; ++l)
        for (int k = 1; k <= nc; ++k) f_class(ip, k, l - 1) = f_class(ip, k, l);
    }
  } else if (h2(ip) > h_lim_max) {
    // A layer of h_inf splits off below layer 2; the bottom mixture leaves.
    h2(ip) -= h_inf;
    if (h2(ip) < h_lim_min)
      m::abort_with("DOD2I: check h_lim_max etc: ", h2(ip), h_lim_min, h_lim_max);
    for (int l = nl - 1; l >= 2; --l)
      for (int k = 1; k <= nc; ++k) f_class(ip, k, l + 1) = f_class(ip, k, l);
  }
  for (int l = 1; l <= nl; ++l) {
    double s = 0;
    for (int k = 1; k <= nc; ++k) s += f_class(ip, k, l);
    if (s == 1) continue;
    if (s == 0) m::abort_with("DOD2I: all eroded; ", l, g::iplg(ip));
    for (int k = 1; k <= nc; ++k) f_class(ip, k, l) /= s;
  }
  for (int l = 1; l <= nl; ++l) {
    double dm = 1;
    for (int k = 1; k <= nc; ++k) dm *= std::pow(d50(k), f_class(ip, k, l));
    d50moy(ip, l) = dm;
    d90moy(ip, l) = 2.5 * dm;
  }
}

void SedimentWorkspace::size_classes(int nc) {
  const int nea = g::nea, npa = g::npa, nsa = g::nsa;
  for (FArray1<double>* a : {&us, &vs}) keep_or_allocate(*a, kDod2iWorkAlloc, nsa);
  for (FArray1<double>* a : {&cd_e, &diffu_in, &diffu_out})
    keep_or_allocate(*a, kDod2iWorkAlloc, nea);
  keep_or_allocate(dp_before, kDod2iWorkAlloc, npa);
  keep_or_allocate(structure_side, kDod2iWorkAlloc, nsa);
  keep_or_allocate(dclass, kDod2iWorkAlloc, npa, nc);
  for (FArray2<double>* a : {&qb_sum, &qs_sum, &qt_sum, &qdt_sum})
    keep_or_allocate(*a, kDod2iWorkAlloc, nea, 2);
  keep_or_allocate(dk_node, kDod2iWorkAlloc, nc);
}

void dod2i_main_mcml(int it) {
  using namespace dod2i_mod;
  SedimentWorkspace& ws = dod2i_workspace();
  FArray1<double>&us = ws.us, &vs = ws.vs, &cd_e = ws.cd_e, &dp_before = ws.dp_before;
  FArray1<double>&diffu_in = ws.diffu_in, &diffu_out = ws.diffu_out, &dk_node = ws.dk_node;
  FArray1<bool>& structure_side = ws.structure_side;
  FArray2<double>&dclass = ws.dclass, &qb_sum = ws.qb_sum, &qs_sum = ws.qs_sum;
  FArray2<double>&qt_sum = ws.qt_sum, &qdt_sum = ws.qdt_sum;
  const int nea = g::nea, npa = g::npa, nsa = g::nsa, nc = nb_class;
  const bool moves = imorpho == 1 && it > iskip;
  const double r = dod2i_ramp(it);

  // Depth-averaged side velocities.
  ws.size_classes(nc);
  dod2i_side_velocities(us, vs);
  if (ufilter != 0) {
    const bool blocks = g::ihydraulics != 0 && hydraulic_structures::nhtblocks >= 1;
    for (int is = 1; is <= nsa; ++is) structure_side(is) = blocks && g::isblock_sd(1, is) != 0;
    dod2i_smooth_velocities(us, vs, 0.25, &structure_side);
    dod2i_log("done filtering velocities (dod2i)");
  }

  if (ised_dump != 0) dump_sediment();

  qb_sum = 0, qs_sum = 0, qt_sum = 0;
  for (int k = 1; k <= nc; ++k) {
    cd_e = 0;
    for (auto* a : {&dpdxy_e, &qb_e, &qs_e, &qtot_e}) *a = 0;
    z0_e = 0;
    const double dk50 = d50(k), dk90 = d90(k);
    for (int ie = 1; ie <= nea; ++ie) {
      double htot = 0, u = 0, v = 0, dm = 0, fk = 0;
      dod2i_element_means(ie, us, vs, htot, u, v, cd_e(ie), [&](int ip, double w) {
        dm += d50moy(ip, 1) * w;
        fk += f_class(ip, k, 1) * w;
      });
      if (g::idry_e(ie) == 1 || htot <= h0_sed) continue;
      dod2i_element_transport(ie, htot, u, v, dk50, dk90, dm, fk, r, cd_e(ie));
    }
    if (qfilter == 1) {
      for (int c = 1; c <= 2; ++c) {
        for (int ie = 1; ie <= nea; ++ie) diffu_in(ie) = qtot_e(ie, c);
        dod2i_filter_diffu(diffu_in, diffu_out, dod2i_item::element);
        for (int ie = 1; ie <= nea; ++ie) qtot_e(ie, c) = diffu_out(ie);
      }
      for (int c = 1; c <= 2; ++c) dod2i_exchange_col(qtot_e, c, 'e');
      if (m::myrank == 0) fio::write_list(16, "done filtering transport rate (dod2i):", k);
    }
    for (int c = 1; c <= 2; ++c)
      for (int ie = 1; ie <= nea; ++ie) {
        qb_sum(ie, c) += qb_e(ie, c);
        qs_sum(ie, c) += qs_e(ie, c);
        qt_sum(ie, c) += qtot_e(ie, c);
        qdt_e(ie, c) = qtot_e(ie, c) * g::dt;
      }
    if (moves) {
      dod2i_morpho(it);
      for (int ip = 1; ip <= npa; ++ip) dclass(ip, k) = bed_delta(ip) * morph_fac;
    }
  }
  for (int c = 1; c <= 2; ++c)
    for (int ie = 1; ie <= nea; ++ie) {
      qtot_e(ie, c) = qt_sum(ie, c);
      qdt_sum(ie, c) = qt_sum(ie, c) * g::dt;
    }

  for (int ip = 1; ip <= npa; ++ip) dp_before(ip) = g::dp(ip);
  if (moves) {
    for (int ip = 1; ip <= npa; ++ip) {
      if (g::idry(ip) == 1) continue;
      double delta = 0;
      for (int k = 1; k <= nc; ++k) dk_node(k) = dclass(ip, k), delta += dclass(ip, k);
      g::dp(ip) += delta;
      dod2i_bed_layers(ip, dk_node.data());
    }
    if (ifilt >= 1) {
      dod2i_filter_bathy();
      dod2i_log("done filtering new bathy. (dod2i)");
    }
  }

  for (int ip = 1; ip <= npa; ++ip)
    if (std::isnan(g::dp(ip)))
      m::abort_with("Dod2i: NaN in depth at step:", it, " and node: ", g::iplg(ip), ";dp = ",
                    g::dp(ip));

  dod2i_node_means(cd_e, qb_sum, qs_sum, qtot_e, qdt_sum, dp_before, "DOD2I: div. by 0 (12)");
  dod2i_node_velocities(us, vs);

  double sum = 0;
  for (int ip = 1; ip <= npa; ++ip) sum += g::dp(ip);
  fio::write_list(kWarn, "DOD2I, it=", it, " ; sum of depth=", sum);
  dod2i_log("done computing total sediment load (dod2i) and exiting dod2i_main_mcml; check "
            "nonfatal* for sum of depths");
  if (std::isnan(sum)) m::parallel_abort("dod2i_main_node: NaN in sum");
  ws.dump.first_call = false;
}

/// Testing support: the next call is a first call again (the dumping file
/// is reopened).
void dod2i_mcml_reset() {
  dod2i_workspace().dump = {};
  if (fio::is_open(kDump)) fio::close(kDump);
}

}  // namespace talvex
