//===-- Hydro/misc_subs/levels.cpp - level heights and node wet/dry -*- C++ -*-===//
/// \file
/// \brief zcoor (the one definition of the level heights at a node),
/// levels0 (node-criterion wetting and drying with the levels at nodes,
/// elements and sides) and the position helpers lindex, lindex_s.
///
/// Levels run from 1 (bed) to nvrt (surface); z is positive upward, depths
/// positive downward.  The wet/dry flags carry the previous state into
/// levels0, which compares old and new to find items that have just become
/// wet and fills them from their wet neighbours.
#include "Hydro/misc_subs/levels.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/misc_subs/levels_common.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

// ---------------------------------------------------------------------------
// zcoor
// ---------------------------------------------------------------------------
void zcoor(int itag, int inode, int& kbpl, double* ztmp) {
  // ztmp is 0-based storage of levels 1..nvrt.
  auto z = [ztmp](int k) -> double& { return ztmp[k - 1]; };
  const double eta = eta2(inode);
  const double dpn = dp(inode);

  if (h0 >= eta + dpn) abort_with("ZCOOR: dry location:", dpn, eta, itag);

  if (ivcor == 2) {
    // Hybrid grid: S-levels from -min(dp, h_s) to the surface, z-levels of
    // the whole grid below h_s, the deepest one cut at the bed.
    const double hmodn = std::min(dpn, h_s);
    z(kz) = -hmodn;
    z(nvrt) = eta;
    for (int k = kz + 1; k <= nvrt - 1; ++k) {
      const double s = sigma(k - kz + 1);
      const double c = cs(k - kz + 1);
      if (hmodn <= h_c) {
        z(k) = eta + (eta + hmodn) * s;
      } else if (eta <= -h_c - (dpn - h_c) * theta_f / s_con1) {
        // The bound is built from the full depth, not from hmod.
        abort_with("ZCOOR: Pls choose a larger h_c:", eta, h_c, itag);
      } else {
        z(k) = eta * (1 + s) + h_c * s + (hmodn - h_c) * c;
      }
    }
    if (dpn <= h_s) {
      kbpl = kz;
    } else {
      int kfound = 0;
      for (int k = 1; k <= kz - 1; ++k) {
        if (-dpn >= ztot(k) && -dpn < ztot(k + 1)) {
          kfound = k;
          break;
        }
      }
      if (kfound == 0) abort_with("ZCOOR: Cannot find a bottom level:", dpn, itag);
      kbpl = kfound;
      z(kfound) = -dpn;
      for (int j = kfound + 1; j <= kz - 1; ++j) z(j) = ztot(j);
    }
  } else if (ivcor == 1) {
    // Terrain-following grid with a sigma profile of its own at every node.
    kbpl = kbp(inode);
    for (int k = kbpl + 1; k <= nvrt - 1; ++k) z(k) = eta + (eta + dpn) * sigma_lcl(k, inode);
    z(kbpl) = -dpn;
    z(nvrt) = eta;
  } else {
    parallel_abort("ZCOOR: unknown z-coor.");
  }

  for (int k = kbpl + 1; k <= nvrt; ++k) {
    if (z(k) - z(k - 1) <= 0) {
      // The warning line also carries the node's sigma profile; set-up fills
      // sigma_lcl for both grid kinds, so the values are always defined.
      std::vector<double> sig;
      if (sigma_lcl.allocated() && inode <= sigma_lcl.ubound(2) && nvrt <= sigma_lcl.ubound(1)) {
        for (int l = kbpl; l <= nvrt; ++l) sig.push_back(sigma_lcl(l, inode));
      }
      fio::write_list(12, "ZCOOR: Inverted z-level:", itag, ivcor, k, kbpl, iplg(inode), eta, dpn,
                      z(k), z(k - 1), sig);
      abort_with("ZCOOR: Inverted z-level:", itag, ivcor, k, kbpl, iplg(inode), eta, dpn, z(k),
                 z(k - 1));
    }
  }
}

