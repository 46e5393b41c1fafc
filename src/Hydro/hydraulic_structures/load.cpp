//===-- Hydro/hydraulic_structures/load.cpp - structure records -*- C++ -*-===//
/// \file
/// \brief Reads the structures of a run from "hydraulics.in" into their
/// records, and releases them at the end of the run.
///
/// Every process reads the whole file and holds every record.  Each item of
/// the file is one list-directed read: it starts on a new line and ignores
/// the rest of its last line.  A malformed file ends the run with a message
/// naming the file and the line.
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/io_subs.h"

namespace talvex {

using namespace hydraulic_structures;

namespace {

constexpr int kUnit = 31;

/// " (file "x", line N)": where the last read of the input file stopped.
std::string at_line(const std::string& fname) {
  return " (file \"" + fname + "\", line " + std::to_string(fio::line_number(kUnit)) + ")";
}

/// Type code of a keyword, 0 when it is none of the types.
int type_code(const std::string& keyword) {
  static const char* const names[] = {"transfer", "orifice",          "weir",        "culvert",
                                      "radial",   "radial_relheight", "weir_culvert"};
  const std::string k = trim_right(keyword);
  for (int i = 0; i < 7; ++i)
    if (k == names[i]) return i + 1;
  return 0;
}

/// The lines of a structure's type, after its keyword and nduplicate.
void read_type_lines(hydraulic_structure& s) {
  switch (s.struct_type) {
    case kTransfer:
      read_finite(kUnit, s.flow);
      break;
    case kOrifice:
    case kRadial:
      read_finite(kUnit, s.elev, s.width, s.height);
      read_finite(kUnit, s.coef, s.fwd_fraction, s.rev_fraction);
      break;
    case kRadialRelheight:
      read_finite(kUnit, s.elev, s.width, s.height);
      read_finite(kUnit, s.coef, s.coef2);
      read_finite(kUnit, s.fwd_fraction, s.rev_fraction);
      break;
    case kWeir:
    case kCulvert:  // elev and radius
      read_finite(kUnit, s.elev, s.width);
      read_finite(kUnit, s.coef, s.fwd_fraction, s.rev_fraction);
      break;
    case kWeirCulvert: {
      read_finite(kUnit, s.elev, s.width);
      read_finite(kUnit, s.coef, s.fwd_fraction, s.rev_fraction);
      s.culvert = std::make_unique<hydraulic_structure>();
      hydraulic_structure& c = *s.culvert;
      read_finite(kUnit, c.nduplicate);
      read_finite(kUnit, c.elev, c.width);
      read_finite(kUnit, c.coef, c.fwd_fraction, c.rev_fraction);
      break;
    }
    default:
      break;
  }
}

/// The checks of one record (the culvert of a weir with culvert is a
/// record of its own).
void check_record(const hydraulic_structure& s, const std::string& name, const std::string& where) {
  using talvex_msgp::abort_with;
  const std::string in = " of hydraulic structure " + trim_right(name) + where;
  if (s.struct_type != kTransfer && s.nduplicate < 1)
    abort_with("load_structures: nduplicate must be at least 1" + in + ":", s.nduplicate);
  if (!(s.fwd_fraction >= 0 && s.fwd_fraction <= 1) || !(s.rev_fraction >= 0 && s.rev_fraction <= 1))
    abort_with("load_structures: flow fractions must be within 0..1" + in + ":", s.fwd_fraction,
               s.rev_fraction);
  // Unread values keep their initial kHuge; only read ones can be negative.
  if (!(s.width >= 0)) abort_with("load_structures: negative width" + in + ":", s.width);
  if (!(s.height >= 0)) abort_with("load_structures: negative height" + in + ":", s.height);
  if (!(s.coef >= 0) || !(s.coef2 >= 0))
    abort_with("load_structures: negative coefficient" + in + ":", s.coef, s.coef2);
}

}  // namespace

void check_structure_values(const hydraulic_structure& s, const std::string& where) {
  check_record(s, s.name, where);
  if (s.struct_type == kWeirCulvert && s.culvert)
    check_record(*s.culvert, trim_right(s.name) + " (culvert)", where);
}

void load_structures(const std::string& fname) {
  using talvex_msgp::abort_with;
  fio::open(kUnit, fname, fio::Status::Old);
  read_finite(kUnit, nhtblocks);
  // A structure takes eight lines at least.
  check_count_fits(nhtblocks, 16, fname, "the structure count nhtblocks");
  read_finite(kUnit, block_nudge);

  structures.deallocate();
  if (nhtblocks > 0) structures.allocate(nhtblocks);

  if (block_nudge < 0 || block_nudge >= 1) abort_with("MAIN: wrong block_nudge", at_line(fname));

  for (int b = 1; b <= nhtblocks; ++b) {
    int k = 0;
    std::string name(kNameLen, ' ');
    read_finite(kUnit, k, fio::chars(name, kNameLen));
    // Each structure's index comes from the file; it must name one of the
    // records, once.
    if (k < 1 || k > nhtblocks)
      abort_with("load_structures: structure index out of range:", k, at_line(fname));
    hydraulic_structure& s = structures(k);
    if (s.node_pairs.allocated())
      abort_with("load_structures: structure index given twice:", k, at_line(fname));
    s.name = name;

    read_finite(kUnit, s.npair, s.upnode, s.downnode);
    if (s.npair < 2)
      abort_with("load_structures: Too few pairs of nodes in hydraulic structure/transfer",
                 at_line(fname));
    check_count_fits(s.npair, 4, fname, "the node pair count of structure " + trim_right(s.name));
    s.node_pairs.allocate(2, s.npair);
    for (int j = 1; j <= s.npair; ++j) read_finite(kUnit, s.node_pairs(1, j), s.node_pairs(2, j));

    std::string keyword;
    read_finite(kUnit, keyword);
    s.struct_type = type_code(keyword);
    if (s.struct_type == 0)
      abort_with("Structure type code not recognized for hydraulic structure ", s.name,
                 at_line(fname));
    read_finite(kUnit, s.nduplicate);
    if (s.struct_type != kTransfer && s.nduplicate < 1)
      abort_with("load_structures: nduplicate must be at least 1 of hydraulic structure " +
                     trim_right(s.name) + at_line(fname) + ":",
                 s.nduplicate);
    read_type_lines(s);
    check_structure_values(s, at_line(fname));

    int series = 0;
    read_finite(kUnit, series);
    if (series != 0) {
      // Closed until the first series record is applied.
      s.ts_unit = 0;
      s.enabled = 0;
    }
  }
}

void init_hydraulic_structures(int n) {
  nhtblocks = n;
  structures.deallocate();
  if (n <= 0) return;
  structures.allocate(n);
  for (int k = 1; k <= n; ++k) {
    hydraulic_structure& s = structures(k);
    s.elev = -1;
    s.width = 10;
    s.height = 4;
    s.coef = 0.75;
    s.fwd_fraction = 0.5;
    s.rev_fraction = 1;
    s.flow = 5;
    s.struct_type = k;
  }
}

void finalize_hydraulic_structures() {
  if (nhtblocks < 1 || !structures.allocated()) return;
  // The records own their node pairs and culverts; the series files stay
  // open (the end of the run closes every unit).
  structures.deallocate();
}

}  // namespace talvex
