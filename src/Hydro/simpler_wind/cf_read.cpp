//===-- Hydro/simpler_wind/cf_read.cpp - CF reader records and interpolation -*- C++ -*-===//
/// \file
/// \brief Record reads of the CF wind and pressure reader: the pair of
/// records that brackets a time, bilinear interpolation of gridded records
/// to the nodes, the scatter of per-node records from rank 0 (tags 257, 263,
/// 571, 269, 271 for the tables, 2030 for the records) and the handling of
/// netCDF errors.
///
/// In the file a gridded variable is declared (time, y, x) and a per-node
/// variable (time, node): netCDF's C order lists the slowest dimension
/// first, so a record of nx x ny values comes out with x fastest.
#include <netcdf.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/simpler_wind/cf_variables.h"
#include "Hydro/talvex_step/workspace.h"

namespace cf_variables {

namespace fio = talvex::fio;
namespace g = talvex_glbl;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;
using talvex_msgp::parallel_abort;
using talvex::trim_right;
using talvex_msgp::itype;
using talvex_msgp::rtype;

namespace {

/// Names of the components' variables in the data files.
std::vector<std::string> component_names(const cf_var_record& evar) {
  // The order of the names fixes the columns of a record: U goes to column 1 and V to column 2,
  // and read_netcdf_cf_allvar relies on that.
  const std::string n = trim_right(evar.var_name);
  if (evar.ncomp == 2) {
    if (n == "SurfCurr") return {"UsurfCurr", "VsurfCurr"};
    return {"Uwind", "Vwind"};
  }
  // A variable with one component is looked up by at most the first 10 characters of its name.
  return {trim_right(n.substr(0, std::min<std::size_t>(10, n.size())))};
}

/// Id of variable `var`; a failed look-up is call `index` of the routine.
int lookup(int ncid, const std::string& var, const std::string& file, const std::string& routine,
           int index) {
  int varid = 0;
  // The status is also kept in istat, the module's last status, before it is tested.
  generic_netcdf_error(routine, index, istat = nc_inq_varid(ncid, var.c_str(), &varid), file);
  return varid;
}

/// Ends the run when a data variable does not have `want` dimensions (the
/// inquiry counts as the look-up's call `index`).
void check_rank(int ncid, int varid, int want, const std::string& var, const std::string& file,
                const std::string& routine, int index) {
  int ndims = 0;
  generic_netcdf_error(routine, index, istat = nc_inq_varndims(ncid, varid, &ndims), file);
  // The callers pass start and count arrays with exactly `want` entries, and netCDF reads one
  // entry per dimension, so a variable of higher rank must be stopped here, before the read.
  if (ndims != want)
    talvex_msgp::abort_with(routine + ": variable " + var + " in " + file + " has", ndims,
                            "dimensions, expected", want);
}

/// Node coordinates compared with the data grid's: longitude and latitude
/// where set-up filled them (tidal potential, geographic grids), else the
/// grid's own coordinates.
void node_coordinates(const double*& x, const double*& y) {
  // The lengths are tested as well, so the pointers handed out cover all npa local nodes. They
  // point into the model's own arrays: the caller does not own them, and they hold only as long as
  // those arrays are not reallocated.
  const bool geo = (g::ntip > 0 || g::ics == 2) && g::xlon.allocated() &&
                   static_cast<int>(g::xlon.size()) >= g::npa &&
                   static_cast<int>(g::ylat.size()) >= g::npa;
  x = geo ? g::xlon.data() : g::xnd.data();
  y = geo ? g::ylat.data() : g::ynd.data();
}

}  // namespace

void generic_netcdf_error(const std::string& routine, int index, int status,
                          const std::string& file) {
  // Each netCDF call of this reader passes its status through here, so this is the normal way out;
  // past this line the run ends.
  if (status == NC_NOERR) return;
  const std::string line =
      fio::list_string(trim_right(routine), " --", index, "-", trim_right(nc_strerror(status)));
  // Rank 0 alone writes to unit 16, whereas every process that meets the error writes the line to
  // unit 6.
  if (myrank == 0) {
    fio::write_line(16, line);
    fio::flush(16);
  }
  fio::write_line(6, line);
  std::string msg = "Netcdf type of error";
  if (!file.empty()) msg += " in " + trim_right(file);
  msg += ": " + trim_right(routine) + " --" + std::to_string(index) + "- " +
         trim_right(nc_strerror(status));
  parallel_abort(msg);
}

// ---------------------------------------------------------------------------
// Time interpolation
// ---------------------------------------------------------------------------
void get_frc_rec(const cf_time_series& series, double t, int& i1, int& i2, double& w1,
                 double& w2) {
  // The first interval that contains t wins, with both ends included. A series of fewer than two
  // records never enters the loop and ends in the abort below.
  for (int k = 2; k <= series.nbTime; ++k) {
    const double ta = series.ListTime(k - 1), tb = series.ListTime(k);
    if (ta <= t && t <= tb) {
      i1 = k - 1;
      i2 = k;
      if (tb == ta) {
        // Two records at one time: the later one holds, no 0/0 weights.
        w1 = 0.0;
        w2 = 1.0;
      } else {
        // The weights add up to 1, and the nearer record gets the larger one: with ta = 10, tb =
        // 10.25 and t = 10.0625, w2 is 0.25 and w1 is 0.75.
        w2 = (t - ta) / (tb - ta);
        w1 = (tb - t) / (tb - ta);
      }
      return;
    }
  }
  fio::write_list(6, "eTimeDay=", t);
  fio::write_list(6, "nbTime=", series.nbTime);
  // The first and last times are printed only when the series has a record to print.
  if (series.nbTime >= 1) {
    fio::write_list(6, "List_Time(   1  )=", series.ListTime(1));
    fio::write_list(6, "List_Time(nbTime)=", series.ListTime(series.nbTime));
  }
  parallel_abort("Error in the GET_FRC_REC");
}

void read_netcdf_cf(cf_var_record& evar, int i, FArray2<double>& values) {
  // Position i in the series leads to a file and to a record within that file. ListIFile counts
  // from 1 and the vector from 0; at() throws if the file number is out of range.
  const std::string& file = evar.files.ListFile.at(evar.series.ListIFile(i) - 1);
  const int rec = evar.series.ListIRec(i);
  // A direct file holds one value per global node, which rank 0 reads and scatters; otherwise each
  // process reads the grid itself and interpolates to its own nodes.
  if (evar.direct == 1)
    read_direct_netcdf_cf(evar, rec, file, values);
  else
    read_interp_netcdf_cf(evar, rec, file, values);
}

void read_var_netcdf_cf_spectime(cf_var_record& evar, double t, double* values) {
  int i1 = 0, i2 = 0;
  double w1 = 0, w2 = 0;
  // For direct files all processes must call this with the same t and the same cached records,
  // since a read includes a scatter in which every process has to take part.
  get_frc_rec(evar.series, t, i1, i2, w1, w2);
  // rec1 and rec2 keep the last records used, so repeated calls within one bracket read nothing.
  // Each slot is compared with its own index only: going from records 3 and 4 to 4 and 5 fills
  // both again.
  if (i1 != evar.irec1) {
    evar.irec1 = i1;
    read_netcdf_cf(evar, i1, evar.rec1);
  }
  if (i2 != evar.irec2) {
    evar.irec2 = i2;
    read_netcdf_cf(evar, i2, evar.rec2);
  }
  for (int c = 1; c <= evar.ncomp; ++c) {
    const double* r1 = evar.rec1.col(c);
    const double* r2 = evar.rec2.col(c);
    // The caller's array holds the components one after another, npa values each, so it needs room
    // for ncomp * npa values.
    double* out = values + static_cast<std::size_t>(c - 1) * g::npa;
    for (int i = 0; i < g::npa; ++i) out[i] = w1 * r1[i] + w2 * r2[i];
  }
}

void read_netcdf_cf_allvar(double time, FArray1<double>& u, FArray1<double>& v,
                           FArray1<double>& p) {
  // The factor is 1 / 86400: model time in seconds becomes days and is added to estartsim, which
  // must use the same day count as the series. A time of 43200 gives estartsim + 0.5.
  const double t = time * 1.1574074074074073e-05 + estartsim;
  // outvar2 must already hold npa rows and two columns, as the values are written through a bare
  // pointer.
  read_var_netcdf_cf_spectime(var_wind, t, outvar2.data());
  for (int i = 1; i <= g::npa; ++i) u(i) = outvar2(i, 1), v(i) = outvar2(i, 2);
  read_var_netcdf_cf_spectime(var_pres, t, outvar1.data());
  // The factor 100 comes on top of the variable's own offset and scale: an interpolated 1013.25 is
  // handed on as 101325.
  for (int i = 1; i <= g::npa; ++i) p(i) = 100.0 * outvar1(i);
}


// ---------------------------------------------------------------------------
// Record reads
// ---------------------------------------------------------------------------
void read_interp_netcdf_cf(cf_var_record& evar, int irec, const std::string& file,
                           FArray2<double>& values) {
  static const std::string routine = "READ_INTERP_NETCDF_CF";
  // The field is shared workspace, overwritten by each component and by the next record read; only
  // the values at the nodes are kept.
  std::vector<double>& z = talvex::step_workspace().forcing.cf_field;
  const std::string f = trim_right(file);
  const std::vector<std::string> names = component_names(evar);
  const int nx = evar.nx, ny = evar.ny;
  z.resize(static_cast<std::size_t>(nx) * ny);
  // The counter numbers the netCDF calls for the error message. With two components the open is 1,
  // the look-ups are 2 and 4, the reads 3 and 5, and the close is 6.
  int ncid = 0, call = 1;
  generic_netcdf_error(routine, call++, istat = nc_open(f.c_str(), NC_NOWRITE, &ncid), f);
  for (int c = 1; c <= evar.ncomp; ++c) {
    const std::string& var = names[c - 1];
    int varid = 0;
    // The look-up is an argument of check_rank, so it has stored varid and tested its status
    // before the rank is asked. Both report the same call number.
    check_rank(ncid, varid = lookup(ncid, var, f, routine, call), 3, var, f, routine, call);
    ++call;
    // irec counts from 1, netCDF from 0. One record is taken, with y before x as in the file.
    const std::size_t start[3] = {static_cast<std::size_t>(irec - 1), 0, 0};
    const std::size_t count[3] = {1, static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)};
    generic_netcdf_error(routine, call++,
                         istat = nc_get_vara_double(ncid, varid, start, count, z.data()), f);
    // Offset and scale are applied to the grid values before the interpolation, so the results at
    // the nodes are already in final units.
    for (double& v : z) v = evar.offset + evar.scale * v;
    auto at = [&](int node, const FArray2<int>& corner) {
      // A corner holds the x index in column 1 and the y index in column 2, both from 1. With nx =
      // 10, corner (3, 2) is element 1 * 10 + 2 = 12.
      return z[static_cast<std::size_t>(corner(node, 2) - 1) * nx + (corner(node, 1) - 1)];
    };
    double* out = values.col(c);
    // The lower and upper edges of the cell are interpolated in x, then the two results in y. In a
    // unit cell with the node at (0.25, 0.5), a = 0.75, b = 0.25 and c = f = 0.5; corner values 4
    // and 8 below and 12 and 16 above give 5 and 13, hence 9.
    for (int i = 1; i <= g::npa; ++i)
      out[i - 1] = evar.cf_J(i) * (evar.cf_c(i) * (evar.cf_a(i) * at(i, evar.cf11) +
                                                   evar.cf_b(i) * at(i, evar.cf21)) +
                                   evar.cf_f(i) * (evar.cf_a(i) * at(i, evar.cf12) +
                                                   evar.cf_b(i) * at(i, evar.cf22)));
  }
  generic_netcdf_error(routine, call++, istat = nc_close(ncid), f);
}