// ---------------------------------------------------------------------------
// lindex, lindex_s
// ---------------------------------------------------------------------------
int lindex(int node, int ie) {
  for (int j = 1; j <= i34(ie); ++j)
    if (elnode(j, ie) == node) return j;
  return 0;
}

int lindex_s(int isd, int ie) {
  for (int j = 1; j <= i34(ie); ++j)
    if (elside(j, ie) == isd) return j;
  return 0;
}

// ---------------------------------------------------------------------------
// Steps shared by levels0 and levels1
// ---------------------------------------------------------------------------
namespace levels_detail {

int ts_count() { return std::min<int>(2, static_cast<int>(tr_nd.size(1))); }

void element_levels(int ie, int n, const char* weird_msg) {
  // The nodes' columns and bottom levels, read once for the level loop.
  int kb = nvrt + 1, kbn[4];
  FSlice<const double, 1> zn[4];
  for (int j = 1; j <= n; ++j) {
    const int nd = elnode(j, ie);
    kbn[j - 1] = kbp(nd);
    zn[j - 1] = std::as_const(znl).column(nd);
    kb = std::min(kb, kbn[j - 1]);
  }
  kbe(ie) = kb;
  const auto z = ze.column(ie);
  double below = 0;
  for (int k = kb; k <= nvrt; ++k) {
    double s = 0;
    for (int j = 0; j < n; ++j) s += zn[j](std::max(k, kbn[j]));
    const double zk = s / n;
    z(k) = zk;
    if (k > kb && zk - below <= 0) abort_with(weird_msg, k, ie, zk, below);
    below = zk;
  }
}

void side_levels(int it, const FArray1<int>& idry2, const FArray1<int>& idry_s2,
                 const FArray1<int>& idry_e2, const char* inconsistent_msg, const char* depth_msg,
                 const char* level_msg) {
  for (int j = 1; j <= nsa; ++j) {
    kbs(j) = 0;
    if (idry_s2(j) != 0) continue;
    const int na = isidenode(1, j), nb = isidenode(2, j);
    if (idry2(na) != 0 || idry2(nb) != 0) {
      std::vector<int> el;
      for (int l = 1; l <= 2; ++l) {
        const int ie = isdel(l, j);
        el.push_back(ie);
        if (ie > 0) {
          el.push_back(ielg(ie));
          el.push_back(idry_e2(ie));
        } else {
          // No element here (boundary, or not held): dry as seen from here.
          el.push_back(-ie);
          el.push_back(1);
        }
      }
      abort_with(inconsistent_msg, it, islg(j), "node:", iplg(na), iplg(nb), eta2(na), eta2(nb),
                 idry2(na), idry2(nb), ";element:", el);
    }
    if (h0 >= (eta2(na) + eta2(nb)) / 2 + dps(j))
      abort_with(depth_msg, islg(j), iplg(na), iplg(nb), eta2(na), eta2(nb));
    const int kb = std::min(kbp(na), kbp(nb));
    kbs(j) = kb;
    for (int k = kb; k <= nvrt; ++k) {
      zs(k, j) = (znl(std::max(k, kbp(na)), na) + znl(std::max(k, kbp(nb)), nb)) / 2;
      if (k > kb && zs(k, j) - zs(k - 1, j) <= 0)
        abort_with(level_msg, k, iplg(na), iplg(nb), znl(std::max(k, kbp(na)), na),
                   znl(std::max(k, kbp(nb)), nb), znl(std::max(k - 1, kbp(na)), na),
                   znl(std::max(k - 1, kbp(nb)), nb));
    }
  }
}

bool extrapolate_new_wet_nodes(const FArray1<int>& idry2, bool rest_when_alone) {
  bool prwt_xchng = false;
  const int ntr = ts_count();
  for (int i = 1; i <= npa; ++i) {
    if (idry(i) != 1 || idry2(i) != 0) continue;
    if (i > np) {
      prwt_xchng = true;
      continue;
    }
    int cnt = 0;
    for (int m = 1; m <= nnp(i); ++m) {
      const int nd = indnd(m, i);
      if (nd > 0 && idry(nd) == 0) ++cnt;
    }
    if (cnt == 0) {
      if (rest_when_alone)
        for (int k = 1; k <= nvrt; ++k) uu2(k, i) = vv2(k, i) = 0;
      continue;
    }
    for (int k = 1; k <= nvrt; ++k) {
      double su = 0, sv = 0, st[2] = {0, 0};
      for (int m = 1; m <= nnp(i); ++m) {
        const int nd = indnd(m, i);
        if (nd <= 0 || idry(nd) != 0) continue;
        su += uu2(k, nd);
        sv += vv2(k, nd);
        for (int t = 1; t <= ntr; ++t) st[t - 1] += tr_nd(t, k, nd);
      }
      uu2(k, i) = su / cnt;
      vv2(k, i) = sv / cnt;
      for (int t = 1; t <= ntr; ++t) tr_nd(t, k, i) = st[t - 1] / cnt;
    }
  }
  return prwt_xchng;
}

void size_swild(FArray3<double>& swild, int nitem) {
  talvex_msgp::keep_or_allocate(swild, "Levels0: fail to allocate swild", 4, nvrt, nitem);
}

void exchange_node_values(FArray3<double>& swild) {
  const int ntr = ts_count();
  swild = 0;
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      swild(1, k, i) = uu2(k, i);
      swild(2, k, i) = vv2(k, i);
      for (int t = 1; t <= ntr; ++t) swild(2 + t, k, i) = tr_nd(t, k, i);
    }
  talvex_msgp::exchange_p3d_4(swild);
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      uu2(k, i) = swild(1, k, i);
      vv2(k, i) = swild(2, k, i);
      for (int t = 1; t <= ntr; ++t) tr_nd(t, k, i) = swild(2 + t, k, i);
    }
}

