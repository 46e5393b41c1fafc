//===-- tests/Hydro/cf_files.h - small CF forcing files for the reader tests -*- C++ -*-===//
/// \file
/// \brief Writes small netCDF forcing files in-process: a time axis with its
/// "units" text and data variables either per node (time, node) or on a
/// data grid (time, y, x) with 2-D longitude and latitude variables named
/// by a "coordinates" attribute.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvex::test {

#define CF_NC(call) do { ASSERT_EQ((call), NC_NOERR) << #call; } while (0)

/// One data variable: value(rec, i, j) with rec from 1, i the node or the
/// first grid index, j the second grid index (1 for per-node files).
struct CfVar {
  std::string name;
  std::function<double(int, int, int)> value;
  nc_type type = NC_DOUBLE;          ///< stored type (NC_SHORT for packed values)
  std::optional<double> scale, offset;
};

/// A file: per node when ny is 0 (nx nodes), else an nx x ny grid.
struct CfFile {
  std::string units = "days since 2000-01-01 00:00:00";
  std::vector<double> times{0.0, 1.0};
  int nx = 0, ny = 0;
  std::vector<CfVar> vars;
  std::function<double(int, int)> lon, lat;  ///< grid point coordinates
  bool time_variable = true;                 ///< false: the time axis has no variable

  void write(const std::string& path) const {
    int ncid = 0, tdim = 0, xdim = 0, ydim = 0, tvar = 0;
    CF_NC(nc_create(path.c_str(), NC_CLOBBER, &ncid));
    CF_NC(nc_def_dim(ncid, "time", times.size(), &tdim));
    const bool grid = ny > 0;
    CF_NC(nc_def_dim(ncid, grid ? "nx_grid" : "node", nx, &xdim));
    if (grid) CF_NC(nc_def_dim(ncid, "ny_grid", ny, &ydim));
    if (time_variable) {
      CF_NC(nc_def_var(ncid, "time", NC_DOUBLE, 1, &tdim, &tvar));
      CF_NC(nc_put_att_text(ncid, tvar, "units", units.size(), units.c_str()));
    }
    int lonv = 0, latv = 0;
    const int gdims[2] = {ydim, xdim};
    if (grid) {
      CF_NC(nc_def_var(ncid, "lon", NC_DOUBLE, 2, gdims, &lonv));
      CF_NC(nc_def_var(ncid, "lat", NC_DOUBLE, 2, gdims, &latv));
    }
    std::vector<int> ids;
    for (const CfVar& v : vars) {
      int id = 0;
      const int d3[3] = {tdim, ydim, xdim}, d2[2] = {tdim, xdim};
      CF_NC(nc_def_var(ncid, v.name.c_str(), v.type, grid ? 3 : 2, grid ? d3 : d2, &id));
      if (grid) {
        const std::string c = "lon lat";
        CF_NC(nc_put_att_text(ncid, id, "coordinates", c.size(), c.c_str()));
      }
      if (v.scale) CF_NC(nc_put_att_double(ncid, id, "scale_factor", NC_DOUBLE, 1, &*v.scale));
      if (v.offset) CF_NC(nc_put_att_double(ncid, id, "add_offset", NC_DOUBLE, 1, &*v.offset));
      ids.push_back(id);
    }
    CF_NC(nc_enddef(ncid));
    if (time_variable) CF_NC(nc_put_var_double(ncid, tvar, times.data()));
    const int nj = grid ? ny : 1;
    if (grid) {
      std::vector<double> x, y;
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) x.push_back(lon(i, j)), y.push_back(lat(i, j));
      CF_NC(nc_put_var_double(ncid, lonv, x.data()));
      CF_NC(nc_put_var_double(ncid, latv, y.data()));
    }
    for (std::size_t k = 0; k < vars.size(); ++k) {
      std::vector<double> all;
      for (std::size_t r = 1; r <= times.size(); ++r)
        for (int j = 1; j <= nj; ++j)
          for (int i = 1; i <= nx; ++i) all.push_back(vars[k].value(int(r), i, j));
      CF_NC(nc_put_var_double(ncid, ids[k], all.data()));
    }
    CF_NC(nc_close(ncid));
  }
};

#undef CF_NC

}  // namespace talvex::test