void read_direct_netcdf_cf(cf_var_record& evar, int irec, const std::string& file,
                           FArray2<double>& values) {
  static const std::string routine = "READ_DIRECT_NETCDF_CF";
  // Only rank 0 sizes and fills this buffer: one block of np_global values per component, in
  // global node order.
  std::vector<double>& global = talvex::step_workspace().forcing.cf_global;
  const int ng = g::np_global;
  // The file is touched by rank 0 alone; the other processes go straight to the scatter and wait
  // for their values.
  if (myrank == 0) {
    const std::string f = trim_right(file);
    test_file_exist_die("Missing file : ", f);
    const std::vector<std::string> names = component_names(evar);
    global.resize(static_cast<std::size_t>(ng) * evar.ncomp);
    int ncid = 0, call = 1;
    generic_netcdf_error(routine, call++, istat = nc_open(f.c_str(), NC_NOWRITE, &ncid), f);
    for (int c = 1; c <= evar.ncomp; ++c) {
      const std::string& var = names[c - 1];
      int varid = 0;
      check_rank(ncid, varid = lookup(ncid, var, f, routine, call), 2, var, f, routine, call);
      ++call;
      const std::size_t start[2] = {static_cast<std::size_t>(irec - 1), 0};
      const std::size_t count[2] = {1, static_cast<std::size_t>(ng)};
      // Each component is read into its own block, because all of them must still be there when
      // the scatter loop starts after the file is closed.
      double* gc = global.data() + static_cast<std::size_t>(c - 1) * ng;
      generic_netcdf_error(routine, call++,
                           istat = nc_get_vara_double(ncid, varid, start, count, gc), f);
      for (int k = 0; k < ng; ++k) gc[k] = evar.offset + evar.scale * gc[k];
    }
    generic_netcdf_error(routine, call++, istat = nc_close(ncid), f);
  }
  // Every process runs this loop in the same component order. The messages of all components carry
  // the same tag, so the order alone tells them apart.
  for (int c = 1; c <= evar.ncomp; ++c)
    scatter_oned_array(myrank == 0 ? global.data() + static_cast<std::size_t>(c - 1) * ng
                                   : nullptr,
                       values.col(c));
}

