//===-- Hydro/talvex_step/station_output.h - station values -----*- C++ -*-===//
/// \file
/// \brief The value of a node profile at a height, as the stations take it.
#pragma once

#include "Core/farray.h"

namespace talvex {

/// Value at height z of the profile v(k, nd), k = kbp(nd)..nvrt, over the
/// level heights znl(k, nd): the bottom value below the bottom level, the
/// surface value above the surface level, linear in between.
double station_profile_value(const FArray2<double>& v, int nd, double z);

}  // namespace talvex
