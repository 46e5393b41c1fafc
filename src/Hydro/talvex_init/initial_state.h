//===-- Hydro/talvex_init/initial_state.h - start state of a run -*- C++ -*-===//
/// \file
/// \brief The steps of the initial state (set-up phase 15) and of the first
/// levels (phase 18) that the tests reach one by one.
///
/// The phase entry points, init_initial_state and init_first_levels, are
/// declared in setup_hooks.h.
#pragma once

#include <functional>
#include <string>

#include "Core/farray.h"

namespace talvex {

/// Reads a node initial-condition file on `unit` (status old) and closes
/// it: two header lines skipped, then one line "number x y value" per global
/// node; line i belongs to global node i whatever number it carries.
/// `line(i, value, ip)` is called for every line, with ip the local number
/// of node i when this process holds it (resident or ghost), else 0.
void read_node_ic(int unit, const std::string& file,
                  const std::function<void(int, double, int)>& line);

/// Reads the mean temperature and salinity profile of "ts.ic" into nz_r,
/// z_r, tem1, sal1 and fits its splines (cspline_ypp, end slopes 0).
void read_mean_profile();
/// Temperature and salinity of every node and prism (tr_nd0, tr_el tracers
/// 1 and 2) from the mean profile; dry items take its top values.
void profile_tracers();
/// Cold start: temperature and salinity of nodes and prisms by flag_ic(1)
/// (uniform 10 / 0 for a barotropic run without transport, the files
/// "temp.ic" and "salt.ic", or the profile), then tr_nd = tr_nd0.
void cold_start_temp_salt();
/// Cold start: the first records of the atmospheric forcing ("wind.th",
/// "sflux.th" by nws) and of the three-dimensional tracer nudging data.
void first_forcing_records();
/// Tracers 3 and above, every start: from the per-tracer node files
/// (flag_ic 1) or profiles (flag_ic 2) of their module; then tr_nd0 = tr_nd
/// for those tracers.
void init_module_tracers();

/// Prism value of tracer m in layers 2..nvrt of elements 1..nea: the mean
/// over the element's nodes of the two levels that bound the layer; layer 1
/// takes layer 2's value.  `nd` is tr_nd0 or tr_nd.
void prisms_from_nodes(const FArray3<double>& nd, int m);

/// Phase 18 without its last line: bottom position at the start step,
/// depths at sides and elements, levels, nodal velocities, densities and
/// the mean density, heat flux.
void first_levels_state(int iths);

}  // namespace talvex
