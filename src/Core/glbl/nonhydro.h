//===-- Core/glbl/nonhydro.h - work state of the pressure correction -*- C++ -*-===//
/// \file
/// \brief The S-coordinate derivatives that the non-hydrostatic pressure
/// matrix is built from: the Jacobian dz/dsigma at the nodes and the
/// horizontal slopes of sigma at the elements, one value per level from the
/// Z/S transition level kz to the surface.
///
/// Both are refilled at every step that makes the correction (entries below
/// kz and at dry items hold -1e25, the marker of "not computed"); they are
/// held for the run so that no step pays for their allocation.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

inline FArray2<double> dzdsig;   // (nvrt, npa) dz/dsigma at node levels kz..nvrt
inline FArray3<double> dsigdxy;  // (2, nvrt, nea) d sigma/dx, d sigma/dy at element levels kz..nvrt

}  // namespace talvex_glbl
