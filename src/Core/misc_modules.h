//===-- Core/misc_modules.h - custom result outputs -------------*- C++ -*-===//
/// \file
/// \brief talvex_output_custom: one per-process result file of values at
/// sides, elements or nodes, written every nspool steps and replaced by a
/// new stack every ihfskip steps.
#pragma once

#include <string>

#include "Core/farray.h"

namespace talvex {

/// Writes one custom output of this process.
///
/// icode (4..12) selects the file suffix and the entities written (resident
/// sides, elements or nodes); ivs is 1 for a scalar, 2 for a vector, whose
/// second component is values2.  ichn is the file unit, which the routine
/// opens at the first step of the run on "outputs/" + stack + "_" + rank +
/// "_" + name + suffix and keeps open.  At a step that is a multiple of
/// nspool it appends the record (time, step, ivs, the resident elevations,
/// then dim1 values per entity) and sets iwrite = 1, else iwrite = 0; at a
/// multiple of ihfskip it moves the unit to the next stack's file.
void talvex_output_custom(int& iwrite, int icode, int ivs, int ichn, const std::string& name,
                          int dim1, int dim2, const FArray2<double>& values,
                          const FArray2<double>* values2 = nullptr);

/// Suffix (".65" .. ".73") of an output code, "" for an unknown code.
std::string custom_output_suffix(int icode);

}  // namespace talvex