// ---------------------------------------------------------------------------
// Bilinear interpolation coefficients
// ---------------------------------------------------------------------------
void get_interpolation_array(cf_var_record& evar, const std::string& file,
                             const std::string& name) {
  // Reads the data grid's coordinates from one file, finds for every local node the cell that
  // contains it, and stores the cell's corners and the bilinear factors in evar.
  // read_interp_netcdf_cf can work only after this has been done for the same grid.
  static const std::string routine = "GET_INTERPOLATION_ARRAY";
  const std::string f = trim_right(file);
  std::string varname;
  get_netcdf_varname(name, varname);
  int ncid = 0, varid = 0, call = 1;
  generic_netcdf_error(routine, call++, istat = nc_open(f.c_str(), NC_NOWRITE, &ncid), f);
  generic_netcdf_error(routine, call++, istat = nc_inq_varid(ncid, varname.c_str(), &varid), f);
  std::size_t alen = 0;
  // The length is asked for first because netCDF text attributes carry no promise of a terminating
  // zero; the string is then sized to take exactly that many characters.
  generic_netcdf_error(routine, call++, istat = nc_inq_attlen(ncid, varid, "coordinates", &alen),
                       f);
  std::string coords(alen, ' ');
  generic_netcdf_error(routine, call++,
                       istat = nc_get_att_text(ncid, varid, "coordinates", coords.data()), f);
  // Only the first 100 characters count, so both names must lie within them.
  coords.resize(std::min<std::size_t>(100, coords.size()));
  // "lon lat": the first word names the longitude, the next the latitude.
  std::string lon_name, lat_name;
  {
    // For "lon lat", a = 0 and b = 3 give "lon"; then a = 4, and as no further blank follows, the
    // rest of the text, "lat", is the second name. Leading and repeated blanks are skipped.
    std::size_t a = coords.find_first_not_of(' ');
    std::size_t b = coords.find(' ', a == std::string::npos ? 0 : a);
    if (a != std::string::npos) lon_name = coords.substr(a, b - a);
    a = b == std::string::npos ? b : coords.find_first_not_of(' ', b);
    b = a == std::string::npos ? a : coords.find(' ', a);
    if (a != std::string::npos) lat_name = coords.substr(a, b - a);
  }
  int lonid = 0, latid = 0;
  generic_netcdf_error(routine, call++, istat = nc_inq_varid(ncid, lon_name.c_str(), &lonid), f);
  int ndims = 0;
  // The array has room for the largest rank netCDF allows, since the rank is tested only after the
  // ids have been written.
  int dimids[NC_MAX_VAR_DIMS];
  generic_netcdf_error(routine, call++, istat = nc_inq_var(ncid, lonid, nullptr, nullptr, &ndims,
                                                           dimids, nullptr), f);
  if (ndims != 2)
    talvex_msgp::abort_with(routine + ": longitude " + lon_name + " in " + f + " has", ndims,
                            "dimensions, expected 2");
  std::size_t nxl = 0, nyl = 0;
  // The last dimension varies fastest, so dimids[1] gives the number of points in x and dimids[0]
  // that in y.
  generic_netcdf_error(routine, call++, istat = nc_inq_dimlen(ncid, dimids[1], &nxl), f);
  generic_netcdf_error(routine, call++, istat = nc_inq_dimlen(ncid, dimids[0], &nyl), f);
  latid = lookup(ncid, lat_name, f, routine, call);
  check_rank(ncid, latid, 2, lat_name, f, routine, call++);
  const int nx = static_cast<int>(nxl), ny = static_cast<int>(nyl);
  std::vector<double> cx(nxl * nyl), cy(nxl * nyl);
  const std::size_t start[2] = {0, 0}, count[2] = {nyl, nxl};
  generic_netcdf_error(routine, call++,
                       istat = nc_get_vara_double(ncid, lonid, start, count, cx.data()), f);
  // The latitude is read with the extents of the longitude, so the two variables must have the
  // same shape.
  generic_netcdf_error(routine, call++,
                       istat = nc_get_vara_double(ncid, latid, start, count, cy.data()), f);
  generic_netcdf_error(routine, call++, istat = nc_close(ncid), f);
  // Bilinear interpolation needs at least one complete cell.
  if (nx < 2 || ny < 2)
    talvex_msgp::abort_with(routine + ": the data grid of " + f + " has", nx, "x", ny,
                            "points; at least 2 x 2 are needed");
  // These sizes also govern the later record reads and their indexing, so every data file of this
  // variable has to use the same grid.
  evar.nx = nx;
  evar.ny = ny;

  const double *xn = nullptr, *yn = nullptr;
  node_coordinates(xn, yn);
  const int npa = g::npa;
  if (myrank == 0) {
    // Gives the smallest and largest of n values. The start values are reversed extremes, so an
    // empty range returns them unchanged.
    auto mm = [](const double* v, std::size_t n, double& lo, double& hi) {
      lo = std::numeric_limits<double>::max();
      hi = -lo;
      for (std::size_t k = 0; k < n; ++k) lo = std::min(lo, v[k]), hi = std::max(hi, v[k]);
    };
    double lo = 0, hi = 0;
    fio::write_list(16, "NDX_WIND_FD=", nx);
    fio::write_list(16, "NYX_WIND_FD=", ny);
    mm(cx.data(), cx.size(), lo, hi);
    fio::write_list(16, "Min/Max CF_LON", lo, hi);
    mm(cy.data(), cy.size(), lo, hi);
    fio::write_list(16, "Min/Max CF_LAT", lo, hi);
    // These limits cover only rank 0's own nodes, not the whole mesh.
    mm(xn, npa, lo, hi);
    fio::write_list(16, "Min/Max xlon", lo, hi);
    mm(yn, npa, lo, hi);
    fio::write_list(16, "Min/Max ylat", lo, hi);
    fio::write_list(16, "Done with UVP.nc init phase, calculating interp coefs");
    fio::flush(16);
  }

  auto alloc = [&](auto&& body, const char* what) {
    try {
      body();
    } catch (const std::bad_alloc&) {
      istat = alloc_failed;
      fio::write_list(16, what);
      fio::flush(16);
      parallel_abort(what);  // the arrays are needed at every read
    }
  };
  alloc([&] {
    evar.cf11.allocate(npa, 2), evar.cf12.allocate(npa, 2);
    evar.cf21.allocate(npa, 2), evar.cf22.allocate(npa, 2);
  }, "Problem with allocate cf11,12,21,22");
  alloc([&] {
    evar.cf_a.allocate(npa), evar.cf_b.allocate(npa), evar.cf_c.allocate(npa);
    evar.cf_f.allocate(npa), evar.cf_J.allocate(npa);
  }, "Problem with allocate cf_a,b,c,f,J");

  // Grid coordinates by indices that count from 1, with x running fastest as in the file.
  auto X = [&](int ix, int iy) { return cx[static_cast<std::size_t>(iy - 1) * nx + ix - 1]; };
  auto Y = [&](int ix, int iy) { return cy[static_cast<std::size_t>(iy - 1) * nx + ix - 1]; };
  for (int i = 1; i <= npa; ++i) {
    const double xi = xn[i - 1], yi = yn[i - 1];
    // Nearest grid point by the single-precision distance; the first in
    // grid order wins a tie.
    int ix = 1, iy = 1;
    // Every node is compared with every grid point, so the work grows as npa * nx * ny; it is done
    // here once so that later reads only apply the stored factors.
    float best = std::numeric_limits<float>::infinity();
    for (int jy = 1; jy <= ny; ++jy)
      for (int jx = 1; jx <= nx; ++jx) {
        const float ddx = static_cast<float>(xi - X(jx, jy));
        const float ddy = static_cast<float>(yi - Y(jx, jy));
        const float d = std::sqrt(ddx * ddx + ddy * ddy);
        if (d < best) best = d, ix = jx, iy = jy;
      }
    // The nearest point is taken as one corner of the cell, and the signs of dx and dy tell which
    // one, provided the coordinates rise with the indices. With grid x of 0, 1, 2, 3 and a node at
    // 2.7, the nearest index is 4 and dx is -0.3, so the cell starts at index 3.
    const double dx = xi - X(ix, iy), dy = yi - Y(ix, iy);
    // A node on a grid line takes the cell on the lower side, except on
    // the first line of the grid, where only the upper cell exists.
    if (dx < 0 || (dx == 0 && ix > 1)) --ix;
    if (dy < 0 || (dy == 0 && iy > 1)) --iy;
    // A node beyond the grid ends up with an index of 0 or without an upper neighbour and stops
    // the run; nothing is extrapolated. The message gives the global node number when iplg is
    // there.
    if (ix < 1 || ix + 1 > nx || iy < 1 || iy + 1 > ny)
      talvex_msgp::abort_with(routine + ": node", g::iplg.allocated() ? g::iplg(i) : i, "at", xi,
                              yi, "lies outside the data grid of " + f);
    // The first digit of the name steps in x and the second in y: cf21 is the neighbour in x of
    // the base corner cf11, cf12 the neighbour in y, and cf22 the opposite corner.
    evar.cf11(i, 1) = ix, evar.cf11(i, 2) = iy;
    evar.cf21(i, 1) = ix + 1, evar.cf21(i, 2) = iy;
    evar.cf12(i, 1) = ix, evar.cf12(i, 2) = iy + 1;
    evar.cf22(i, 1) = ix + 1, evar.cf22(i, 2) = iy + 1;
    // The four distances from the node to the cell's sides are stored undivided: a and b add up to
    // the cell width, c and f to its height.
    evar.cf_a(i) = X(ix + 1, iy) - xi;
    evar.cf_b(i) = xi - X(ix, iy);
    evar.cf_c(i) = Y(ix, iy + 1) - yi;
    evar.cf_f(i) = yi - Y(ix, iy);
    // The reciprocal of width times height makes the four products add up to 1; a cell of 0.5 by
    // 0.25 gives 8. Width and height are taken along the lower and left sides only, which assumes
    // cells with sides parallel to the axes.
    evar.cf_J(i) = 1.0 / ((X(ix + 1, iy) - X(ix, iy)) * (Y(ix, iy + 1) - Y(ix, iy)));
  }
  if (myrank == 0) {
    fio::write_list(16, "Done with UVP.nc interp coefs, all done in INIT_NETCDF_CF");
    fio::flush(16);
  }
}

