//===-- Dod2i/dod2i_read.cpp - the sediment input file --------------*- C++ -*-===//
/// \file
/// \brief dod2i_read: reads "dod2i.in" key by key, checks each value as it
/// comes, stores it in dod2i_mod, fills the grain sizes and fractions and
/// echoes the inputs to the sediment log (rank 0).
#include "Dod2i/dod2i_read.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_mod.h"
#include "Hydro/io_subs.h"

namespace talvex {

namespace {

constexpr const char* kFile = "dod2i.in";

/// "Wrong value in dod2i.in for parameter:" padded to 45 characters, then
/// the key and, for a value that only other keys make impossible, why.
[[noreturn]] void wrong_value(const std::string& key, const std::string& why = "") {
  std::string msg = std::string("Wrong value in ") + kFile + " for parameter: ";
  msg.resize(45, ' ');
  talvex_msgp::parallel_abort(msg + key + (why.empty() ? "" : " (" + why + ")"));
}

int read_int(const std::string& key) { return get_param_int(kFile, key); }

/// Ends the run naming the file and the line when the first line that
/// holds `key` (the line the parameter reader takes) gives it a value that
/// is not a finite number ("nan", "inf", 1e999).
void require_finite(const std::string& key) {
  fio::open(15, kFile, fio::Status::Old);
  std::string raw;
  for (int line = 1; fio::read_line(15, raw); ++line) {
    const std::string l = raw.substr(0, std::min<std::size_t>(raw.size(), 90));
    const std::size_t first = l.find_first_not_of(' ');
    if (first == std::string::npos || l[first] == '!') continue;
    const std::size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string k = l.substr(first, eq - first);
    k.erase(k.find_last_not_of(" \t") + 1);
    if (k != key) continue;
    const std::string value = l.substr(eq + 1);
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    fio::close(15);
    if (end != value.c_str() && !std::isfinite(v))
      talvex_msgp::parallel_abort(std::string(kFile) + ", line " + std::to_string(line) +
                                  ": the value of " + key + " is not a finite number");
    return;
  }
  fio::close(15);  // a missing key is reported by the parameter reader
}

double read_real(const std::string& key) {
  require_finite(key);
  return get_param_real(kFile, key);
}

/// A grain diameter the thresholds of motion accept (0.00005 to 0.002 m).
bool diameter_ok(double d) { return d >= 0.00005 && d <= 0.002; }

/// An integer key whose value must lie in lo..hi.
int int_in(const std::string& key, int lo, int hi) {
  const int v = read_int(key);
  if (v < lo || v > hi) wrong_value(key);
  return v;
}

constexpr int kBig = 2147483647;

/// Reads the diameters and fractions of several classes: the classes come
/// in groups (1-3, 4-5, 6-10), each group's D50_k keys before its F_k keys.
void read_classes(int n) {
  using namespace dod2i_mod;
  const int npa = talvex_glbl::npa;
  d50.allocate(n);
  d90.allocate(n);
  f_class.allocate(npa, n, nb_layer);
  const int group_end[] = {3, 5, 10};
  int first = 1;
  for (int end : group_end) {
    const int last = end < n ? end : n;
    if (first > last) break;
    for (int k = first; k <= last; ++k) {
      const std::string key = "D50_" + std::to_string(k);
      d50(k) = read_real(key);
      if (!diameter_ok(d50(k))) wrong_value(key, "0.00005 to 0.002 m");
    }
    for (int k = first; k <= last; ++k) {
      const double f = read_real("F_" + std::to_string(k));
      for (int l = 1; l <= nb_layer; ++l)
        for (int ip = 1; ip <= npa; ++ip) f_class(ip, k, l) = f;
    }
    first = last + 1;
  }
  for (int k = 1; k <= n; ++k) d90(k) = 2.5 * d50(k);
}

void echo() {
  using namespace dod2i_mod;
  const int u = 26;
  auto blank = [&] { fio::write_list(u); };
  blank();
  fio::write_list(u, "--------------------- INPUTS ------------------");
  fio::write_list(u, "*        Pre-processing         *");
  fio::write_list(u, "  IPRE_FLAG = ", ipre_flag);
  fio::write_list(u, "  IPRE_FILT = ", ipre_filt);
  blank();
  fio::write_list(u, "*   Water and sand properties   *");
  fio::write_list(u, "  WVISCO    = ", wvisco);
  fio::write_list(u, "  nb_class= ", nb_class);
  if (nb_class == 1) {
    fio::write_list(u, "  D50       = ", d50(1));
    fio::write_list(u, "  D90       = ", d90(1));
  } else {
    fio::write_list(u, "  D50       = ", fio::seq(d50));
    fio::write_list(u, "  D90       = ", fio::seq(d90));
  }
  fio::write_list(u, "  PORO      = ", poro);
  blank();
  fio::write_list(u, "*       Sediment transport      *");
  fio::write_list(u, "  H0_SED    = ", h0_sed);
  fio::write_list(u, "  ITRANS    = ", itrans);
  fio::write_list(u, "  IASYM    = ", iasym);
  fio::write_list(u, "  ISLOPE    = ", islope);
  fio::write_list(u, "  IROUGH    = ", irough);
  fio::write_list(u, "  IDRAG     = ", idrag);
  fio::write_list(u, "  DIFFAC    = ", diffac);
  fio::write_list(u, "  TRANSFAC  = ", transfac);
  fio::write_list(u, "  QFILTER   = ", qfilter);
  fio::write_list(u, "  UFILTER   = ", ufilter);
  fio::write_list(u, "  QRAMP     = ", qramp);
  blank();
  fio::write_list(u, "*        Bottom evolution       *");
  fio::write_list(u, "  IMORPHO   = ", imorpho);
  fio::write_list(u, "  morph_fac = ", morph_fac);
  fio::write_list(u, "  ISKIP     = ", iskip);
  fio::write_list(u, "  IFILT     = ", ifilt);
  fio::write_list(u, "  NSKIP     = ", nskip);
  blank();
  fio::write_list(u, "*      Numerical parameters     *");
  fio::write_list(u, "  DTDOD2I   = ", dtdod2i);
  fio::write_list(u, "  IMETH     = ", imeth);
  fio::write_list(u, "-----------------------------------------------");
  blank();
  fio::flush(u);
}

}  // namespace

void dod2i_read() {
  using namespace dod2i_mod;
  ipre_flag = int_in("IPRE_FLAG", 0, 1);
  ipre_filt = read_int("IPRE_FILT");
  if (ipre_flag == 1 && (ipre_filt < 0 || ipre_filt > 3)) wrong_value("IPRE_FILT");
  wvisco = read_real("WVISCO");
  if (!(wvisco > 0)) wrong_value("WVISCO");
  nb_class = int_in("NBCLASS", 1, 10);
  nb_layer = int_in("NBLAYER", 1, kBig);
  h_top = read_real("H_TOP");
  if (!(h_top > 0)) wrong_value("H_TOP");
  h_inf = read_real("H_INF");
  if (!(h_inf > 0)) wrong_value("H_INF");
  h_lim_min = read_real("H_LIM_MIN");
  if (!(h_lim_min > 0 && h_lim_min < h_inf)) wrong_value("H_LIM_MIN");
  h_lim_max = read_real("H_LIM_MAX");
  if (!(h_lim_max > h_inf)) wrong_value("H_LIM_MAX");

  if (nb_class == 1) {
    const int npa = talvex_glbl::npa;
    const double d50_1 = read_real("D50_1");
    // A negative diameter selects the per-node file "d50.gr3".
    if (!(d50_1 < 0 || diameter_ok(d50_1))) wrong_value("D50_1", "0.00005 to 0.002 m, or negative");
    const double d90_in = read_real("D90");
    if (!(d90_in >= 0)) wrong_value("D90");
    d50.allocate(npa);
    d90.allocate(npa);
    f_class.deallocate();
    for (int ip = 1; ip <= npa; ++ip) {
      d50(ip) = d50_1;
      d90(ip) = d90_in != 0 ? d90_in : 2.5 * d50_1;
    }
  } else {
    read_classes(nb_class);
  }

  poro = read_real("PORO");
  if (!(poro >= 0 && poro < 1)) wrong_value("PORO");
  h0_sed = read_real("H0_SED");
  itrans = int_in("ITRANS", 1, 5);
  iasym = int_in("IASYM", 0, 1);
  islope = int_in("ISLOPE", 0, 2);
  irough = int_in("IROUGH", 1, 2);
  idrag = int_in("IDRAG", -3, 3);
  diffac = read_real("DIFFAC");
  transfac = read_real("TRANSFAC");
  qfilter = int_in("QFILTER", 0, 1);
  ufilter = int_in("UFILTER", 0, kBig);
  qramp = int_in("QRAMP", 0, kBig);
  imorpho = int_in("IMORPHO", 0, 1);
  morph_fac = read_real("MORPH_FAC");
  if (!(morph_fac > 0)) wrong_value("MORPH_FAC");
  ised_dump = int_in("ISED_DUMP", 0, 1);
  iskip = int_in("ISKIP", 0, kBig);
  ifilt = int_in("IFILT", 0, 3);
  nskip = int_in("NSKIP", 1, kBig);
  dtdod2i = int_in("DTDOD2I", 0, kBig);
  imeth = int_in("IMETH", 1, 2);

  // Combinations the steps cannot run: refused here rather than in the
  // first step.  Several classes move the bed through the node-centred
  // update and read layer 2 at every bed update; the drag-based formulae
  // need a drag, which IDRAG 0 and -1 do not give them.
  if (nb_class > 1 && imeth != 1) wrong_value("IMETH", "several classes need 1");
  if (nb_class > 1 && imorpho == 1 && nb_layer < 2)
    wrong_value("NBLAYER", "several classes need at least 2");
  if ((idrag == 0 || idrag == -1) && itrans <= 3)
    wrong_value("IDRAG", "ITRANS 1 to 3 need a drag: 1, 2, 3, -2 or -3");

  if (talvex_msgp::myrank == 0) echo();
}

}  // namespace talvex
