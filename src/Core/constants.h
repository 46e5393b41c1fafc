//===-- Core/constants.h - physical constants of the model ------*- C++ -*-===//
/// \file
/// \brief Gravity, the Earth-tide reduction, and single-precision constants.
///
/// Several formulas of the model were tuned with constants held in single
/// precision; sp(0.4f) is such a constant as the 8-byte value the model then
/// computes with (0.4f widened, not 0.4).
#pragma once

namespace talvex {

/// A single-precision constant as the 8-byte value the model holds.
constexpr double sp(float v) { return static_cast<double>(v); }

/// Acceleration of gravity (m/s2).
constexpr double kGrav = 9.81;
/// Gravity as the single-precision constant of the air-sea bulk formulas.
constexpr double kGravSingle = sp(9.81f);
/// 0.69 g: the tidal potential's force reduced by the Earth's elastic
/// response (the Love-number factor 0.69 held in single precision).
constexpr double kEarthTideGrav = sp(0.69f) * kGrav;
static_assert(kEarthTideGrav == 6.768899976611138);

}  // namespace talvex
