//===-- Core/file_units.h - units of the files kept open --------*- C++ -*-===//
/// \file
/// \brief The units of the input histories and output series that set-up
/// opens and the step (or a hot start) reads on, named once.
#pragma once

namespace talvex::units {

constexpr int kElevTh = 50;   ///< "elev.th": elevation at the open boundaries
constexpr int kFluxTh = 51;   ///< "flux.th": discharge at the open boundaries
constexpr int kElev2D = 54;   ///< "elev2D.th": elevation at every boundary node
constexpr int kUv3D = 58;     ///< "uv3D.th": velocity at every boundary node and level
constexpr int kVsource = 63;  ///< "vsource.th": volume of the point sources
constexpr int kVsink = 64;    ///< "vsink.th": volume of the point sinks
constexpr int kMsource = 65;  ///< "msource.th": tracer concentration of the sources

/// "<module>_nu.in": the nudging snapshots of tracer module m.
constexpr int nudging(int m) { return 84 + m; }
/// "outputs/staout_<j>": the station series of variable j.
constexpr int station_series(int j) { return 250 + j; }
/// The boundary history of tracer m ("<module>_<n>.th").
constexpr int tracer_history(int m) { return 300 + m; }

}  // namespace talvex::units