// ---------------------------------------------------------------------------
// Distribution of per-node records
// ---------------------------------------------------------------------------
void collect_all_iplg() {
  // Gives every process the node counts of all processes and the joined list of their global node
  // numbers. All processes must call it together, because rank 0 waits for a message from each of
  // the others.
  MPI_Status st;
  try {
    listnpa.allocate(nproc);
    listnp.allocate(nproc);
  } catch (const std::bad_alloc&) {
    istat = alloc_failed;
    parallel_abort("wav_aux_parall, allocate error 12");
  }
  if (myrank == 0) {
    // Rank p is entry p + 1 in both lists, so rank 0's own counts take entry 1.
    listnpa(1) = g::npa;
    listnp(1) = g::np;
    for (int p = 1; p < nproc; ++p) {
      int pair[2] = {0, 0};
      talvex_msgp::check_mpi(MPI_Recv(pair, 2, itype, p, 257, comm, &st), "CF reader: message passing");
      listnpa(p + 1) = pair[0];
      listnp(p + 1) = pair[1];
    }
    // Sending starts only after all counts have arrived, as each process gets the complete lists.
    for (int p = 1; p < nproc; ++p) {
      talvex_msgp::check_mpi(MPI_Send(listnpa.data(), nproc, itype, p, 263, comm), "CF reader: message passing");
      talvex_msgp::check_mpi(MPI_Send(listnp.data(), nproc, itype, p, 571, comm), "CF reader: message passing");
    }
  } else {
    // The order, npa and then np, must match the way rank 0 unpacks the pair.
    int pair[2] = {g::npa, g::np};
    talvex_msgp::check_mpi(MPI_Send(pair, 2, itype, 0, 257, comm), "CF reader: message passing");
    talvex_msgp::check_mpi(MPI_Recv(listnpa.data(), nproc, itype, 0, 263, comm, &st), "CF reader: message passing");
    talvex_msgp::check_mpi(MPI_Recv(listnp.data(), nproc, itype, 0, 571, comm, &st), "CF reader: message passing");
  }
  // A node held by several processes counts once for each of them, so the total may be larger than
  // the number of global nodes.
  int total = 0;
  for (int p = 1; p <= nproc; ++p) total += listnpa(p);
  try {
    listiplg.allocate(total);
  } catch (const std::bad_alloc&) {
    istat = alloc_failed;
    parallel_abort("wav_aux_parall, allocate error 13");
  }
  if (myrank == 0) {
    for (int i = 1; i <= g::npa; ++i) listiplg(i) = g::iplg(i);
    // The numbers are stored process by process in rank order. With npa of 5, 4 and 6, rank 1
    // starts at offset 5 and rank 2 at offset 9, and the total is 15. setup_oned_scatter_array
    // walks the list in the same way.
    int at = g::npa;
    for (int p = 1; p < nproc; ++p) {
      talvex_msgp::check_mpi(MPI_Recv(listiplg.data() + at, listnpa(p + 1), itype, p, 269, comm, &st), "CF reader: message passing");
      at += listnpa(p + 1);
    }
    for (int p = 1; p < nproc; ++p) talvex_msgp::check_mpi(MPI_Send(listiplg.data(), total, itype, p, 271, comm), "CF reader: message passing");
  } else {
    talvex_msgp::check_mpi(MPI_Send(g::iplg.data(), g::npa, itype, 0, 269, comm), "CF reader: message passing");
    talvex_msgp::check_mpi(MPI_Recv(listiplg.data(), total, itype, 0, 271, comm, &st), "CF reader: message passing");
  }
}