double ball_area(int i) {
  double a = 0;
  for (int l = 1; l <= nne(i); ++l)
    if (indel(l, i) > 0) a += area(indel(l, i));
  return a;
}

// The owner of a dry node computes each part; every resident receiver sums
// the parts it takes in ascending global number of the giver, so the
// result does not depend on the partition, and its elevation rises by
// their volume over a third of its ball area.
void drain_dry_nodes(const FArray1<int>& idry2, bool only_above) {
  FArray1<double>& part = step_workspace().levels.part;
  if (!part.allocated() || part.size(1) != npa) part.allocate(npa);
  part = 0.0;
  for (int i = 1; i <= np; ++i) {
    if (idry2(i) != 1 || eta2(i) + dp(i) <= 0) continue;
    int c = 0;
    bool above = true;
    for (int m = 1; m <= nnp(i); ++m) {
      const int n = indnd(m, i);
      if (n <= 0 || idry2(n) != 0) continue;
      ++c;
      above = above && eta2(i) > eta2(n);
    }
    if (c > 0 && (above || !only_above)) part(i) = (eta2(i) + dp(i)) * ball_area(i) / 3 / c;
  }
  talvex_msgp::exchange_p2d(part);

  std::vector<std::pair<int, double>> parts;
  for (int d = 1; d <= np; ++d) {
    if (idry2(d) != 0) continue;
    parts.clear();
    for (int m = 1; m <= nnp(d); ++m) {
      const int n = indnd(m, d);
      if (n > 0 && idry2(n) == 1 && part(n) > 0) parts.emplace_back(iplg(n), part(n));
    }
    if (parts.empty()) continue;
    std::sort(parts.begin(), parts.end());
    double v = 0;
    for (const auto& q : parts) v += q.second;
    eta2(d) += v / (ball_area(d) / 3);
  }
  for (int i = 1; i <= npa; ++i)
    if (part(i) > 0) eta2(i) = -dp(i);
  talvex_msgp::exchange_p2d(eta2);
}

