//===-- tests/Hydro/sflux_files.h - small gridded data files for tests -*- C++ -*-===//
/// \file
/// \brief Writes the files of a gridded atmospheric data set in-process with
/// the netCDF library: "lon" and "lat" (nx by ny, degrees), "time" (days
/// since its "base_date") and data variables (nx by ny by time), all 4-byte
/// reals, and the inputs file "sflux/sflux_inputs.txt".
#pragma once

#include <netcdf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace talvex::test {

/// A regular grid of nx by ny points from (lon0, lat0) in steps dlon, dlat
/// (a negative dlat stores the grid north to south).
struct SfluxGrid {
  int nx = 3, ny = 3;
  double lon0 = 0, lat0 = 0, dlon = 1, dlat = 1;
  double lon(int i) const { return lon0 + (i - 1) * dlon; }  // i, j from 1
  double lat(int j) const { return lat0 + (j - 1) * dlat; }
};

/// value(variable, i, j, record) of every data variable.
using SfluxValue = std::function<double(const std::string&, int, int, int)>;

inline void nc_ok(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

/// Writes one data file; base holds the "base_date" values.
inline void write_sflux_file(const std::string& path, const SfluxGrid& g,
                             const std::vector<double>& times, const std::vector<int>& base,
                             const std::vector<std::string>& vars, const SfluxValue& value) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int id, dx, dy, dt, vlon, vlat, vt;
  nc_ok(nc_create(path.c_str(), NC_CLOBBER, &id));
  nc_ok(nc_def_dim(id, "nx_grid", g.nx, &dx));
  nc_ok(nc_def_dim(id, "ny_grid", g.ny, &dy));
  nc_ok(nc_def_dim(id, "time", NC_UNLIMITED, &dt));
  const int d2[2] = {dy, dx}, d3[3] = {dt, dy, dx};
  nc_ok(nc_def_var(id, "lon", NC_FLOAT, 2, d2, &vlon));
  nc_ok(nc_def_var(id, "lat", NC_FLOAT, 2, d2, &vlat));
  nc_ok(nc_def_var(id, "time", NC_FLOAT, 1, &dt, &vt));
  nc_ok(nc_put_att_int(id, vt, "base_date", NC_INT, base.size(), base.data()));
  std::vector<int> vid(vars.size());
  for (std::size_t k = 0; k < vars.size(); ++k)
    nc_ok(nc_def_var(id, vars[k].c_str(), NC_FLOAT, 3, d3, &vid[k]));
  nc_ok(nc_enddef(id));
  std::vector<float> lo, la;
  for (int j = 1; j <= g.ny; ++j)
    for (int i = 1; i <= g.nx; ++i) lo.push_back(g.lon(i)), la.push_back(g.lat(j));
  nc_ok(nc_put_var_float(id, vlon, lo.data()));
  nc_ok(nc_put_var_float(id, vlat, la.data()));
  for (std::size_t r = 0; r < times.size(); ++r) {
    const std::size_t s1 = r, c1 = 1;
    const float tv = static_cast<float>(times[r]);
    nc_ok(nc_put_vara_float(id, vt, &s1, &c1, &tv));
    for (std::size_t k = 0; k < vars.size(); ++k) {
      std::vector<float> d;
      for (int j = 1; j <= g.ny; ++j)
        for (int i = 1; i <= g.nx; ++i)
          d.push_back(static_cast<float>(value(vars[k], i, j, static_cast<int>(r) + 1)));
      const std::size_t s3[3] = {r, 0, 0}, c3[3] = {1, std::size_t(g.ny), std::size_t(g.nx)};
      nc_ok(nc_put_vara_float(id, vid[k], s3, c3, d.data()));
    }
  }
  nc_ok(nc_close(id));
}

/// The inputs file with the start date 2000-01-01 0h UTC and extra lines.
inline void write_sflux_inputs(const std::string& extra = "") {
  std::filesystem::create_directories("sflux");
  write_file("sflux/sflux_inputs.txt",
             "&sflux_inputs\n start_year = 2000, start_month = 1, start_day = 1,\n"
             " start_hour = 0.0, utc_start = 0.0,\n" +
                 extra + "/\n");
}

/// Day number of 2000-01-01.
constexpr int kJd2000 = 2451545;

}  // namespace talvex::test
