//===-- Hydro/talvex_init/boundary_conditions.h - open boundaries -*- C++ -*-===//
/// \file
/// \brief Set-up of the open-boundary conditions: "bctides.in", "hgrid.ll"
/// and the start of every boundary time history.
///
/// The phase runs on every process after the state has been allocated.  Each
/// process reads the whole of every file, keeps the whole-boundary tables and
/// stores values of single nodes only for the nodes it holds.  The histories
/// stay open, positioned after their second record, for the time step.
#pragma once

namespace talvex {

/// Reads "bctides.in" (unit 31): start line, tidal potential (and then
/// "hgrid.ll"), boundary forcing frequencies, and every open boundary's
/// elevation, flow and tracer conditions; counts the boundaries of each
/// history type and opens the per-tracer histories (units 300 + tracer).
void read_bctides();
/// Reads "hgrid.ll" (unit 32): longitude and latitude (radians) of every
/// node held here and, with `tidal_functions`, the latitude functions of the
/// tidal potential (fun_lat) of those nodes.  Sets lreadll.
void read_hgrid_ll(bool tidal_functions = true);
/// The start check of a time history: its first time must be 0 (within
/// 1e-6) and its second time, the record interval, not below dt; otherwise
/// the run ends with `message`.
void check_history_start(double t1, double t2, const char* message);
/// Reads the first two records of every text history that the boundary
/// types need ("elev.th", "flux.th", the per-tracer histories), checks the
/// size of the binary-record table, then reads the first two records of
/// "elev2D.th", "uv3D.th" and the three-dimensional tracer histories.
void start_boundary_histories();

}  // namespace talvex
