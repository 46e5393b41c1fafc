//===-- Dod2i/dod2i_mod.h - sediment model parameters and state -*- C++ -*-===//
/// \file
/// \brief The parameters and the whole state of the sediment model, held
/// once per process for the run.
///
/// The parameters come from "dod2i.in" (dod2i_read); the arrays are
/// allocated once by the sediment set-up (dod2i_init) and the reader and live
/// for the run.  Shapes keep the item index first and the component (x, y),
/// class or layer after it, as the sediment routines address them.
#pragma once

#include <vector>

#include "Core/farray.h"

namespace dod2i_mod {

using talvex::FArray1;
using talvex::FArray2;
using talvex::FArray3;

// ---- Parameters of "dod2i.in" (dod2i_read) ----------------------------------
inline int ipre_flag = 0;     ///< 1 = pre-processing mode (filter, write, self-test, stop)
inline int ipre_filt = 0;     ///< filter of the pre-processing mode: 0 none, 1 extrema, 2 slope, 3 diffusive
inline double wvisco = 0;     ///< kinematic viscosity of water, m^2/s
/// Number of sediment classes (from "dod2i.in"); 0 until the sediment
/// set-up has run.
inline int nb_class = 0;
inline int nb_layer = 0;      ///< number of bed layers
inline double h_top = 0;      ///< thickness of the active layer, m
inline double h_inf = 0;      ///< thickness of the layers below it, m
inline double h_lim_min = 0;  ///< smallest thickness of layer 2 before layers merge, m
inline double h_lim_max = 0;  ///< largest thickness of layer 2 before a layer splits off, m
inline double poro = 0;       ///< bed porosity
inline double h0_sed = 0;     ///< smallest total depth with transport, m
inline int itrans = 0;        ///< transport formula 1..5
inline int iasym = 0;         ///< 1 = wave asymmetry in the combined total load
inline int islope = 0;        ///< bed-slope effect 0..2
inline int irough = 0;        ///< roughness length: 1 d50/12, 2 bedform predictor
inline int idrag = 0;         ///< drag coefficient of the sediment model, -3..3
inline double diffac = 0;     ///< coefficient of the bed-slope diffusion term
inline double transfac = 0;   ///< multiplier of the transport rate
inline int qfilter = 0;       ///< 1 = smooth the transport rate
inline int ufilter = 0;       ///< smoothing passes over the transport velocities
inline int qramp = 0;         ///< ramp-up time of the transport, s
inline int imorpho = 0;       ///< 1 = update the bathymetry
inline double morph_fac = 0;  ///< morphological acceleration factor
inline int ised_dump = 0;     ///< 1 = sediment dumping from "sed_dump.in"
inline int iskip = 0;         ///< steps without bed update at the start
inline int ifilt = 0;         ///< bathymetry filter after the bed update 0..3
inline int nskip = 0;         ///< period factor of the bathymetry filter, steps
inline int dtdod2i = 0;       ///< filter period factor and divisor of qav
inline int imeth = 0;         ///< 1 node-centred bed update, 2 element-centred

// ---- Grain sizes and fractions (dod2i_read; "d50.gr3") ----------------------
inline FArray1<double> d50;      ///< (npa) one class, (nb_class) several, m
inline FArray1<double> d90;      ///< as d50, m
inline FArray3<double> f_class;  ///< (npa, nb_class, nb_layer), several classes only

// ---- State (dod2i_init and the steps) ---------------------------------------
inline double s = 2.65;          ///< specific gravity of the sediment
inline FArray2<double> d50moy;   ///< (npa, nb_layer) geometric mean d50, m
inline FArray2<double> d90moy;   ///< (npa, nb_layer) geometric mean d90, m
inline FArray1<double> h2;       ///< (npa) thickness of bed layer 2, m
inline FArray1<double> cdsed;    ///< (npa) sediment drag coefficient
inline FArray1<double> cflsed;   ///< (npa) sediment Courant number
inline FArray1<double> bed_delta;  ///< (npa) bed change of the step, m
inline FArray1<double> bed_del_e;  ///< (nea) bed change per element, m
inline FArray1<double> bc_val;   ///< (npa) prescribed bed change: -9999 free, 0 open boundary
inline FArray1<int> bc_flag;     ///< (npa) 1 where the bed change is held at 0
inline FArray2<double> mcoefd;   ///< (0:mnei_p, np) mass matrix of the node-centred update, m^2
inline FArray1<double> vc_area;  ///< (npa) control-volume area of each node, m^2
inline FArray1<double> slope_cr; ///< (npa) critical bed slope, 0 when not given
inline FArray2<double> dpdxy;    ///< (npa, 2) depth gradient at nodes
inline FArray2<double> dpdxy_e;  ///< (nea, 2) depth gradient per element
inline FArray2<double> dpdxy_s;  ///< (nsa, 2) depth gradient per side
inline FArray2<double> qb_e, qs_e, qtot_e;  ///< (nea, 2) transport per element, m^2/s
inline FArray2<double> qb_s, qs_s, qtot_s;  ///< (nsa, 2) transport per side, m^2/s
inline FArray2<double> qdt_e;    ///< (nea, 2) qtot_e times dt, m^2
inline FArray2<double> qb, qs, qtot;  ///< (npa, 2) transport at nodes for output
inline FArray2<double> qav;      ///< (npa, 2) transport averaged over the step
inline FArray1<double> u2_tmp, v2_tmp;  ///< (npa) node velocities of the sediment model
inline FArray1<double> z0_e, z0cr_e, z0sw_e, z0wr_e;  ///< (nea) roughness lengths, m
inline FArray1<double> z0mr_e;   ///< (nea) kept at 0
inline FArray2<double> qsum_e;   ///< (nea, 2) kept at 0

// ---- Items around the resident nodes (dod2i_init) ---------------------------
/// The items around each resident node, and the sides of every element, in
/// ascending global number: the sides that meet at local node ip are
/// side[side_start[ip - 1] .. side_start[ip]), the elements of its ball
/// ball_elem[ball_start[ip - 1] .. ball_start[ip]) with the node's place in
/// each (1..i34) in ball_pos.  A sum over a node's or an element's items
/// taken in this order is the same on every partition (and that of one
/// process), so a node on an interface gets one value whichever process
/// forms it.
struct resident_node_lists {
  std::vector<int> side_start;  ///< (np + 1) offsets, side_start[0] = 0
  std::vector<int> side;        ///< local side numbers
  std::vector<int> ball_start;  ///< (np + 1) offsets, ball_start[0] = 0
  std::vector<int> ball_elem;   ///< local element numbers
  std::vector<int> ball_pos;    ///< the node's place in each of those elements
  /// The sides of every element 1..nea in ascending global number:
  /// elem_side[4 * (ie - 1) + k], k = 0..i34(ie) - 1, are local sides.
  std::vector<int> elem_side;
};
inline resident_node_lists node_lists;

}  // namespace dod2i_mod
