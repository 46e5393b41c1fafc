//===-- Hydro/sflux_9c/sflux_interp.cpp - gridded data at the nodes -*- C++ -*-===//
/// \file
/// \brief Preparation of a data set's grid (node numbers, triangles, the
/// triangle and barycentric weights of every local model node), and the
/// value of one variable at the local nodes at a model time: the two
/// records that bracket the time, linear interpolation in time on the grid,
/// barycentric interpolation in space, and the blend of a family's two sets
/// by their relative weights.
#include <netcdf.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/sflux_9c/netcdf_io.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

// One degree in radians, used here to bring the bad-point flag to the unit of the grid
// coordinates.
constexpr double kDeg = 0.017453292519943295;
// The starting mismatch must exceed that of a real triangle, since get_weight keeps a triangle
// only when its mismatch is strictly smaller. The value is a single-precision literal widened to
// double.
constexpr double kNoTriangle = double(1.0e25f);   // mismatch of "no triangle yet"
constexpr double kAreaTol = double(1.0e-10f);     // relative mismatch that ends the search
// 0.001 day is 86.4 seconds.
constexpr double kTimeTol = double(0.001f);       // time match tolerance, days
/// Invalid grid points carry a coordinate at or below -9.9e20 degrees; the
/// test runs on coordinates already in radians.
constexpr double kBadFlag = double(-9.9e20f) * kDeg;

// Exactly 50 characters come back: a longer name is cut and a shorter one is filled with blanks,
// so "air" gains 47 of them.
std::string pad50(const std::string& s) {
  std::string r = s.substr(0, std::min<std::size_t>(50, s.size()));
  r.resize(50, ' ');
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Grid preparation
// ---------------------------------------------------------------------------

void get_dataset_info(sflux_dataset& ds) {
  using namespace talvex_glbl;
  const bool root = talvex_msgp::myrank == 0;
  std::string fname;
  // File number 1 stands for the whole set: its presence decides ds.exist, and the grid
  // coordinates are read from it.
  get_file_name(fname, ds.name, 1);
  ds.exist = fio::file_exists(fname);
  if (root) {
    fio::write_line(16, "");
    fio::write_list(16, "netCDF dataset and existence: ", trim(ds.name), ds.exist);
    fio::write_line(16, "");
    fio::flush(16);
  }
  if (!ds.exist) {
    // An optional set that is missing returns here with its grid arrays and weights not set up, so
    // callers must test ds.exist before they interpolate from it.
    if (ds.fail_if_missing) parallel_abort("missing dataset: " + pad50(ds.name));
    return;
  }
  if (root) {
    fio::write_list(16, "getting additional info for: ", trim(ds.name));
    fio::flush(16);
  }
  // This call has to come before the allocations below, which are sized by ds.nx and ds.ny.
  get_times_etc(ds.name, ds.times, ds.file_num, ds.time_num, ds.num_times, ds.num_files,
                ds.jday, ds.nx, ds.ny, netcdf_io::max_times, netcdf_io::max_files);

  ds.lon.allocate(ds.nx, ds.ny);
  ds.lat.allocate(ds.nx, ds.ny);
  read_coord(fname, "lon", ds.lon, ds.nx, ds.ny);
  read_coord(fname, "lat", ds.lat, ds.nx, ds.ny);
  // The coordinates must have their final form before get_weight runs, because triangle areas,
  // weights and the bad-point test are all computed from them.
  fix_coords(ds.lon, ds.lat, ds.nx, ds.ny);

  ds.num_nodes = ds.nx * ds.ny;
  // Each grid cell is split into two triangles: a 4 by 3 grid has 3 * 2 = 6 cells and 12
  // triangles. A grid with a single row or column has none, and get_weight then ends the run at
  // the first local node.
  ds.num_elems = (ds.nx >= 2 && ds.ny >= 2) ? 2 * (ds.nx - 1) * (ds.ny - 1) : 0;
  ds.node_i.allocate(ds.num_nodes);
  ds.node_j.allocate(ds.num_nodes);
  ds.node_num.allocate(ds.nx, ds.ny);
  ds.elem_nodes.allocate(ds.num_elems, 3);
  ds.in_elem_for_out_node.allocate(npa);
  ds.weight.allocate(npa, 3);

  // The weights need the longitude and latitude of every local node.
  if (npa > 0 && (!xlon.allocated() || !ylat.allocated() || xlon.size() < std::size_t(npa) ||
                  ylat.size() < std::size_t(npa)))
    parallel_abort("get_dataset_info: node longitudes and latitudes are not set (hgrid.ll)");

  // The order matters: list_nodes fills node_num, list_elems gets it to build the triangles, and
  // get_weight needs the triangles together with node_i and node_j.
  list_nodes(ds.node_i, ds.node_j, ds.node_num, ds.nx, ds.ny);
  list_elems(ds.elem_nodes, ds.node_num, ds.nx, ds.ny, ds.num_elems);
  // With no local nodes the coordinate arrays may be unallocated, so null is passed; get_weight
  // does not touch the pointers when its node count is 0.
  get_weight(ds.lon, ds.lat, npa > 0 ? xlon.data() : nullptr, npa > 0 ? ylat.data() : nullptr,
             ds.elem_nodes, ds.node_i, ds.node_j, ds.nx, ds.ny, ds.num_elems, ds.num_nodes, npa,
             ds.in_elem_for_out_node, ds.weight);
}

void list_nodes(FArray1<int>& node_i, FArray1<int>& node_j, FArray2<int>& node_num, int nx,
                int ny) {
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      // Nodes are numbered from 1 with i running fastest. With nx = 4, point (2, 3) is node 2 * 4
      // + 2 = 10, and node_i(10) = 2 and node_j(10) = 3 lead back to it.
      const int k = (j - 1) * nx + i;
      node_i(k) = i;
      node_j(k) = j;
      node_num(i, j) = k;
    }
}

