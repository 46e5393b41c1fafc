//===-- Dod2i/dod2i_main.h - pieces of the sediment steps ----------*- C++ -*-===//
/// \file
/// \brief The two single-class sediment steps (node and element methods)
/// and the pieces they share with the multi-class step: the scratch
/// buffers, the element means of the node values, the transport ramp, the
/// smoothing of the transport velocities, the point transport of one
/// element, the node means of the element results and the node velocities.
/// dod2i_main and dod2i_main_mcml are declared in Dod2i/dod2i.h.
#pragma once

#include "Core/farray.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i_mod.h"

namespace talvex {

/// Single-class step with transport per element and the node-centred bed
/// update.
void dod2i_main_node(int it);
/// Single-class step with transport per side and the element-centred bed
/// update.
void dod2i_main_el(int it);

/// The message of a sediment work buffer that cannot be had.
inline constexpr const char* kDod2iWorkAlloc = "dod2i_main: work allocation failure";

/// The sediment step's buffers, kept from step to step (each is resized by
/// its user when the grid extents differ), and the reading position of
/// "sed_dump.in".  A fresh SedimentWorkspace (dod2i_workspace() = {})
/// empties them all.
struct SedimentWorkspace {
  // Single class.
  FArray1<double> col_e, col_s, col_p;         ///< (nea), (nsa), (npa) one column to exchange
  FArray1<double> filt_a, filt_b;              ///< (npa) filtered bathymetry
  FArray1<double> qf_in;                       ///< (nea or nsa) load to diffuse
  FArray1<double> sm_wu, sm_wv, sm_nu, sm_nv;  ///< (nsa) velocities of the smoothing
  FArray1<int> filterable;                     ///< (nsa) sides the smoothing changes
  FArray1<double> nv_cnt;                      ///< (npa) sides counted at each node
  FArray2<double> nm_mean;                     ///< (npa, 2) node means of a rate
  FArray1<double> us_l, vs_l;                  ///< (nsa) depth-averaged side velocities
  FArray1<double> cd_l;       ///< (nea, node method; nsa, element method) drag coefficients
  FArray1<double> dp_l;       ///< (npa) depths before the bed update
  FArray1<double> diffu_buf;  ///< (nea or nsa) diffused load
  // Several classes.
  FArray1<double> us, vs;                           ///< (nsa) depth-averaged side velocities
  FArray1<double> cd_e, diffu_in, diffu_out;        ///< (nea)
  FArray1<double> dp_before;                        ///< (npa) depths before the bed update
  FArray1<double> dk_node;                          ///< (nc) one node's class changes
  FArray1<bool> structure_side;                     ///< (nsa) sides of hydraulic structures
  FArray2<double> dclass;                           ///< (npa, nc) class changes
  FArray2<double> qb_sum, qs_sum, qt_sum, qdt_sum;  ///< (nea, 2) loads summed over classes
  /// Sizes the buffers of the several-class step for nc classes.
  void size_classes(int nc);
  /// Reading of "sed_dump.in" (open from the first multi-class call on).
  struct Dump {
    bool first_call = true;
    double t_dump = 0;
    int ne_dump = 0;
    int dump_line = 0;  ///< lines read so far
  } dump;
};

/// The sediment model's workspace, held for the run; defined with the
/// single-class step.
extern SedimentWorkspace the_sediment_workspace;
inline SedimentWorkspace& dod2i_workspace() { return the_sediment_workspace; }

/// Means over the nodes of element ie (weights 1 / i34) of the total depth
/// eta2 + dp and of the side velocities (us, vs, summed in global side
/// order) into htot, u, v; adds the element's bed gradient to
/// dpdxy_e(ie, :) and, with idrag 1, the mean node drag to cd.
/// `node(ip, w)` adds the caller's own means of node ip.
template <class NodeMeans>
void dod2i_element_means(int ie, const FArray1<double>& us, const FArray1<double>& vs,
                         double& htot, double& u, double& v, double& cd, NodeMeans&& node) {
  namespace g = talvex_glbl;
  const int n = g::i34(ie);
  const double w = 1.0 / n;
  // The sides in global-number order (the nodes in the element's order).
  const int* sides = &dod2i_mod::node_lists.elem_side[4 * static_cast<std::size_t>(ie - 1)];
  for (int j = 0; j < n; ++j) u += us(sides[j]) * w, v += vs(sides[j]) * w;
  for (int j = 1; j <= n; ++j) {
    const int ip = g::elnode(j, ie);
    htot += (g::eta2(ip) + g::dp(ip)) * w;
    node(ip, w);
    dod2i_mod::dpdxy_e(ie, 1) += g::dp(ip) * g::dldxy(j, 1, ie);
    dod2i_mod::dpdxy_e(ie, 2) += g::dp(ip) * g::dldxy(j, 2, ie);
    if (dod2i_mod::idrag == 1) cd += g::cdp(ip) * w;
  }
}

/// Transport ramp of step `it`: 0 before `iskip` steps, 1 when qramp < 1,
/// else tanh(2 (it - iskip) dt / qramp).  With `from_zero` the ramp counts
/// from step 0 and iskip plays no part (element method).
double dod2i_ramp(int it, bool from_zero = false);

/// Transport velocities of every side: the depth average of its column of
/// su2, sv2 (trapezoids between the levels kbs..nvrt; a one-layer column
/// gives its one velocity), 0 at dry sides.  A wet side of no depth ends
/// the run.
void dod2i_side_velocities(FArray1<double>& us, FArray1<double>& vs);

/// Smooths the side transport velocities (us, vs) with `ufilter` passes
/// of w + coef (sum of the four neighbouring sides - 4 w), at resident
/// interior wet sides not marked in `skip` (may be null); sides between a
/// dry and a wet element enter the first pass as 0.  Collective.
void dod2i_smooth_velocities(FArray1<double>& us, FArray1<double>& vs, double coef,
                             const FArray1<bool>* skip);

/// Point transport of element ie: thresholds with (d50, d90), roughness and
/// drag from d50r, slope factor, the formula of `itrans` with d50, the
/// class share `share` on the total load, bed-slope diffusion, ramp r and
/// `transfac`.  Writes z0_e(ie), qb_e, qs_e, qtot_e(ie, :) and cd.
void dod2i_element_transport(int ie, double htot, double u, double v, double d50, double d90,
                             double d50r, double share, double r, double& cd);

/// Node means over the wet resident nodes' balls (then exchanged): cdsed
/// from cd_e, dpdxy from dpdxy_e, qb, qs, qtot from the given element
/// rates times 2650, qav from qdt / (dtdod2i dt) times 2650 and the
/// Courant number from qdt and the depth eta2 + dp_before.  A wet node with
/// no element or a zero depth ends the run with `neigh_msg`.  Collective.
void dod2i_node_means(const FArray1<double>& cd_e, const FArray2<double>& qb_src,
                      const FArray2<double>& qs_src, const FArray2<double>& qtot_src,
                      const FArray2<double>& qdt, const FArray1<double>& dp_before,
                      const char* neigh_msg);

/// Node transport velocities u2_tmp, v2_tmp: the mean of the side values
/// around each wet node.  Collective.
void dod2i_node_velocities(const FArray1<double>& us, const FArray1<double>& vs);

/// The bathymetry filter of `ifilt` (1 extrema, 2 slope, 3 slope then
/// extrema) applied to dp, with its ghosts refreshed.  Collective.
void dod2i_filter_bathy();

/// Exchanges column k of an element (kind 'e'), side ('s') or node ('p')
/// field held as (items, 2).
void dod2i_exchange_col(FArray2<double>& a, int k, char kind);

/// The layer stack of wet node ip after the class bed changes dk[0..nb_class-1]
/// of a step (positive where the depth grows): the active layer exchanges
/// with layer 2, layer 2 merges with layer 3 below h_lim_min or splits off
/// h_inf above h_lim_max, every layer's fractions are rescaled to sum 1 and
/// the mean diameters are renewed.  The depth dp is left to the caller.
void dod2i_bed_layers(int ip, const double* dk);

/// Testing support: makes the next multi-class step a first call again
/// (closes "sed_dump.in" so that it is opened and scanned anew).
void dod2i_mcml_reset();

/// Writes a line to the run log on rank 0.
void dod2i_log(const char* line);

}  // namespace talvex
