//===-- Hydro/simpler_wind/cf_variables.h - CF wind and pressure reader -*- C++ -*-===//
/// \file
/// \brief Surface wind and air pressure from netCDF files that follow the CF
/// conventions, delivered at the local nodes and interpolated in time.
///
/// Set-up (`init_netcdf_cf_allvar`) lists the files of each variable, merges
/// their time axes into one series of records (times as modified Julian
/// dates), reads the packing attributes and hands the series from rank 0 to
/// the other processes.  `read_netcdf_cf_allvar` then gives, for a model
/// time, the two records that bracket it combined linearly: either a gridded
/// field interpolated bilinearly to the nodes (mode 5, every process reads)
/// or a per-node field read by rank 0 and scattered to the processes.
///
/// Both entry points are collective.  Nothing in the time step calls them:
/// they belong with the CF-file atmospheric options whose inputs the step
/// does not refill.
#pragma once

#include <mpi.h>

#include <string>
#include <vector>

#include "Core/farray.h"
#include "Hydro/simpler_wind/calendar.h"

namespace cf_variables {

using talvex::FArray1;
using talvex::FArray2;

/// Status of an allocation that failed (kept in `istat`).
inline constexpr int alloc_failed = 5014;

/// The merged record list of one variable: record k is record
/// ListIRec(k) of file ListIFile(k), at time ListTime(k) (modified Julian).
struct cf_time_series {
  int nbTime = 0;
  FArray1<double> ListTime;
  FArray1<int> ListIFile, ListIRec;
};

/// The files of one variable, in time order.
struct cf_file_list {
  int nbFile = 0;
  std::vector<std::string> ListFile;  ///< file k at [k-1]
};

/// The time axis of one file (modified Julian dates).
struct cf_time_list {
  int nbTime = 0;
  std::vector<double> ListTime;
};

/// One forcing variable: its files, series, packing and the two records held.
struct cf_var_record {
  std::string var_name;  ///< "WIND10", "Pair" (or "SurfCurr"), up to 100 characters
  double scale = 1.0;    ///< "scale_factor" of the first component
  double offset = 0.0;   ///< "add_offset" of the first component
  int ncomp = 1;         ///< 2 for the vector variables
  int direct = 1;        ///< 1 per-node records, 0 gridded records (mode 5)
  cf_time_series series;
  cf_file_list files;
  int nx = 0, ny = 0;    ///< size of the data grid (mode 5)
  FArray1<double> cf_a, cf_b, cf_c, cf_f, cf_J;  // (npa) bilinear coefficients
  FArray2<int> cf11, cf12, cf21, cf22;           // (npa,2) (ix,iy) of the cell corners
  int irec1 = 0, irec2 = 0;                      ///< series numbers held in rec1, rec2
  FArray2<double> rec1, rec2;                    // (npa,ncomp)
};

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------
inline cf_var_record var_wind, var_pres;
inline double estartsim = 0.0;   ///< simulation start, modified Julian date
inline FArray1<double> outvar1;  // (npa) last pressure values (hPa as stored)
inline FArray2<double> outvar2;  // (npa,2) last wind components
inline int istat = 0;            ///< status of the last netCDF call or allocation

// Distribution of per-node records from rank 0.
inline FArray1<int> listnp, listnpa;  // (nproc) np, npa of rank p at p+1
inline FArray1<int> listiplg;         // (sum of listnpa) iplg of every rank, rank order
inline std::vector<MPI_Datatype> oned_send_type;  ///< rank 0: element p-1 for rank p
inline std::vector<MPI_Request> oned_send_rqst;
inline std::vector<MPI_Status> oned_send_stat;
inline bool oned_tables_ready = false;  ///< the distribution tables are built

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------
/// Sets up var_wind from "Wind.nc" and var_pres from "Bulk.nc"; mode 5
/// selects gridded files, any other value per-node files.  The start date is
/// truncated to whole fields.  A repeated set-up replaces the earlier one.
/// Collective.
void init_netcdf_cf_allvar(int mode, double eYear, double eMonth, double eDay, double eHour,
                           double eMin, double eSec);
/// Sets up one variable from a file name or prefix and its generic name.
void init_netcdf_cf(cf_var_record& evar, int multiple, const std::string& prefix,
                    const std::string& name, int mode);
/// The file `prefix` alone when it exists, else prefix0001.nc, prefix0002.nc,
/// ... up to the first gap; none at all ends the run.
void read_file_array(cf_file_list& evar_file, const std::string& prefix);
/// Merged series of the files' time axes.  Files 4 to the second last are
/// not opened: they are taken to repeat file 2's record count, each shifted
/// by the step between the first times of files 2 and 3.
void read_list_series_time(cf_time_series& evar_series, const cf_file_list& evar_file,
                           const std::string& name);
/// The time axis of the first-component variable of one file.
void read_list_time(cf_time_list& list, const std::string& file, const std::string& name);
/// Days per unit and reference date (modified Julian) of a time "units"
/// text such as "hours since 2000-01-01 06:00:00".  `file` only labels the
/// messages.
void cf_extract_time(const std::string& units, double& factor, double& reference,
                     const std::string& file = "");
/// File variable of the first component of a generic name.
void get_netcdf_varname(const std::string& name, std::string& varname);
/// "scale_factor" (1 when absent) and "add_offset" (0 when absent).
void read_offset_scale_factor(const std::string& file, double& scale, double& offset,
                              const std::string& name);
/// Returns only when `file` exists; else ends the run with the message, a
/// blank and the file name.
void test_file_exist_die(const std::string& message, const std::string& file);

// ---------------------------------------------------------------------------
// Record reads, interpolation and distribution
// ---------------------------------------------------------------------------
/// Wind components u, v and pressure p (Pa: 100 times the stored value) at
/// the local nodes at model time `time` (s).  Collective.
void read_netcdf_cf_allvar(double time, FArray1<double>& u, FArray1<double>& v,
                           FArray1<double>& p);
/// Values of evar at modified Julian date t, from the two records that
/// bracket t (read only when they change); `values` holds npa x ncomp
/// entries, node index fastest.
void read_var_netcdf_cf_spectime(cf_var_record& evar, double t, double* values);
/// The first pair of consecutive records whose times bracket t and their
/// weights; none ends the run.
void get_frc_rec(const cf_time_series& series, double t, int& i1, int& i2, double& w1,
                 double& w2);
/// Series record i of evar at the local nodes.
void read_netcdf_cf(cf_var_record& evar, int i, FArray2<double>& values);
/// Record irec of a per-node file, read on rank 0 and scattered.
void read_direct_netcdf_cf(cf_var_record& evar, int irec, const std::string& file,
                           FArray2<double>& values);
/// Record irec of a gridded file, interpolated to the nodes.
void read_interp_netcdf_cf(cf_var_record& evar, int irec, const std::string& file,
                           FArray2<double>& values);
/// Cell corners and bilinear coefficients of every local node in the data
/// grid of `file`.
void get_interpolation_array(cf_var_record& evar, const std::string& file,
                             const std::string& name);
/// np, npa and iplg of every rank, on every rank.  Collective.
void collect_all_iplg();
/// Rank 0's send types of the per-node scatter (no messages).
void setup_oned_scatter_array();
/// Each rank's nodes (resident and ghost, local order) of a global node
/// array held on rank 0.  Collective.
void scatter_oned_array(const double* global, double* local);
/// Returns when status is 0; else writes the routine, the index of the call
/// and the library's text and ends the run naming `file`.
void generic_netcdf_error(const std::string& routine, int index, int status,
                          const std::string& file = "");

/// Releases the records, the series and the distribution tables (the next
/// set-up starts afresh).
void release_cf_variables();

}  // namespace cf_variables