void get_weight(const FArray2<double>& x_in, const FArray2<double>& y_in, const double* x_out,
                const double* y_out, const FArray2<int>& elem_nodes, const FArray1<int>& node_i,
                const FArray1<int>& node_j, int nx, int ny, int num_elems, int num_nodes,
                int num_out, FArray1<int>& in_elem_for_out_node, FArray2<double>& weight) {
  // Vertex coordinates and signed areas of the grid triangles.
  std::vector<double> vx(3 * std::size_t(num_elems)), vy(3 * std::size_t(num_elems)),
      area(num_elems);
  // The triangle corners are copied into flat arrays first, so the search below needs no look-up
  // through elem_nodes. Corner m of triangle k sits at 3 * (k - 1) + m - 1.
  for (int k = 1; k <= num_elems; ++k) {
    for (int m = 1; m <= 3; ++m) {
      const int n = elem_nodes(k, m);
      vx[3 * (k - 1) + m - 1] = x_in(node_i(n), node_j(n));
      vy[3 * (k - 1) + m - 1] = y_in(node_i(n), node_j(n));
    }
    const double* x = &vx[3 * (k - 1)];
    const double* y = &vy[3 * (k - 1)];
    // The area is positive when the corners run counterclockwise: (0,0), (1,0), (0,1) gives 0.5.
    // The sign is kept because the search passes over triangles whose area is not positive.
    area[k - 1] = 0.5 * ((y[0] - y[2]) * (x[2] - x[1]) + (y[1] - y[2]) * (x[0] - x[2]));
  }

  // The value is carried from one output node to the next, so a node's search starts where the
  // previous one ended and is short when consecutive nodes lie close together.
  int c = 1;  // the triangle examined last
  for (int p = 1; p <= num_out; ++p) {
    const double x = x_out[p - 1], y = y_out[p - 1];
    double ae_min = kNoTriangle;
    in_elem_for_out_node(p) = 0;
    // Computes the mismatch of triangle k for the current node, remembers k if it is the best so
    // far, and returns true when the match is good enough to end the search. It also moves c, even
    // when k is not the triangle that is kept.
    auto examine = [&](int k) {
      c = k;
      const double a = area[k - 1];
      double ae = kNoTriangle;
      // A triangle of zero or negative area keeps the starting mismatch, which is never below
      // ae_min, so it cannot be selected and is never used as a divisor.
      if (a > 0) {
        const double* xv = &vx[3 * (k - 1)];
        const double* yv = &vy[3 * (k - 1)];
        const double x1 = xv[0], x2 = xv[1], x3 = xv[2], y1 = yv[0], y2 = yv[1], y3 = yv[2];
        // The sum is twice the area of the three triangles that the node forms with the sides.
        // Inside it equals 2a, outside it is larger. For corners (0,0), (1,0), (0,1), where 2a =
        // 1, point (0.25, 0.25) gives 0.25 + 0.25 + 0.5 = 1 and mismatch 0, while point (1, 1)
        // gives 3 and mismatch 2.
        const double s = std::fabs((x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)) +
                         std::fabs((y3 - y1) * (x - x1) - (x3 - x1) * (y - y1)) +
                         std::fabs((y2 - y3) * (x - x3) + (y3 - y) * (x2 - x3));
        ae = std::fabs(s - 2 * a) / (2 * a);
      }
      // The strict comparison keeps the triangle examined first when two have the same mismatch.
      if (ae < ae_min) {
        ae_min = ae;
        in_elem_for_out_node(p) = k;
      }
      return ae < kAreaTol;
    };
    if (num_elems > 0) {
      // c, c+1, c-1, c+2, c-2, ...; past one end of the range, the other
      // direction only.
      int lo = c, hi = c, examined = 1;
      // The first step goes up, then the directions alternate. Starting from 5 among 7 triangles,
      // the order is 5, 6, 4, 7, 3, 2, 1.
      bool up = true;
      bool stop = examine(c);
      // The range lo..hi holds exactly the triangles examined so far, so no triangle is tried
      // twice and one side still has room while the count is below num_elems.
      while (!stop && examined < num_elems) {
        int k;
        if (up && hi < num_elems) k = ++hi;
        else if (!up && lo > 1) k = --lo;
        else if (hi < num_elems) k = ++hi;
        else if (lo > 1) k = --lo;
        else parallel_abort("search error in get_weight!");
        up = !up;
        ++examined;
        stop = examine(k);
      }
    }
    // If no triangle met the tolerance, all of them were examined and e is the one with the
    // smallest mismatch. A node outside the grid is therefore accepted. Zero is left only when
    // there are no triangles or none could be selected.
    const int e = in_elem_for_out_node(p);
    if (e == 0)
      abort_with("Could not find suitable element in input ", "grid for output node #", p,
                 "x_out, y_out = ", x, y, "in_elem_for_out_node, ae_min = ", e, ae_min);
    const double* xv = &vx[3 * (e - 1)];
    const double* yv = &vy[3 * (e - 1)];
    // A single flagged corner is enough to end the run, since the weights would otherwise be built
    // from a coordinate that is not a position.
    if (xv[0] <= kBadFlag || xv[1] <= kBadFlag || xv[2] <= kBadFlag)
      abort_with("Bad x-y flag from input grid", "for output node #", p, "x_out, y_out = ", x, y,
                 "in_elem_for_out_node, ae_min = ", e, ae_min);
    const double x1 = xv[0], x2 = xv[1], x3 = xv[2], y1 = yv[0], y2 = yv[1], y3 = yv[2];
    const double a2 = 2 * area[e - 1];
    // Each weight is the signed area opposite its corner over the whole area, so the three add up
    // to 1. With corners (0,0), (1,0), (0,1), point (0.25, 0.25) gets 0.5, 0.25, 0.25. Point (1,
    // 1), outside, gets -1, 1, 1: a weight outside 0..1 marks extrapolation, and
    // combine_sflux_data tests for it.
    weight(p, 1) = ((y3 - y) * (x2 - x3) + (y2 - y3) * (x - x3)) / a2;
    weight(p, 2) = ((y3 - y1) * (x - x1) - (x3 - x1) * (y - y1)) / a2;
    weight(p, 3) = ((y - y1) * (x2 - x1) - (y2 - y1) * (x - x1)) / a2;
  }
}

