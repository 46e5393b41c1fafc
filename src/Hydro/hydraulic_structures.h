//===-- Hydro/hydraulic_structures.h - hydraulic-structure state -*- C++ -*-===//
/// \file
/// \brief The hydraulic structures of a run (weirs, culverts, orifices,
/// gates, transfers): one record per structure read from "hydraulics.in",
/// their time series, their flow formulas, and the block tables of the grid
/// through which the step imposes each structure's discharge.
///
/// A structure joins the upstream and downstream faces of a block of
/// elements, given as node pairs (row 1 upstream face, row 2 downstream
/// face).  Its discharge comes from the water levels at two reference nodes;
/// a positive discharge runs from the upstream to the downstream one.
#pragma once

#include <mpi.h>

#include <limits>
#include <memory>
#include <string>

#include "Core/farray.h"

namespace hydraulic_structures {

using talvex::FArray1;
using talvex::FArray2;

/// The largest double: "not set" for the opening values and the time of a
/// series after its last record.
inline constexpr double kHuge = std::numeric_limits<double>::max();
/// Length of a structure's name.
inline constexpr std::size_t kNameLen = 32;
/// Series files are on unit kSeriesUnit0 + structure index.
inline constexpr int kSeriesUnit0 = 3000;

/// Type codes of the structures.
enum : int {
  kTransfer = 1,
  kOrifice = 2,
  kWeir = 3,
  kCulvert = 4,
  kRadial = 5,
  kRadialRelheight = 6,
  kWeirCulvert = 7
};

/// One structure.  A weir with culvert owns the culvert's record, which
/// uses elev, width (radius), height, coef, the fractions and nduplicate.
struct hydraulic_structure {
  double elev = kHuge;        ///< crest, sill or invert (m, datum of eta2)
  double width = kHuge;       ///< opening width (m); a culvert's radius
  double height = kHuge;      ///< opening height (m); weirs and culverts keep kHuge
  double coef = kHuge;        ///< discharge coefficient (magnitude used)
  double coef2 = kHuge;       ///< second coefficient of the relative-height gate
  double fwd_fraction = 1;    ///< fraction passed for upstream-to-downstream flow
  double rev_fraction = 1;    ///< fraction passed for reverse flow
  double flow = 0;            ///< prescribed discharge of a transfer (m3/s)
  double next_time = 0;       ///< model time from which the series is advanced again
  std::string name = std::string(kNameLen, ' ');  ///< also names the series file
  int has_local_nodes = 0;    ///< 1: a pair node is resident or ghost here
  int ts_unit = -1;           ///< -1 no series; 0 announced, not open here; else its unit
  FArray2<long long> node_pairs;  ///< (2, npair) global nodes: upstream, downstream face
  int struct_type = 0;        ///< type code
  int nduplicate = 1;         ///< identical units side by side
  int upnode = 0;             ///< global upstream reference node
  int downnode = 0;           ///< global downstream reference node
  int npair = 0;              ///< number of node pairs (at least 2)
  int enabled = 1;            ///< 1 open, 0 closed
  std::unique_ptr<hydraulic_structure> culvert;  ///< culvert of a weir with culvert
};

/// Number of structures loaded from "hydraulics.in" (0 when none); the path
/// search treats structure sides as walls only when it is at least 1.
inline int nhtblocks = 0;
/// Weight of the structure's face velocity against the computed one, [0, 1).
inline double block_nudge = 0;
/// The records, 1..nhtblocks.
inline FArray1<hydraulic_structure> structures;

}  // namespace hydraulic_structures

namespace talvex_glbl {

using talvex::FArray1;
using talvex::FArray2;

// ---------------------------------------------------------------------------
// Block tables built by set-up for the run (isblock_sd, per side, is in
// state.h with the other inputs of the backtracking).
// ---------------------------------------------------------------------------
inline FArray2<int> isblock_nd;       // (2, npa) structure of a node, face 1 or 2
inline FArray2<double> dir_block;     // (3, nhtblocks) unit flow direction
inline FArray1<int> nhtrecv1;         // (0:nproc-1) elevations received from p each step
inline FArray1<int> nhtsend1;         // (0:nproc-1) elevations sent to p each step
inline FArray2<int> ihtrecv1_ndgb;    // (nhtblocks, 0:nproc-1) global nodes asked of p
inline FArray2<int> ihtrecv1;         // (nhtblocks, 0:nproc-1) structure index - 1
inline FArray2<int> ihtsend1_ndgb;    // (nhtblocks, 0:nproc-1) global nodes p asked for
inline FArray2<int> ihtsend1;         // (nhtblocks, 0:nproc-1) local node index - 1
inline FArray1<MPI_Datatype> htsend_type;  // (0:nproc-1) where nhtsend1 /= 0
inline FArray1<MPI_Datatype> htrecv_type;  // (0:nproc-1) where nhtrecv1 /= 0

// ---------------------------------------------------------------------------
// Block state of the step (recomputed every step).
// ---------------------------------------------------------------------------
inline FArray1<double> block_refnd2_eta;  // (nhtblocks) downstream reference elevation
inline FArray1<double> q_block_lcl;       // (nhtblocks) discharge computed here
inline FArray1<int> iq_block_lcl;         // (nhtblocks) 1 where computed here
inline FArray1<double> q_block;           // (nhtblocks) discharge, same on all processes
inline FArray1<int> iq_block;             // (nhtblocks) processes that computed it
inline FArray1<int> isblock_el;           // (nea) open structure of a block element, else 0
inline FArray2<double> vnth_block;        // (2, nhtblocks) face velocities, -99 closed

}  // namespace talvex_glbl

namespace talvex {

/// Reads "hydraulics.in" (or `fname`) on unit 31 into nhtblocks,
/// block_nudge and structures; leaves the unit open.
void load_structures(const std::string& fname);
/// Refuses values of structure s that no discharge formula can use: a
/// count of units below 1, a flow fraction outside 0..1, a negative width,
/// height or coefficient (for a weir with culvert, those of its culvert
/// too).  `where` names the file and line in the message.
void check_structure_values(const hydraulic_structures::hydraulic_structure& s, const std::string& where);
/// Gives n records sample values (not used by a run).
void init_hydraulic_structures(int n);
/// Opens and positions the series of the structures read here, from the
/// start time t0 (s).
void init_struct_time_series(double t0);
/// Applies every series record that has come due at `time` (s).
void read_struct_ts(double time);
/// Positions `unit` so that its next read returns the last record whose
/// time is not after t; `next` is the time of the first record after t
/// (kHuge at the end of the file).
void irreg_time_history_advance(int unit, double t, double& next);
/// Discharge q (m3/s) of structure i for upstream and downstream reference
/// elevations zu, zd (m).
void calc_struc_flow(int i, double zu, double zd, double& q);
/// Releases the records.
void finalize_hydraulic_structures();
/// True when this process reads structure k's series: it holds one of the
/// pair nodes, or its upstream reference node is resident here (it then
/// computes the discharge and needs the settings in force).
bool reads_struct_series(int k);

}  // namespace talvex
