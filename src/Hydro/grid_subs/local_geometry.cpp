//===-- Hydro/grid_subs/local_geometry.cpp - local coordinates, geometry, boundaries -*- C++ -*-===//
/// \file
/// \brief Phases 4 and 5 of aquire_hgrid: node coordinates and depths of the
/// augmented node set (every call), then element and side geometry, side
/// frames, the local pieces of the open and land segments and the boundary
/// flags of nodes and sides (full call).
///
/// A local boundary piece is a maximal run of consecutive nodes of one global
/// segment that all lie in the augmented node set, so one global segment may
/// give several pieces on one process, or none.
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_subs/local_grid.h"

namespace talvex {

namespace fio = talvex::fio;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;
using talvex_glbl::held_node;

namespace {

constexpr double pi = 3.141592653589793;

template <class A, class... E>
void alloc(A& a, const char* what, E... ext) {
  talvex_msgp::allocate_or_abort(a, what, ext...);
}

/// Global number of a neighbour-table element entry (local, or minus global).
inline int global_elem(int e) { return e > 0 ? talvex_glbl::ielg(e) : -e; }

/// Counts (and, when `store`, records) the pieces of the segments
/// seg(k, 1..cnt(k)) that lie in the augmented node set.
void pieces(int nseg, const talvex_glbl::FArray1<int>& cnt, const talvex_glbl::FArray2<int>& seg,
            int& npiece, int& nnode, int& maxlen, bool store) {
  using namespace talvex_glbl;
  npiece = nnode = maxlen = 0;
  for (int k = 1; k <= nseg; ++k) {
    bool prev_in = false;
    for (int j = 1; j <= cnt(k); ++j) {
      const int ip = held_node(seg(k, j));
      if (ip == 0) {
        prev_in = false;
        continue;
      }
      if (!prev_in) {
        ++npiece;
        if (store) {
          iopelg(npiece) = k;
          nond(npiece) = 0;
        }
      }
      prev_in = true;
      ++nnode;
      if (store) {
        ++nond(npiece);
        iond(npiece, nond(npiece)) = ip;
      }
    }
  }
  if (!store) return;
  for (int p = 1; p <= npiece; ++p) maxlen = std::max(maxlen, nond(p));
}

int max_piece(int nseg, const talvex_glbl::FArray1<int>& cnt, const talvex_glbl::FArray2<int>& seg) {
  int best = 0;
  for (int k = 1; k <= nseg; ++k) {
    int run = 0;
    for (int j = 1; j <= cnt(k); ++j) {
      run = held_node(seg(k, j)) ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------
// Phase 4: coordinates and depths (every call)
// ---------------------------------------------------------------------------

void hgrid_read_coordinates() {
  using namespace talvex_glbl;

  // The whole-grid working tables are no longer needed: the local grid has
  // been cut from them.
  i34gb.deallocate();
  nmgb.deallocate();
  nnegb.deallocate();
  inegb.deallocate();
  ic3gb.deallocate();
  jsgb.deallocate();
  isbnd_global.deallocate();

  alloc(xnd, "AQUIRE_HGRID: x allocation failure", npa);
  alloc(ynd, "AQUIRE_HGRID: y allocation failure", npa);
  alloc(znd, "AQUIRE_HGRID: z allocation failure", npa);
  alloc(dp, "AQUIRE_HGRID: dp allocation failure", npa);
  alloc(xlon, "AQUIRE_HGRID: xlon allocation failure", npa);
  alloc(ylat, "AQUIRE_HGRID: ylat allocation failure", npa);

  if (fio::is_open(14)) fio::close(14);
  if (!fio::try_open(14, "hgrid.gr3", fio::Status::Old))
    parallel_abort("AQUIRE_HGRID: open(14) failure");
  std::string line;
  for (int k = 0; k < 2; ++k)
    if (!fio::read_line(14, line))
      parallel_abort("AQUIRE_HGRID: hgrid.gr3 ends before its node lines");

  // Node lines carry their global number and may come in any order; every
  // number 1..np_global must come exactly once.  (With np_global lines of
  // distinct numbers in range none can be missing; a short file ends the
  // run in the reader with the file and line named.)
  std::vector<char> seen(static_cast<std::size_t>(np_global) + 1, 0);
  for (int i = 1; i <= np_global; ++i) {
    int num = 0;
    double x = 0, y = 0, depth = 0;
    fio::read_list(14, num, x, y, depth);
    if (num < 1 || num > np_global)
      abort_with("AQUIRE_HGRID: hgrid.gr3 line " + std::to_string(fio::line_number(14)) +
                 ": node number " + std::to_string(num) + " outside 1.." +
                 std::to_string(np_global));
    if (seen[num])
      abort_with("AQUIRE_HGRID: hgrid.gr3 line " + std::to_string(fio::line_number(14)) +
                 ": node " + std::to_string(num) + " given twice (another node line is missing)");
    seen[num] = 1;
    const int ip = held_node(num);
    if (ip == 0) continue;
    if (ics == 2) {
      xlon(ip) = x * pi / 180;
      ylat(ip) = y * pi / 180;
      xnd(ip) = rearth_eq * std::cos(ylat(ip)) * std::cos(xlon(ip));
      ynd(ip) = rearth_eq * std::cos(ylat(ip)) * std::sin(xlon(ip));
      znd(ip) = rearth_pole * std::sin(ylat(ip));
    } else {
      xnd(ip) = x;
      ynd(ip) = y;
    }
    dp(ip) = depth;
  }
  if (ics == 2) lreadll = true;
  fio::close(14);
}

// ---------------------------------------------------------------------------
// Phase 5: geometry, frames, boundary pieces and flags (full call)
// ---------------------------------------------------------------------------

void hgrid_build_geometry() {
  using namespace talvex_glbl;
  // Geographic element and side frames are not built: set-up refuses ics 2
  // before the grid is read.
  if (ics != 1) abort_with("AQUIRE_HGRID: local frames are built for ics=1 only; ics = " + std::to_string(ics));

  // 2. Elements: centres, depths, node coordinates, areas.
  alloc(xctr, "AQUIRE_HGRID: xctr allocation failure", nea);
  alloc(yctr, "AQUIRE_HGRID: yctr allocation failure", nea);
  alloc(zctr, "AQUIRE_HGRID: zctr allocation failure", nea);
  alloc(area, "AQUIRE_HGRID: area _cv allocation failure", nea);
  alloc(dpe, "AQUIRE_HGRID: dpe allocation failure", nea);
  alloc(eframe, "AQUIRE_HGRID: eframe allocation failure", 3, 3, nea);
  alloc(xel, "AQUIRE_HGRID: xel allocation failure", 4, nea);
  alloc(yel, "AQUIRE_HGRID: yel allocation failure", 4, nea);
  bool bad = false;
  for (int ie = 1; ie <= nea; ++ie) {
    const int n = i34(ie);
    double sx = 0, sy = 0, dmin = 1.0e10;
    for (int j = 1; j <= n; ++j) {
      const int ip = elnode(j, ie);
      sx += xnd(ip) / n;
      sy += ynd(ip) / n;
      dmin = std::min(dmin, dp(ip));
      xel(j, ie) = xnd(ip);
      yel(j, ie) = ynd(ip);
    }
    xctr(ie) = sx;
    yctr(ie) = sy;
    dpe(ie) = dmin;
    const double a123 = signa(xel(1, ie), xel(2, ie), xel(3, ie), yel(1, ie), yel(2, ie), yel(3, ie));
    area(ie) = a123;
    if (n == 4) {
      const auto tri = [&](int a, int b, int c) {
        return signa(xel(a, ie), xel(b, ie), xel(c, ie), yel(a, ie), yel(b, ie), yel(c, ie));
      };
      area(ie) = a123 + tri(1, 3, 4);
      if (tri(1, 3, 4) <= 0 || tri(1, 2, 4) <= 0 || tri(2, 3, 4) <= 0) {
        fio::write(12, "(a,2i8)", "AQUIRE_HGRID: concave quad at", ielg(ie));
        bad = true;
      }
    }
    if (area(ie) <= 0) {
      fio::write(12, "(a,2i8)", "AQUIRE_HGRID: negative area at", ielg(ie));
      bad = true;
    }
  }
  if (bad) parallel_abort("Negative elem. areas; check nonfatal_*");

  // 3. Sides: the element with the smaller global number first, the nodes
  // counter-clockwise as seen from it; midpoints, depths, lengths.
  alloc(isdel, "AQUIRE_HGRID: is allocation failure", 2, nsa);
  alloc(isidenode, "AQUIRE_HGRID: isidenode allocation failure", 2, nsa);
  alloc(xcj, "AQUIRE_HGRID: xcj allocation failure", nsa);
  alloc(ycj, "AQUIRE_HGRID: ycj allocation failure", nsa);
  alloc(zcj, "AQUIRE_HGRID: zcj allocation failure", nsa);
  alloc(dps, "AQUIRE_HGRID: dps allocation failure", nsa);
  alloc(distj, "AQUIRE_HGRID: distj allocation failure", nsa);
  for (int ie = 1; ie <= nea; ++ie) {
    const int n = i34(ie);
    for (int j = 1; j <= n; ++j) {
      const int isd = elside(j, ie);
      const int a = elnode(nxq(1, j, n), ie);
      const int b = elnode(nxq(2, j, n), ie);
      const int ic = ic3(j, ie);
      if (ic != 0 && ielg(ie) >= global_elem(ic)) {
        isdel(1, isd) = ic;
        isdel(2, isd) = ie;
        isidenode(1, isd) = b;
        isidenode(2, isd) = a;
      } else {
        isdel(1, isd) = ie;
        isdel(2, isd) = ic;
        isidenode(1, isd) = a;
        isidenode(2, isd) = b;
      }
      xcj(isd) = (xnd(a) + xnd(b)) / 2;
      ycj(isd) = (ynd(a) + ynd(b)) / 2;
      dps(isd) = (dp(a) + dp(b)) / 2;
      distj(isd) = std::sqrt((xnd(b) - xnd(a)) * (xnd(b) - xnd(a)) +
                             (ynd(b) - ynd(a)) * (ynd(b) - ynd(a)) +
                             (znd(b) - znd(a)) * (znd(b) - znd(a)));
      if (distj(isd) == 0) abort_with("AQUIRE_HGRID: Zero side", isd);
    }
  }

  // 4. Side signs: +1 where the side normal points out of the element.
  alloc(ssign, "AQUIRE_HGRID: ssign allocation failure", 4, nea);
  for (int ie = 1; ie <= nea; ++ie)
    for (int j = 1; j <= i34(ie); ++j) {
      const int e1 = isdel(1, elside(j, ie));
      if (e1 == 0) abort_with("First element empty:", ie, ielg(ie), j);
      ssign(j, ie) = global_elem(e1) == ielg(ie) ? 1.0 : -1.0;
    }

  // 5. Side frames: column 1 the unit normal out of isdel(1), column 2 the
  // unit tangent from the first node to the second.
  alloc(sframe, "AQUIRE_HGRID: sframe allocation failure", 3, 3, nsa);
  for (int isd = 1; isd <= nsa; ++isd) {
    const int a = isidenode(1, isd), b = isidenode(2, isd);
    const double t = std::atan2(xnd(a) - xnd(b), ynd(b) - ynd(a));
    sframe(1, 1, isd) = std::cos(t);
    sframe(2, 1, isd) = std::sin(t);
    sframe(1, 2, isd) = -std::sin(t);
    sframe(2, 2, isd) = std::cos(t);
  }

  // 6. Local open pieces: count, then store.
  int dummy = 0;
  pieces(nope_global, nond_global, iond_global, nope, neta, dummy, false);
  mnond = max_piece(nope_global, nond_global, iond_global);
  alloc(iopelg, "AQUIRE_HGRID: iopelg allocation failure", nope);
  alloc(nond, "AQUIRE_HGRID: nond allocation failure", nope);
  alloc(iond, "AQUIRE_HGRID: iond allocation failure", nope, mnond);
  pieces(nope_global, nond_global, iond_global, nope, neta, mnond, true);

  // 7. Local land pieces: counts only.
  {
    int np_land = 0, nn_land = 0;
    for (int k = 1; k <= nland_global; ++k) {
      bool prev_in = false;
      for (int j = 1; j <= nlnd_global(k); ++j) {
        const bool in = held_node(ilnd_global(k, j)) != 0;
        if (in && !prev_in) ++np_land;
        if (in) ++nn_land;
        prev_in = in;
      }
    }
    nland = np_land;
    nvel = nn_land;
  }

  // 8. Node flags: up to two open segments with the positions in them;
  // land-only nodes -1.
  alloc(isbnd, "AQUIRE_HGRID: isbnd allocation failure", Range{-2, 2}, npa);
  for (int k = 1; k <= nope_global; ++k)
    for (int j = 1; j <= nond_global(k); ++j) {
      const int ip = held_node(iond_global(k, j));
      if (ip == 0) continue;
      if (isbnd(1, ip) == 0) {
        isbnd(1, ip) = k;
        isbnd(-1, ip) = j;
      } else if (isbnd(2, ip) == 0) {
        isbnd(2, ip) = k;
        isbnd(-2, ip) = j;
      } else {
        abort_with("agquire_hgrid: node on more than 2 open bnds:", iplg(ip));
      }
    }
  for (int k = 1; k <= nland_global; ++k)
    for (int j = 1; j <= nlnd_global(k); ++j) {
      const int ip = held_node(ilnd_global(k, j));
      if (ip != 0 && isbnd(1, ip) == 0) isbnd(1, ip) = -1;
    }

  // 9. Side flags: sides between consecutive nodes of an open segment, then
  // every other grid-boundary side -1.
  alloc(isbs, "AQUIRE_HGRID: isbs allocation failure", nsa);
  for (int k = 1; k <= nope_global; ++k) {
    if (nond_global(k) <= 1) continue;
    for (int j = 1; j < nond_global(k); ++j) {
      const int p = held_node(iond_global(k, j));
      const int q = held_node(iond_global(k, j + 1));
      if (p == 0 || q == 0) continue;
      int found = 0;
      for (int m = 1; m <= nne(p) && found == 0; ++m) {
        const int e = indel(m, p);
        if (e <= 0) continue;
        for (int l = 1; l <= i34(e); ++l) {
          const int isd = elside(l, e);
          const int s1 = isidenode(1, isd), s2 = isidenode(2, isd);
          if ((s1 == p && s2 == q) || (s1 == q && s2 == p)) {
            found = isd;
            break;
          }
        }
      }
      if (found == 0) continue;
      if (isdel(2, found) != 0)
        abort_with("aquire_hgrid: impossible (1)", iplg(p), iplg(q), isdel(1, found),
                   isdel(2, found), isidenode(1, found), isidenode(2, found));
      isbs(found) = k;
    }
  }
  for (int isd = 1; isd <= nsa; ++isd)
    if (isdel(2, isd) == 0 && isbs(isd) == 0) isbs(isd) = -1;
}

void hgrid_boundary_report() {
  using namespace talvex_glbl;
  using talvex_msgp::comm;
  using talvex_msgp::itype;
  const int me = talvex_msgp::myrank;
  const int nproc = talvex_msgp::nproc;
  if (me == 0) {
    fio::write(16, "(/a)", "**********Global Boundary Sizes**********");
    fio::write(16, "(4a)", "    nope", "    neta", "   nland", "    nvel");
    fio::write(16, "(4i8)", nope_global, neta_global, nland_global, nvel_global);
  }
  int mine[4] = {nope, neta, nland, nvel};
  std::vector<int> all(me == 0 ? 4 * static_cast<std::size_t>(nproc) : 1);
  talvex_msgp::check_mpi(MPI_Gather(mine, 4, itype, all.data(), 4, itype, 0, comm),
                         "AQUIRE_HGRID: gather subdomain bnd size");
  if (me == 0) {
    fio::write(16, "(/a)", "**********Augmented Subdomain Boundary Sizes**********");
    fio::write(16, "(5a)", "    rank", "    nope", "    neta", "   nland", "    nvel");
    for (int r = 0; r < nproc; ++r) fio::write(16, "(5i8)", r, fio::seq(all.data() + 4 * r, 4));
    fio::write_list(16);
  }
  talvex_msgp::parallel_barrier();
}

void write_obe() {
  using namespace talvex_glbl;
  fio::open(32, "sidecenters.bp", fio::Status::Replace);
  fio::write_list(32, "Sidegrid");
  fio::write_list(32, ns);
  for (int i = 1; i <= ns; ++i)
    fio::write_list(32, i, static_cast<float>(xcj(i)), static_cast<float>(ycj(i)),
                    static_cast<float>(dps(i)));
  fio::close(32);
  fio::open(32, "centers.bp", fio::Status::Replace);
  fio::write_list(32, "centers pts");
  fio::write_list(32, ne);
  for (int i = 1; i <= ne; ++i)
    fio::write_list(32, i, static_cast<float>(xctr(i)), static_cast<float>(yctr(i)),
                    static_cast<float>(dpe(i)));
  fio::close(32);
}

void hgrid_local_geometry(bool full) {
  hgrid_read_coordinates();
  if (!full) return;
  hgrid_build_geometry();
  hgrid_boundary_report();
  if (talvex_msgp::nproc == 1 && talvex_glbl::ipre != 0) write_obe();
}

}  // namespace talvex