// ---------------------------------------------------------------------------
// Time lists
// ---------------------------------------------------------------------------

void check_times(double t, const std::vector<double>& times, int n, int& index, int& found,
                 int& later) {
  // The times count from element 1. The loop does not stop at a match, so if several times lie
  // within the tolerance the last of them gives the index; without a match both outputs stay 0.
  found = 0;
  index = 0;
  for (int i = 1; i <= n; ++i)
    if (std::fabs(t - times[i]) <= kTimeTol) found = 1, index = i;
  // An empty list counts as later, and the test on n comes first so that times[n] is not consulted
  // for it.
  later = (n == 0 || t > times[n] + kTimeTol) ? 1 : 0;
}

void get_bracket(double x, const std::vector<double>& v, int& index, int& found, int n) {
  // Both ends of an interval belong to it and the first hit wins: for values 1, 2, 3 and x = 2 the
  // index is 1, not 2.
  for (int i = 1; i <= n - 1; ++i)
    if (v[i] <= x && x <= v[i + 1]) {
      index = i;
      found = 1;
      return;
    }
  // With found = 0 the index still names the last interval, 3 for four values, and is 0 when there
  // is just one value.
  index = n - 1;
  found = 0;
}

// ---------------------------------------------------------------------------
// Records, time and space interpolation
// ---------------------------------------------------------------------------

