//===-- tests/Hydro/boundary_fixture.h - open boundaries of a small grid -*- C++ -*-===//
/// \file
/// \brief A whole grid of six nodes with two open boundaries and the state
/// that set-up allocates for them, for the tests of the boundary inputs and
/// of the boundary histories read in the step.
#pragma once

#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/boundary.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex::test {

/// Six global nodes with two open boundaries: boundary 1 nodes 1, 2, 3;
/// boundary 2 nodes 4, 6.  This process holds nodes 1..5 (local numbers
/// equal to the global ones); node 6 is held elsewhere.  3 levels.
/// Temperature and salinity have one tracer each, the further modules 3,
/// 4, ... the counts in `extra`; the first modules carry `names`, the
/// others a blank name.
inline void two_boundary_grid(const std::vector<const char*>& names, const std::vector<int>& extra) {
  using namespace talvex_glbl;
  fio::reset_units();
  np_global = 6;
  npa = 5;
  nvrt = 3;
  nope_global = 2;
  mnond_global = 3;
  neta_global = 5;
  nond_global.allocate(2);
  nond_global(1) = 3;
  nond_global(2) = 2;
  iond_global.allocate(2, 3);
  iond_global(1, 1) = 1, iond_global(1, 2) = 2, iond_global(1, 3) = 3;
  iond_global(2, 1) = 4, iond_global(2, 2) = 6;
  ipgl.allocate(np_global);
  for (int i = 1; i <= 5; ++i) ipgl(i) = llist_type{talvex_msgp::myrank, i, nullptr};
  ipgl(6) = llist_type{talvex_msgp::myrank + 1, 1, nullptr};

  ntrs = 0;
  ntrs(1) = ntrs(2) = 1;
  for (std::size_t j = 0; j < extra.size(); ++j) ntrs(3 + static_cast<int>(j)) = extra[j];
  ntracers = 0;
  for (int i = 1; i <= ntr_modules; ++i) {
    tr_mname(i) = i <= static_cast<int>(names.size()) ? names[i - 1] : "   ";
    irange_tr(1, i) = ntracers + 1;
    ntracers += ntrs(i);
    irange_tr(2, i) = ntracers;
  }

  const int nt = ntracers;
  iettype.allocate(2), ifltype.allocate(2), itrtype.allocate(10, 2), trobc.allocate(10, 2);
  vobc1.allocate(2), vobc2.allocate(2), eth.allocate(3, 2), qthcon.allocate(2);
  th_dt.allocate(nt, 5), th_time.allocate(nt, 2, 5), ath.allocate(2, nt, 2, 5);
  ath2.allocate(nt, nvrt, neta_global, 2, 5);
  uthnd.allocate(nvrt, 3, 2), eta_mean.allocate(npa), trth.allocate(nt, nvrt, 3, 2);
  xlon.allocate(npa), ylat.allocate(npa), fun_lat.allocate(talvex::Range{0, 2}, npa);
  // The "not assigned" markers that the first values of the state set.
  eta_mean = -99, uthnd = -99;
  disch_coef.deallocate();
  lreadll = false;
}

}  // namespace talvex::test