void setup_oned_scatter_array() {
  // Only rank 0 sends, so the other processes need no send types; they just set the flag, which
  // keeps them from rebuilding the tables at every scatter.
  if (myrank != 0) {
    oned_tables_ready = true;
    return;
  }
  try {
    // There is one entry for each other process, so rank p uses element p - 1. The null values let
    // release_cf_variables skip a type that was never created.
    oned_send_type.assign(nproc - 1, MPI_DATATYPE_NULL);
    oned_send_rqst.assign(nproc - 1, MPI_REQUEST_NULL);
    oned_send_stat.resize(nproc - 1);
  } catch (const std::bad_alloc&) {
    istat = alloc_failed;
    return;
  }
  // Rank 0's own numbers come first in the list and are skipped, since it copies its values
  // without a message.
  int start = listnpa(1);
  std::vector<int> displ;
  for (int p = 1; p < nproc; ++p) {
    const int n = listnpa(p + 1);
    displ.resize(n);
    // Global node numbers count from 1, displacements from 0.
    for (int k = 0; k < n; ++k) displ[k] = listiplg(start + k + 1) - 1;
    // The type picks a process's n values out of the global array in that process's local order,
    // so a send needs no packing and the receiver gets them contiguous. A global list of 10, 20,
    // 30 with node numbers 3 and 1 arrives as 30, 10.
    talvex_msgp::check_mpi(MPI_Type_create_indexed_block(n, 1, displ.data(), rtype, &oned_send_type[p - 1]), "CF reader: message passing");
    talvex_msgp::check_mpi(MPI_Type_commit(&oned_send_type[p - 1]), "CF reader: message passing");
    start += n;
  }
  oned_tables_ready = true;
}