void commit_flags(const FArray1<int>& idry2, const FArray1<int>& idry_s2,
                  const FArray1<int>& idry_e2) {
  std::copy(idry2.begin(), idry2.end(), idry.begin());
  std::copy(idry_s2.begin(), idry_s2.end(), idry_s.begin());
  std::copy(idry_e2.begin(), idry_e2.end(), idry_e.begin());
}

}  // namespace levels_detail

// ---------------------------------------------------------------------------
// levels0
// ---------------------------------------------------------------------------
namespace {

using namespace levels_detail;

// New flags of one call, kept between calls so the step reuses the storage.
FArray1<int> idry2, idry_e2, idry_s2;

void size_scratch() {
  if (idry2.size(1) != npa) idry2.allocate(npa);
  if (idry_e2.size(1) != nea) idry_e2.allocate(nea);
  if (idry_s2.size(1) != nsa) idry_s2.allocate(nsa);
}

}  // namespace

void levels0(int iths, int it) {
  size_scratch();
  const bool extrapolate = it != iths;

  // 1. Total-depth test at every node; wet nodes get their levels.
  for (int i = 1; i <= npa; ++i) {
    if (h0 >= eta2(i) + dp(i)) {
      idry2(i) = 1;
      if (ivcor == 2 && dp(i) >= h_s) abort_with("Deep depth dry:", i);
      if (ivcor != 1) kbp(i) = 0;
    } else {
      idry2(i) = 0;
      zcoor(0, i, kbp(i), znl.col(i));
    }
  }

  // 2. An element is wet only when all its nodes passed the test.
  for (int ie = 1; ie <= nea; ++ie) {
    int f = 0;
    for (int j = 1; j <= i34(ie); ++j) f = std::max(f, idry2(elnode(j, ie)));
    idry_e2(ie) = f;
  }

  // 3. A resident node is wet when an element of its ball is wet; ghosts
  //    take their owners' verdict.  A node wet by depth alone but surrounded
  //    by dry elements ends dry.
  idry2 = 1;
  for (int i = 1; i <= np; ++i) {
    for (int l = 1; l <= nne(i); ++l) {
      const int ie = indel(l, i);
      if (ie > 0 && idry_e2(ie) == 0) {
        idry2(i) = 0;
        break;
      }
    }
  }
  talvex_msgp::exchange_p2di(idry2);

  // 3b. A film that a receding front left on dry nodes drains into the
  //     water below it (not at the first call of a run); the nodes that
  //     take it get their levels anew.
  if (extrapolate) {
    std::vector<double>& before = step_workspace().levels.before;
    before.assign(eta2.begin(), eta2.end());
    drain_dry_nodes(idry2, true);
    for (int i = 1; i <= npa; ++i)
      if (idry2(i) == 0 && eta2(i) != before[static_cast<std::size_t>(i - 1)])
        zcoor(0, i, kbp(i), znl.col(i));
  }

  // 4. Element bottom indices and level heights.
  kbe = 0;
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e2(ie) != 0) continue;
    const int n = i34(ie);
    for (int j = 1; j <= n; ++j) {
      if (idry2(elnode(j, ie)) != 0) {
        std::vector<int> g, fnew, fold;
        for (int m = 1; m <= n; ++m) {
          g.push_back(iplg(elnode(m, ie)));
          fnew.push_back(idry2(elnode(m, ie)));
          fold.push_back(idry(elnode(m, ie)));
        }
        abort_with("level0: Element-node inconsistency (0):", ielg(ie), idry_e2(ie), g, fnew,
                   fold);
      }
    }
    element_levels(ie, n, "Weird element (2):");
  }

  // 5. Nodes that have just become wet take the mean of their neighbours
  //    that were wet before (not at the first call of a run).
  const bool prwt_xchng = extrapolate && extrapolate_new_wet_nodes(idry2, false);

  // 6. A resident side is wet when one of its elements is wet.
  idry_s2 = 1;
  for (int j = 1; j <= ns; ++j) {
    for (int l = 1; l <= 2; ++l) {
      const int ie = isdel(l, j);
      if (ie > 0 && idry_e2(ie) == 0) {
        idry_s2(j) = 0;
        break;
      }
    }
  }
  talvex_msgp::exchange_s2di(idry_s2);

  // 7. Side bottom indices and level heights.
  side_levels(it, idry2, idry_s2, idry_e2, "Side-node inconsistency (1):", "Weird side (2):",
              "Weird side (3):");

  // 8. Sides that have just become wet take the mean of the sides of their
  //    elements that were wet before.
  bool srwt_xchng = false;
  if (extrapolate) {
    // Earlier-wet sides around one side; kept between calls (at most the
    // sides of two elements), so a step allocates nothing here.
    std::vector<int>& src = step_workspace().levels.src;
    for (int j = 1; j <= nsa; ++j) {
      if (idry_s(j) != 1 || idry_s2(j) != 0) continue;
      if (j > ns) {
        srwt_xchng = true;
        continue;
      }
      src.clear();
      for (int l = 1; l <= 2; ++l) {
        const int ie = isdel(l, j);
        if (ie == 0) continue;
        if (ie < 0) parallel_abort("levels0: ghost element");
        for (int m = 1; m <= i34(ie); ++m) {
          const int isd = elside(m, ie);
          if (idry_s(isd) == 0) src.push_back(isd);
        }
      }
      if (src.empty()) continue;
      const double cnt = static_cast<double>(src.size());
      for (int k = 1; k <= nvrt; ++k) {
        double su = 0, sv = 0;
        for (int isd : src) {
          su += su2(k, isd);
          sv += sv2(k, isd);
        }
        su2(k, j) = su / cnt;
        sv2(k, j) = sv / cnt;
      }
    }
  }

  // 9, 10. Every process learns whether any ghost item became wet anywhere;
  //        then the extrapolated values travel to the ghost copies.
  if (talvex_msgp::nproc > 1) {
    // Both flags travel in one reduction: a logical or of each.
    int local[2] = {prwt_xchng ? 1 : 0, srwt_xchng ? 1 : 0}, global[2] = {0, 0};
    talvex_msgp::check_mpi(MPI_Allreduce(local, global, 2, MPI_INT, MPI_LOR, talvex_msgp::comm),
                           "levels0: allreduce prwt_xchng_gb, srwt_xchng_gb");
    const bool prwt_xchng_gb = global[0] != 0, srwt_xchng_gb = global[1] != 0;

    if (prwt_xchng_gb || srwt_xchng_gb) {
      // Four values per level for every node and side; kept between calls
      // and sized anew only when the grid changes.
      FArray3<double>& swild = step_workspace().levels.swild;
      size_swild(swild, std::max(npa, nsa));
      if (prwt_xchng_gb) exchange_node_values(swild);
      if (srwt_xchng_gb) {
        for (int j = 1; j <= nsa; ++j)
          for (int k = 1; k <= nvrt; ++k) {
            swild(1, k, j) = su2(k, j);
            swild(2, k, j) = sv2(k, j);
            swild(3, k, j) = 0;
            swild(4, k, j) = 0;
          }
        talvex_msgp::exchange_s3d_4(swild);
        for (int j = 1; j <= nsa; ++j)
          for (int k = 1; k <= nvrt; ++k) {
            su2(k, j) = swild(1, k, j);
            sv2(k, j) = swild(2, k, j);
          }
      }
    }
  }

  // 11. The new state replaces the old.
  commit_flags(idry2, idry_s2, idry_e2);
}

}  // namespace talvex