void read_data(const std::string& file_name, const std::string& var_name,
               FArray2<double>& data, int nx, int ny, int time_num) {
  const std::string var = trim(var_name);
  int id = -1;
  check_err(nc_open(file_name.c_str(), NC_NOWRITE, &id), file_name);
  // The destructor closes the file when the function returns, which is why it is declared only
  // after the open has been checked.
  struct Closer {
    int id;
    ~Closer() { nc_close(id); }
  } closer{id};
  int vid = -1, nd = 0;
  check_err(nc_inq_varid(id, var.c_str(), &vid), file_name);
  check_err(nc_inq_varndims(id, vid, &nd), file_name);
  std::size_t len[3] = {0, 0, 0};
  // The dimension ids are fetched only for rank 3, because dims has room for three. For another
  // rank the lengths stay 0 and the test below ends the run.
  if (nd == 3) {
    int dims[3];
    check_err(nc_inq_vardimid(id, vid, dims), file_name);
    for (int k = 0; k < 3; ++k) check_err(nc_inq_dimlen(id, dims[k], &len[k]), file_name);
  }
  // netCDF lists the slowest dimension first, so len[0] is time, len[1] is y and len[2] is x.
  if (nd != 3 || len[2] != std::size_t(nx) || len[1] != std::size_t(ny))
    abort_with("read_data: " + var + " of " + file_name +
                   " is not an nx by ny by time array; nx, ny = ",
               nx, ny);
  // The buffer belongs to the shared step workspace and is reused by every record read, so its
  // contents last only until the next call.
  std::vector<float>& buf = talvex::step_workspace().forcing.sflux_record;
  buf.resize(std::size_t(nx) * ny);
  // Record numbers count from 1 here and from 0 in netCDF.
  const std::size_t start[3] = {std::size_t(time_num - 1), 0, 0};
  const std::size_t count[3] = {1, std::size_t(ny), std::size_t(nx)};
  check_err(nc_get_vara_float(id, vid, start, count, buf.data()), file_name);
  double* d = data.data();
  // The flat copy relies on the file and the array both having x, the first index, running
  // fastest.
  for (std::size_t k = 0; k < buf.size(); ++k) d[k] = buf[k];
}

