//===-- Hydro/grid_subs/global_topology.cpp - whole-grid topology -*- C++ -*-===//
/// \file
/// \brief First phase of aquire_hgrid: reads the elements and the boundary
/// segments of "hgrid.gr3" and builds the whole-grid topology that every
/// process holds while it cuts its local grid: the balls of the nodes in
/// counter-clockwise order, the element across every side, the global side
/// numbers and the boundary flag of every node.
///
/// The file is read once, in order: the sizes, the node lines (only their
/// numbers are checked here; their values are read by the geometry phase),
/// the element lines, then the boundary part, which is kept in memory and
/// gone over twice for each kind of segment (counts to size the tables,
/// then the nodes), as a rewind and re-read of the file would.
///
/// Every item of the node, element and segment-node sections is one line:
/// those lines are read whole and parsed on their own, so that a short or
/// blank line is reported at its line number instead of pulling values from
/// the next one and shifting the later passes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"
#include "Hydro/io_subs.h"

namespace talvex {

namespace {

using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

constexpr int kUnit = 14;
constexpr const char* kFile = "hgrid.gr3";
/// Unit on which rank 0 writes the hanging nodes into the file "fort.11"
/// named by the abort message (unit 11 itself holds "fatal_errors.11").
constexpr int kHangingUnit = 8;

std::string g_line;  // the line being parsed, reused across lines

long cur_line() { return fio::line_number(kUnit); }

/// Reads the next line of the file; an early end ends the run.
void next_line() {
  if (!fio::read_line(kUnit, g_line))
    fio::fatal(std::string("file \"") + kFile + "\", line " + std::to_string(cur_line() + 1) +
               ": end of file");
}

void skip_lines(long n) {
  for (long k = 0; k < n; ++k) next_line();
}

/// Parses the leading integers of the current line into v[0..n-1]; a line
/// that does not hold them ends the run naming the file and the line.
void parse_ints(int* v, int n, const char* what) {
  fio::ListReader r(g_line, kFile, true);
  for (int k = 0; k < n; ++k) r >> v[k];
  if (r.status() != fio::ReadStatus::Ok)
    abort_with(std::string("AQUIRE_HGRID: cannot read ") + what + " from hgrid.gr3, line",
               cur_line());
}

/// Allocates a table; a failure ends the run naming the table.
template <class A, class... E>
void alloc(A& a, const char* name, E... ext) {
  talvex_msgp::allocate_or_abort(a, std::string("AQUIRE_HGRID: ") + name + " allocation failure",
                                 ext...);
}

/// Position (1..n) of node ip in element ie, 0 when ie does not hold it.
int node_position(int ip, int ie) {
  using namespace talvex_glbl;
  for (int k = 1; k <= i34gb(ie); ++k)
    if (nmgb(k, ie) == ip) return k;
  return 0;
}

}  // namespace

void check_hgrid_counts(int ne, int np) {
  if (ne < 1 || np < 1)
    abort_with("AQUIRE_HGRID: element and node counts must be positive in hgrid.gr3:", ne, np);
  // A node line holds four items ("1 0 0 0"), an element line five at
  // least; each item takes a character and a separator.
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(kFile, ec));
  const std::int64_t least = 8 * static_cast<std::int64_t>(np) + 10 * static_cast<std::int64_t>(ne) - 1;
  // A count of INT_MAX would also overflow the loops over the items.
  if (ne == INT_MAX || np == INT_MAX || (!ec && least > size))
    abort_with("AQUIRE_HGRID: element and node counts too large for the " + std::to_string(size) +
                   " bytes of hgrid.gr3:",
               ne, np);
}

