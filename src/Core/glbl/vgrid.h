//===-- Core/glbl/vgrid.h - vertical grid -----------------------*- C++ -*-===//
/// \file
/// \brief Vertical grid read from "vgrid.in": levels 1 (deepest) to nvrt.
///
/// Kind 2 (ivcor 2) is the hybrid grid: z-levels 1..kz below the depth h_s,
/// terrain-following S-levels above it; S-level k (1..nsig) is model level
/// kz - 1 + k, so level kz is both the last z-level and the first S-level.
/// Kind 1 (ivcor 1) gives every node its own bottom level and sigma values;
/// only nvrt is read with the rest of this header, the per-node lines are
/// read by the partitioner and by set-up.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

inline int ivcor = 0;  ///< kind of vertical grid: 1 per-node sigma, 2 hybrid S-Z
inline int nvrt = 0;   ///< number of vertical levels (1 deepest .. nvrt surface)
inline int kz = 0;     ///< number of z-levels; level kz lies at -h_s (1 for kind 1)
inline int nsig = 0;   ///< number of S-levels, nvrt - kz + 1 (kind 2 only)
inline double h_s = 0;      ///< z/S transition depth (m), at least 6 (0 for kind 1)
inline double h_c = 0;      ///< critical depth of the S coordinate (m), 5 <= h_c < h_s
inline double theta_b = 0;  ///< bottom stretching parameter, 0..1
inline double theta_f = 0;  ///< surface stretching parameter, above 0
inline double s_con1 = 0;   ///< sinh(theta_f) (kind 2 only)
inline FArray1<double> ztot;   // (nvrt) z of the z-levels 1..kz (m), ztot(kz) = -h_s
inline FArray1<double> sigma;  // (nvrt) S coordinate of S-levels 1..nsig, -1 .. 0
inline FArray1<double> cs;     // (nvrt) stretching C(sigma) of S-levels 1..nsig (kind 2)
inline FArray1<double> dcs;    // (nvrt) dC/dsigma of S-levels 1..nsig (kind 2)

}  // namespace talvex_glbl