void interp_time(const sflux_dataset& dataset, double t, const std::string& var_name,
                 double t1, int file1, int rec1, double t2, int file2, int rec2,
                 FArray2<double>& data, int nx, int ny) {
  // The earlier record goes straight into the caller's array and the later one into this workspace
  // array, so the caller must not pass sflux_later itself as data.
  FArray2<double>& d2 = talvex::step_workspace().forcing.sflux_later;
  // The array is reallocated only when the shape changes, as it can when the two sets of a family
  // have different grids.
  if (!d2.allocated() || d2.size(1) != nx || d2.size(2) != ny)
    d2.allocate(nx, ny);
  std::string f1, f2;
  get_file_name(f1, dataset.name, file1);
  get_file_name(f2, dataset.name, file2);
  read_data(f1, var_name, data, nx, ny, rec1);
  read_data(f2, var_name, d2, nx, ny, rec2);
  // Two records at the same time (a repeated time in a file) give that
  // record's values rather than 0/0.
  const double f = t2 != t1 ? (t - t1) / (t2 - t1) : 1.0;
  double* a = data.data();
  const double* b = d2.data();
  const std::size_t n = std::size_t(nx) * ny;
  // The blend overwrites the earlier record in place. With t1 = 10.0, t2 = 10.25 and t = 10.0625,
  // f is 0.25, and values 8 and 12 give 9.
  for (std::size_t k = 0; k < n; ++k) a[k] = a[k] + f * (b[k] - a[k]);
}

void interp_grid(double* data_out, const FArray2<double>& data_in, const FArray2<double>& weight,
                 const FArray1<int>& in_elem_for_out_node, const FArray2<int>& elem_nodes,
                 int num_elems, const FArray1<int>& node_i, const FArray1<int>& node_j,
                 int num_nodes, int num_out, int nx) {
  for (int p = 1; p <= num_out; ++p) {
    // get_weight must have run for this grid; it ends the run rather than leave a node with
    // triangle 0, so e is a valid row of elem_nodes.
    const int e = in_elem_for_out_node(p);
    double s = 0;
    for (int k = 1; k <= 3; ++k) {
      const int n = elem_nodes(e, k);
      // Weights 0.5, 0.25, 0.25 on corner values 4, 8, 12 give 2 + 2 + 3 = 7.
      s += weight(p, k) * data_in(node_i(n), node_j(n));
    }
    data_out[p - 1] = s;
  }
}