namespace {

/// Pass 1: the sizes, a check of the node numbers, the element lines.
void read_elements() {
  using namespace talvex_glbl;
  if (!fio::try_open(kUnit, kFile, fio::Status::Old))
    parallel_abort("AQUIRE_HGRID: open(14) failure");
  skip_lines(1);
  fio::read_list(kUnit, ne_global, np_global);
  check_hgrid_counts(ne_global, np_global);

  // Node lines are placed by the number they carry: each of 1..np_global
  // must come exactly once (a repeated number means another is missing).
  {
    std::vector<char> seen(static_cast<std::size_t>(np_global) + 1, 0);
    for (int l = 1; l <= np_global; ++l) {
      next_line();
      int ip = 0;
      parse_ints(&ip, 1, "a node number");
      {
        // Coordinates and depth: read again by the geometry phase, checked
        // here, where the line is first read.
        fio::ListReader r(g_line, kFile, true);
        double x = 0, y = 0, d = 0;
        r >> ip >> x >> y >> d;
        if (r.status() == fio::ReadStatus::Ok && !all_finite(x, y, d))
          refuse_not_finite(kFile, "line " + std::to_string(cur_line()));
      }
      if (ip < 1 || ip > np_global)
        abort_with("AQUIRE_HGRID: node number outside 1..np_global in hgrid.gr3, line",
                   cur_line(), ":", ip);
      if (seen[ip])
        abort_with("AQUIRE_HGRID: node number given twice (another is missing) in hgrid.gr3, line",
                   cur_line(), ":", ip);
      seen[ip] = 1;
    }
  }

  alloc(i34gb, "i34gb", ne_global);
  alloc(nmgb, "nmgb", 4, ne_global);
  lhas_quad = false;
  for (int l = 1; l <= ne_global; ++l) {
    next_line();
    fio::ListReader r(g_line, kFile, true);
    int ie = 0, n = 0;
    r >> ie;
    if (r.status() != fio::ReadStatus::Ok)
      abort_with("AQUIRE_HGRID: cannot read an element number from hgrid.gr3, line", cur_line());
    if (ie < 1 || ie > ne_global)
      abort_with("AQUIRE_HGRID: element number outside 1..ne_global in hgrid.gr3, line",
                 cur_line(), ":", ie);
    if (i34gb(ie) != 0)
      abort_with(
          "AQUIRE_HGRID: element number given twice (another is missing) in hgrid.gr3, line",
          cur_line(), ":", ie);
    r >> n;
    if (r.status() != fio::ReadStatus::Ok)
      abort_with("AQUIRE_HGRID: cannot read the node count of element", ie,
                 "from hgrid.gr3, line", cur_line());
    if (n != 3 && n != 4) abort_with("AQUIRE_HGRID: Unknown type of element", ie, n);
    if (n == 4) lhas_quad = true;
    i34gb(ie) = n;
    for (int k = 1; k <= n; ++k) r >> nmgb(k, ie);
    if (r.status() != fio::ReadStatus::Ok)
      abort_with("AQUIRE_HGRID: cannot read the nodes of element", ie, "from hgrid.gr3, line",
                 cur_line());
    for (int k = 1; k <= n; ++k) {
      const int ip = nmgb(k, ie);
      if (ip < 1 || ip > np_global)
        abort_with("AQUIRE_HGRID: element", ie, "has a node outside 1..np_global in hgrid.gr3:",
                   ip);
      // A node listed twice would put the element twice into its ball.
      for (int m = 1; m < k; ++m)
        if (nmgb(m, ie) == ip)
          abort_with("AQUIRE_HGRID: element", ie, "lists node", ip, "twice in hgrid.gr3");
    }
  }
  if (talvex_msgp::myrank == 0) fio::write_list(16, "lhas_quad=", lhas_quad);
}

/// The elements around every node, in ascending element number; mnei and
/// mnei_p.  Rank 0 refuses nodes without elements.
void build_balls(bool full) {
  using namespace talvex_glbl;
  alloc(nnegb, "nnegb", np_global);
  for (int ie = 1; ie <= ne_global; ++ie)
    for (int k = 1; k <= i34gb(ie); ++k) ++nnegb(nmgb(k, ie));

  if (talvex_msgp::myrank == 0) {
    bool hanging = false;
    for (int ip = 1; ip <= np_global; ++ip) {
      if (nnegb(ip) != 0) continue;
      if (!hanging) fio::open(kHangingUnit, "fort.11", fio::Status::Replace);
      hanging = true;
      fio::write_list(kHangingUnit, "Hanging node:", ip);
    }
    if (hanging) {
      fio::close(kHangingUnit);
      parallel_abort("AQUIRE_HGRID: check fort.11 for hanging nodes");
    }
  }

  mnei = 0;
  for (int ip = 1; ip <= np_global; ++ip) mnei = std::max(mnei, nnegb(ip));
  alloc(inegb, "inegb", np_global, std::max(mnei, 1));
  nnegb = 0;
  for (int ie = 1; ie <= ne_global; ++ie)
    for (int k = 1; k <= i34gb(ie); ++k) {
      const int ip = nmgb(k, ie);
      inegb(ip, ++nnegb(ip)) = ie;
    }

  mnei_p = 0;
  for (int ip = 1; ip <= np_global; ++ip) {
    int nb = 1;
    for (int m = 1; m <= nnegb(ip); ++m) nb += i34gb(inegb(ip, m)) - 2;
    mnei_p = std::max(mnei_p, nb);
  }
  if (talvex_msgp::myrank == 0 && !full) fio::write_list(16, "mnei, mnei_p = ", mnei, mnei_p);
}

/// The element across every side, searched in the ball of the side's first
/// node; a neighbour that runs the side in the same direction is ordered in
/// the opposite sense.
void build_side_neighbours() {
  using namespace talvex_glbl;
  alloc(ic3gb, "ic3gb", 4, ne_global);
  for (int ie = 1; ie <= ne_global; ++ie) {
    const int n = i34gb(ie);
    for (int j = 1; j <= n; ++j) {
      const int a = nmgb(nxq(1, j, n), ie);
      const int b = nmgb(nxq(2, j, n), ie);
      int ic = 0;
      for (int m = 1; m <= nnegb(a); ++m) {
        const int e = inegb(a, m);
        if (e != ie && node_position(b, e) != 0) ic = e;  // the last one qualifying
      }
      ic3gb(j, ie) = ic;
      if (ic == 0) continue;
      const int nc = i34gb(ic);
      for (int l = 1; l <= nc; ++l)
        if (nmgb(nxq(1, l, nc), ic) == a && nmgb(nxq(2, l, nc), ic) == b)
          abort_with("Elem ", ie, " and ", ic, " have opposite orientation");
    }
  }
}

[[noreturn]] void wrong_ball(int ie, int j) {
  talvex_glbl::errmsg = fio::format("(a,10i6)", "AQUIRE_HGRID: Wrong ball info", ie, j,
                                    talvex_glbl::ns_global);
  talvex_glbl::errmsg.resize(talvex_glbl::errmsg_len, ' ');
  parallel_abort(talvex_glbl::errmsg);
}

/// Global side numbers, in the order in which the element sweep first meets
/// each side from its lower-numbered element.
void number_sides() {
  using namespace talvex_glbl;
  alloc(jsgb, "jsgb", 4, ne_global);
  ns_global = 0;
  for (int ie = 1; ie <= ne_global; ++ie) {
    for (int j = 1; j <= i34gb(ie); ++j) {
      const int ic = ic3gb(j, ie);
      if (ic == 0) {
        jsgb(j, ie) = ++ns_global;
      } else if (ic > ie) {
        jsgb(j, ie) = ++ns_global;
        int l = 1;
        while (l <= i34gb(ic) && ic3gb(l, ic) != ie) ++l;
        if (l > i34gb(ic)) wrong_ball(ie, j);
        jsgb(l, ic) = ns_global;
      }
    }
  }
  // A side whose lower-numbered neighbour points elsewhere would keep no
  // number; that is the same broken neighbour relation.
  for (int ie = 1; ie <= ne_global; ++ie)
    for (int j = 1; j <= i34gb(ie); ++j)
      if (jsgb(j, ie) == 0) wrong_ball(ie, j);
  if (ns_global < ne_global || ns_global < np_global)
    abort_with("AQUIRE_HGRID: weird grid with ns_global < ne_global or ns_global < np_global",
               np_global, ne_global, ns_global);
}

/// The boundary part of the file (from the open-segment count to the end),
/// read once after the element lines.  The open and the land segments are
/// each read twice, counts first to size the tables, then the nodes; going
/// over the lines in memory spares a rewind and a skip of every node and
/// element line per pass.
struct BoundaryPart {
  std::vector<std::string> lines;
  long first_line = 0;  // file line number of lines[0]
  std::size_t pos = 0;  // next line to read

