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
      fio::read_list(kUnit, s.flow);
      break;
    case kOrifice:
    case kRadial:
      fio::read_list(kUnit, s.elev, s.width, s.height);
      fio::read_list(kUnit, s.coef, s.fwd_fraction, s.rev_fraction);
      break;
    case kRadialRelheight:
      fio::read_list(kUnit, s.elev, s.width, s.height);
      fio::read_list(kUnit, s.coef, s.coef2);
      fio::read_list(kUnit, s.fwd_fraction, s.rev_fraction);
      break;
    case kWeir:
    case kCulvert:  // elev and radius
      fio::read_list(kUnit, s.elev, s.width);
      fio::read_list(kUnit, s.coef, s.fwd_fraction, s.rev_fraction);
      break;
    case kWeirCulvert: {
      fio::read_list(kUnit, s.elev, s.width);
      fio::read_list(kUnit, s.coef, s.fwd_fraction, s.rev_fraction);
      s.culvert = std::make_unique<hydraulic_structure>();
      hydraulic_structure& c = *s.culvert;
      fio::read_list(kUnit, c.nduplicate);
      fio::read_list(kUnit, c.elev, c.width);
      fio::read_list(kUnit, c.coef, c.fwd_fraction, c.rev_fraction);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void load_structures(const std::string& fname) {
  using talvex_msgp::abort_with;
  fio::open(kUnit, fname, fio::Status::Old);
  fio::read_list(kUnit, nhtblocks);
  fio::read_list(kUnit, block_nudge);

  structures.deallocate();
  if (nhtblocks > 0) structures.allocate(nhtblocks);

  if (block_nudge < 0 || block_nudge >= 1) abort_with("MAIN: wrong block_nudge", at_line(fname));

  for (int b = 1; b <= nhtblocks; ++b) {
    int k = 0;
    std::string name(kNameLen, ' ');
    fio::read_list(kUnit, k, fio::chars(name, kNameLen));
    // Each structure's index comes from the file; it must name one of the
    // records, once.
    if (k < 1 || k > nhtblocks)
      abort_with("load_structures: structure index out of range:", k, at_line(fname));
    hydraulic_structure& s = structures(k);
    if (s.node_pairs.allocated())
      abort_with("load_structures: structure index given twice:", k, at_line(fname));
    s.name = name;

    fio::read_list(kUnit, s.npair, s.upnode, s.downnode);
    if (s.npair < 2)
      abort_with("load_structures: Too few pairs of nodes in hydraulic structure/transfer",
                 at_line(fname));
    s.node_pairs.allocate(2, s.npair);
    for (int j = 1; j <= s.npair; ++j) fio::read_list(kUnit, s.node_pairs(1, j), s.node_pairs(2, j));

    std::string keyword;
    fio::read_list(kUnit, keyword);
    s.struct_type = type_code(keyword);
    if (s.struct_type == 0)
      abort_with("Structure type code not recognized for hydraulic structure ", s.name,
                 at_line(fname));
    fio::read_list(kUnit, s.nduplicate);
    read_type_lines(s);

    int series = 0;
    fio::read_list(kUnit, series);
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
