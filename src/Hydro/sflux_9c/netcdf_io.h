//===-- Hydro/sflux_9c/netcdf_io.h - gridded atmospheric data sets -*- C++ -*-===//
/// \file
/// \brief The gridded-atmosphere reader: the settings of
/// "sflux/sflux_inputs.txt", the record of one data set (a numbered series
/// of netCDF files on a structured longitude-latitude grid), its file
/// inventory and merged time list, the grid triangles and the weights that
/// carry grid values to the model nodes, and the interpolation in time and
/// space with the blending of a family's primary and secondary set.
///
/// Three families of data sets exist (air, rad, prc), each with a primary
/// set 1 and an optional secondary set 2.  Only the forcing drivers
/// (sflux_drivers.h) call these routines.
#pragma once

#include <string>
#include <vector>

#include "Core/farray.h"

/// The reader's settings, read once per process from the inputs file.
namespace netcdf_io {

inline int start_year = -9999;
inline int start_month = -9999;
inline int start_day = -9999;
inline double start_hour = -9999.0;
inline double utc_start = -9999.0;

inline double air_1_relative_weight = 1.0, air_2_relative_weight = 99.0;
inline double air_1_max_window_hours = 120.0, air_2_max_window_hours = 120.0;
inline bool air_1_fail_if_missing = true, air_2_fail_if_missing = false;
inline std::string air_1_file = "sflux_air_1", air_2_file = "sflux_air_2";
inline std::string uwind_name = "uwind", vwind_name = "vwind";
inline std::string prmsl_name = "prmsl", stmp_name = "stmp", spfh_name = "spfh";

inline double rad_1_relative_weight = 1.0, rad_2_relative_weight = 99.0;
inline double rad_1_max_window_hours = 24.0, rad_2_max_window_hours = 24.0;
inline bool rad_1_fail_if_missing = true, rad_2_fail_if_missing = false;
inline std::string rad_1_file = "sflux_rad_1", rad_2_file = "sflux_rad_2";
inline std::string dlwrf_name = "dlwrf", dswrf_name = "dswrf";

inline double prc_1_relative_weight = 1.0, prc_2_relative_weight = 99.0;
inline double prc_1_max_window_hours = 24.0, prc_2_max_window_hours = 24.0;
inline bool prc_1_fail_if_missing = true, prc_2_fail_if_missing = false;
inline std::string prc_1_file = "sflux_prc_1", prc_2_file = "sflux_prc_2";
inline std::string prate_name = "prate";

/// Day number of the start date, and that day plus the start hour in UTC
/// as a fraction of a day; model time t (s) is start_frac_jdate + t/86400.
inline int start_jdate = 0;
inline double start_frac_jdate = -9999.0;

/// Capacities of a set's merged time list and file list, and of one file's
/// time axis.
inline constexpr int max_times = 100000;
inline constexpr int max_files = 1000;
inline constexpr int max_file_times = 1000;

/// Restores every setting to its default and forgets that the inputs file
/// was read (for tests that read several inputs files in one process).
void reset_settings();

}  // namespace netcdf_io