  long line_no() const { return first_line + static_cast<long>(pos) - 1; }
  const std::string& next() {
    if (pos >= lines.size())
      fio::fatal(std::string("file \"") + kFile + "\", line " +
                 std::to_string(first_line + static_cast<long>(lines.size()) - 1) +
                 ": end of file");
    return lines[pos++];
  }
  void skip(long n) {
    for (long k = 0; k < n; ++k) next();
  }
  /// A count: the first value of the next line that holds one (a
  /// list-directed read passes over blank lines); the rest is ignored.
  int count(const std::string& what) {
    for (;;) {
      const std::string& l = next();
      if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
      fio::ListReader r(l, kFile, true);
      int n = 0;
      r >> n;
      if (r.status() != fio::ReadStatus::Ok)
        abort_with("AQUIRE_HGRID: cannot read the " + what + " from hgrid.gr3, line", line_no());
      if (n < 0)
        abort_with("AQUIRE_HGRID: negative " + what + " in hgrid.gr3, line", line_no(), ":", n);
      return n;
    }
  }
  /// The node of one segment-node line, checked against the grid.
  int node(const char* kind, int k) {
    g_line = next();
    int ip = 0;
    fio::ListReader r(g_line, kFile, true);
    r >> ip;
    if (r.status() != fio::ReadStatus::Ok)
      abort_with(std::string("AQUIRE_HGRID: cannot read a node of ") + kind + " segment", k,
                 "from hgrid.gr3, line", line_no());
    if (ip < 1 || ip > talvex_glbl::np_global)
      abort_with(std::string("AQUIRE_HGRID: ") + kind + " segment", k,
                 "has a node outside 1..np_global in hgrid.gr3, line", line_no(), ":", ip);
    return ip;
  }
};

BoundaryPart g_bnd;

void read_boundary_part() {
  g_bnd.lines.clear();
  g_bnd.pos = 0;
  g_bnd.first_line = cur_line() + 1;
  while (fio::read_line(kUnit, g_line)) g_bnd.lines.push_back(g_line);
}

void read_open_segments() {
  using namespace talvex_glbl;
  // Counts, to size the tables.
  g_bnd.pos = 0;
  nope_global = g_bnd.count("number of open bnd segments");
  neta_global = g_bnd.count("number of open bnd nodes");
  int sum = 0;
  mnond_global = 0;
  for (int k = 1; k <= nope_global; ++k) {
    const int n = g_bnd.count("node count of open bnd segment " + std::to_string(k));
    sum += n;
    mnond_global = std::max(mnond_global, n);
    g_bnd.skip(n);
  }
  if (sum != neta_global) abort_with("neta_global /= total # of open bnd nodes", neta_global, sum);

  // Nodes.
  alloc(nond_global, "nond_global", nope_global);
  alloc(iond_global, "iond_global", nope_global, mnond_global);
  alloc(isbnd_global, "isbnd_global", np_global);
  g_bnd.pos = 0;
  g_bnd.count("number of open bnd segments");
  g_bnd.count("number of open bnd nodes");
  for (int k = 1; k <= nope_global; ++k) {
    const int n = g_bnd.count("node count of open bnd segment " + std::to_string(k));
    for (int m = 1; m <= n; ++m) {
      const int ip = g_bnd.node("open", k);
      iond_global(k, ++nond_global(k)) = ip;
      isbnd_global(ip) = k;
    }
    // An open segment needs two ends: an empty one has none to test.
    if (n == 0) abort_with("AQUIRE_HGRID: open bnd segment without nodes in hgrid.gr3:", k);
    if (iond_global(k, 1) == iond_global(k, n)) abort_with("Looped open bnd:", k);
  }
}

void read_land_segments() {
  using namespace talvex_glbl;
  const std::size_t land_start = g_bnd.pos;  // just after the open segments
  nland_global = g_bnd.count("number of land bnd segments");
  nvel_global = g_bnd.count("number of land bnd nodes");
  int sum = 0;
  mnlnd_global = 0;
  for (int k = 1; k <= nland_global; ++k) {
    const int n = g_bnd.count("node count of land bnd segment " + std::to_string(k));
    sum += n;
    mnlnd_global = std::max(mnlnd_global, n);
    g_bnd.skip(n);
  }
  if (sum != nvel_global)
    abort_with("AQUIRE_HGRID: nvel_global /= total # of land bnd nodes", nvel_global, sum);

  alloc(nlnd_global, "nlnd_global", nland_global);
  alloc(ilnd_global, "ilnd_global", nland_global, mnlnd_global);
  g_bnd.pos = land_start;
  g_bnd.count("number of land bnd segments");
  g_bnd.count("number of land bnd nodes");
  for (int k = 1; k <= nland_global; ++k) {
    const int n = g_bnd.count("node count of land bnd segment " + std::to_string(k));
    for (int m = 1; m <= n; ++m) {
      const int ip = g_bnd.node("land", k);
      ilnd_global(k, ++nlnd_global(k)) = ip;
      if (isbnd_global(ip) == 0) isbnd_global(ip) = -1;
    }
  }
}

/// Reorders every ball counter-clockwise: a boundary node starts from the
/// element whose side from the node to the next node lies on the grid
/// boundary, an interior node from its lowest-numbered element; each next
/// element is the one across the side from the node before to the node.
void order_balls() {
  using namespace talvex_glbl;
  for (int ip = 1; ip <= np_global; ++ip) {
    if (isbnd_global(ip) != 0) {
      int nstart = 0, start = 0;
      for (int m = 1; m <= nnegb(ip); ++m) {
        const int ie = inegb(ip, m);
        const int n = i34gb(ie);
        const int ii = node_position(ip, ie);
        if (ii == 0) parallel_abort("AQUIRE_HGRID: bomb (1)");
        if (ic3gb(nxq(n - 1, ii, n), ie) == 0) {
          ++nstart;
          start = ie;
        }
      }
      if (nstart != 1) abort_with("Illegal bnd node", ip, isbnd_global(ip));
      inegb(ip, 1) = start;
    }
    for (int m = 2; m <= nnegb(ip); ++m) {
      const int ie = inegb(ip, m - 1);
      const int n = i34gb(ie);
      const int ii = node_position(ip, ie);
      if (ii == 0) parallel_abort("AQUIRE_HGRID: bomb (2)");
      const int next = ic3gb(nxq(n - 2, ii, n), ie);
      if (next == 0) abort_with("Incomplete ball", ip);
      inegb(ip, m) = next;
    }
  }
}

}  // namespace

void hgrid_global_topology(bool full) {
  using namespace talvex_glbl;
  if (!nxq.allocated()) parallel_abort("AQUIRE_HGRID: node-cycling table nxq is not set");

  read_elements();
  read_boundary_part();
  fio::close(kUnit);
  build_balls(full);
  build_side_neighbours();
  number_sides();

  if (full) {
    if (talvex_msgp::myrank == 0)
      fio::write(16, "(/a,4i10)", "Global Grid Size (ne,np,ns,nvrt): ", ne_global, np_global,
                 ns_global, nvrt);
    talvex_msgp::parallel_barrier();
  }

  read_open_segments();
  read_land_segments();
  g_bnd.lines.clear();
  order_balls();
}

}  // namespace talvex