void get_sflux_data(double time_now, const sflux_dataset& ds, const std::string& var_name,
                    double* data, bool& got_suitable_bracket, int num_out) {
  const auto& times = ds.times;
  int i = 1;
  bool got_bracket = false;
  // A time that falls exactly on an inner record takes the interval ending there: for records at
  // 1.0, 1.25 and 1.5, time 1.25 gives i = 1, and the later record gets the full weight.
  for (; i <= ds.num_times - 1; ++i)
    if (times[i] <= time_now && time_now <= times[i + 1]) {
      got_bracket = true;
      break;
    }
  // The record times are in days, so a gap of 0.25 is a window of 6 hours. Without a bracket
  // times[i + 1] may not exist and is not read.
  const double window = got_bracket ? (times[i + 1] - times[i]) * 24.0 : 0.0;
  // The limit itself is excluded: a gap equal to max_window_hours is refused.
  got_suitable_bracket = got_bracket && window < ds.max_window_hours;
  if (got_suitable_bracket) {
    FArray2<double>& grid = talvex::step_workspace().forcing.sflux_grid;
    if (!grid.allocated() || grid.size(1) != ds.nx ||
        grid.size(2) != ds.ny)
      grid.allocate(ds.nx, ds.ny);
    interp_time(ds, time_now, var_name, times[i], ds.file_num[i], ds.time_num[i], times[i + 1],
                ds.file_num[i + 1], ds.time_num[i + 1], grid, ds.nx, ds.ny);
    interp_grid(data, grid, ds.weight, ds.in_elem_for_out_node, ds.elem_nodes, ds.num_elems,
                ds.node_i, ds.node_j, ds.num_nodes, num_out, ds.nx);
    return;
  }
  // An optional set without a suitable bracket leaves data untouched, so the caller must look at
  // got_suitable_bracket before using the values.
  if (!ds.fail_if_missing) return;
  const double first = ds.num_times > 0 ? times[1] : -9999.0;
  const double last = ds.num_times > 0 ? times[ds.num_times] : -9999.0;
  // The two bracketing times are printed only in this branch, because i and i + 1 are known to be
  // valid records only when a bracket was found.
  if (got_bracket)
    abort_with("no appropriate time exists for: ", pad50(ds.name), "time_now = ", time_now,
               "first time available = ", first, "last time available = ", last,
               "got_bracket = ", got_bracket, "got_suitable_bracket = ", false,
               ", window_hours = ", window, "max_window_hours = ", ds.max_window_hours,
               "time_1 = ", times[i], "time_2 = ", times[i + 1]);
  abort_with("no appropriate time exists for: ", pad50(ds.name), "time_now = ", time_now,
             "first time available = ", first, "last time available = ", last,
             "got_bracket = ", got_bracket, "got_suitable_bracket = ", false);
}

void combine_sflux_data(double time_now, const sflux_dataset& dataset_1,
                        const sflux_dataset& dataset_2, bool exist_1, bool exist_2,
                        const std::string& var_name, double* data, int num_out) {
  std::vector<double>&d1 = talvex::step_workspace().forcing.sflux_1, &d2 = talvex::step_workspace().forcing.sflux_2;
  // At least one element is kept, so the pointers handed on are not null even for a process
  // without nodes.
  d1.resize(std::max(num_out, 1));
  d2.resize(std::max(num_out, 1));
  bool got1 = false, got2 = false;
  if (exist_1) {
    get_sflux_data(time_now, dataset_1, var_name, d1.data(), got1, num_out);
    if (exist_2) {
      get_sflux_data(time_now, dataset_2, var_name, d2.data(), got2, num_out);
      if (got1 && got2) {
        // Set 1 counts at every node, set 2 only where its own grid covers the node. Outside that
        // grid w1 is the whole divisor and must not be zero.
        const double w1 = dataset_1.relative_weight;
        for (int p = 1; p <= num_out; ++p) {
          bool inside = true;
          for (int k = 1; k <= 3; ++k) {
            // A weight below 0 or above 1 means that the node lies outside its triangle of set 2,
            // where that set would be extrapolating.
            const double w = dataset_2.weight(p, k);
            inside = inside && w >= 0.0 && w <= 1.0;
          }
          const double w2 = inside ? dataset_2.relative_weight : 0.0;
          // With weights 1 and 3, values 4 and 8 give (4 + 24) / 4 = 7; with w2 = 0 the result is
          // set 1's value.
          data[p - 1] = (w1 * d1[p - 1] + w2 * d2[p - 1]) / (w1 + w2);
        }
      } else if (got1) {
        std::copy(d1.begin(), d1.begin() + num_out, data);
      }
    } else if (got1) {
      std::copy(d1.begin(), d1.begin() + num_out, data);
    }
  } else if (exist_2) {
    // Set 2 alone is read (its checks apply) but never supplies the values.
    get_sflux_data(time_now, dataset_2, var_name, d2.data(), got2, num_out);
  }
  // Set 1 is required whatever set 2 delivered; without its values data was never filled.
  if (!got1) parallel_abort("missing data_1: " + trim(var_name));
}

}  // namespace talvex