namespace talvex {

/// One data set: its settings, file inventory, grid, triangles and the
/// weights of the local model nodes.  Lists of times and files are 1-based
/// (entry 0 unused) so that they read as the record's fields.
struct sflux_dataset {
  std::string name;                 ///< file prefix (50 characters at most)
  bool exist = false;               ///< the set's first file exists
  int num_files = 0;
  int nx = 0, ny = 0;
  int num_nodes = 0, num_elems = 0;
  FArray2<double> lon, lat;         ///< (nx,ny) radians
  FArray2<double> weight;           ///< (npa,3)
  FArray1<int> node_i, node_j;      ///< (num_nodes)
  FArray2<int> node_num;            ///< (nx,ny)
  FArray2<int> elem_nodes;          ///< (num_elems,3)
  FArray1<int> in_elem_for_out_node;  ///< (npa)
  int num_times = 0;
  std::vector<double> times;        ///< merged day numbers, ascending, [1..num_times]
  std::vector<int> file_num, time_num;  ///< file and record of each time
  std::vector<int> jday;            ///< base day number of each file [1..num_files]
  double max_window_hours = 0, relative_weight = 0;
  bool fail_if_missing = false;
};

// --- Inputs file, inventory and time lists --------------------------------

/// Reads "sflux/sflux_inputs.txt" at its first call in the process.
void get_sflux_inputs();
/// Day number of a calendar date (integer divisions truncate toward zero).
int jd(int year, int month, int day);
void check_allocation(const std::string& variable, const std::string& routine, int status);
/// Ends the run with the netCDF library's text for a non-zero status; the
/// second form names the file the failing call worked on.
void check_err(int status);
void check_err(int status, const std::string& file_name);
[[noreturn]] void halt_error(const std::string& message);
/// "sflux/" + prefix + "." + three-digit number + ".nc", cut to 50 characters.
void get_file_name(std::string& file_name, const std::string& prefix, int num);
std::string char_num(int num);
/// Lengths of the first (fastest) and second dimension of variable "lat".
void get_dims(const std::string& file_name, int& nx, int& ny);
/// The values of "time" (entries 1..num_file_times) and the day number of
/// its "base_date".
void get_file_times(const std::string& file_name, std::vector<double>& file_times,
                    int& base_jday, int max_file_times, int& num_file_times);
void read_coord(const std::string& file_name, const std::string& var_name,
                FArray2<double>& coord, int nx, int ny);
/// Longitudes above 180 lose 360; both then go from degrees to radians.
void fix_coords(FArray2<double>& lon, FArray2<double>& lat, int nx, int ny);
/// The inventory of one set: files, grid size and merged time list.
void get_times_etc(const std::string& name, std::vector<double>& times,
                   std::vector<int>& file_num, std::vector<int>& time_num, int& num_times,
                   int& num_files, std::vector<int>& jday, int& nx, int& ny, int max_times,
                   int max_files);
/// Two triangles per grid cell, (ll, ur, ul) then (ll, lr, ur).
void list_elems(FArray2<int>& elem_nodes, const FArray2<int>& node_num, int nx, int ny,
                int num_elems);

// --- Interpolation in time and space --------------------------------------

/// Prepares one set whose name and family settings the driver has set.
void get_dataset_info(sflux_dataset& dataset);
/// found = 1 when t lies within 0.001 of one of times[1..n] (index = the
/// last such entry); later = 1 when t exceeds times[n] + 0.001 (or n = 0).
void check_times(double t, const std::vector<double>& times, int n, int& index, int& found,
                 int& later);
/// The first i in 1..n-1 with v[i] <= x <= v[i+1] (found = 1), else n-1.
void get_bracket(double x, const std::vector<double>& v, int& index, int& found, int n);
void list_nodes(FArray1<int>& node_i, FArray1<int>& node_j, FArray2<int>& node_num, int nx,
                int ny);
/// Triangle and barycentric weights of every output point on the grid.
void get_weight(const FArray2<double>& x_in, const FArray2<double>& y_in, const double* x_out,
                const double* y_out, const FArray2<int>& elem_nodes, const FArray1<int>& node_i,
                const FArray1<int>& node_j, int nx, int ny, int num_elems, int num_nodes,
                int num_out, FArray1<int>& in_elem_for_out_node, FArray2<double>& weight);
/// Record time_num (from 1) of var_name (nx,ny,time) in the file.
void read_data(const std::string& file_name, const std::string& var_name,
               FArray2<double>& data, int nx, int ny, int time_num);
void interp_time(const sflux_dataset& dataset, double t, const std::string& var_name,
                 double t1, int file1, int rec1, double t2, int file2, int rec2,
                 FArray2<double>& data, int nx, int ny);
void interp_grid(double* data_out, const FArray2<double>& data_in, const FArray2<double>& weight,
                 const FArray1<int>& in_elem_for_out_node, const FArray2<int>& elem_nodes,
                 int num_elems, const FArray1<int>& node_i, const FArray1<int>& node_j,
                 int num_nodes, int num_out, int nx);
/// The set's variable at the num_out local nodes at day number time_now;
/// data is written only when a suitable bracket was found.
void get_sflux_data(double time_now, const sflux_dataset& dataset, const std::string& var_name,
                    double* data, bool& got_suitable_bracket, int num_out);
/// The blended value of a family's two sets at the num_out local nodes.
void combine_sflux_data(double time_now, const sflux_dataset& dataset_1,
                        const sflux_dataset& dataset_2, bool exist_1, bool exist_2,
                        const std::string& var_name, double* data, int num_out);

}  // namespace talvex