void scatter_oned_array(const double* global, double* local) {
  // A run on one process needs no tables, since rank 0 then only copies its own values.
  if (nproc > 1 && !oned_tables_ready) {
    // Every process reaches the first scatter together: build the tables.
    collect_all_iplg();
    setup_oned_scatter_array();
  }
  // The global pointer is not used on these processes, so it may be null; local must have room for
  // npa values.
  if (myrank != 0) {
    MPI_Status st;
    talvex_msgp::check_mpi(MPI_Recv(local, g::npa, rtype, 0, 2030, comm, &st), "CF reader: message passing");
    return;
  }
  // The sends do not block, so the global array must stay unchanged until the wait below has
  // finished.
  for (int p = 1; p < nproc; ++p)
    talvex_msgp::check_mpi(MPI_Isend(global, 1, oned_send_type[p - 1], p, 2030, comm, &oned_send_rqst[p - 1]), "CF reader: message passing");
  for (int i = 1; i <= g::npa; ++i) local[i - 1] = global[g::iplg(i) - 1];
  // Waiting here also frees the request entries for the next component, which uses the same ones.
  if (nproc > 1) talvex_msgp::check_mpi(MPI_Waitall(nproc - 1, oned_send_rqst.data(), oned_send_stat.data()), "CF reader: message passing");
}

// Gives back the reader's state so that it can be set up again. With a parallel run's send types
// still held, it must be called before MPI is finalized, because MPI_Type_free is not allowed
// afterwards.
void release_cf_variables() {
  var_wind = cf_var_record{};
  var_pres = cf_var_record{};
  outvar1.deallocate();
  outvar2.deallocate();
  listnp.deallocate();
  listnpa.deallocate();
  listiplg.deallocate();
  // The types are freed before the vector is cleared, as clearing would only drop the handles and
  // leave the types allocated in MPI.
  for (MPI_Datatype& t : oned_send_type)
    if (t != MPI_DATATYPE_NULL) MPI_Type_free(&t);
  oned_send_type.clear();
  oned_send_rqst.clear();
  oned_send_stat.clear();
  // Without this the next scatter would take the tables for ready and use the emptied lists.
  oned_tables_ready = false;
}

}  // namespace cf_variables
