//===-- Hydro/bktrk_subs.h - backtracking of characteristics ----*- C++ -*-===//
/// \file
/// \brief The Eulerian-Lagrangian backtracking: the walk of one straight
/// segment through the grid (quicksearch, with the segment intersection
/// intersect2), the tracing of a whole characteristic in sub-steps (btrack)
/// and the completion of trajectories that leave this process's elements by
/// passes between neighbour processes (inter_btrack, with its record type).
///
/// Arrays are passed as pointers to their value 1 (Fortran x(1)): origin(3),
/// frame(3,3) column-major, arco(4), ztmp(nvrt) with level k at ztmp[k-1],
/// foot_bounds(4).
#pragma once

#include <mpi.h>

#include <cstddef>

#include "Core/talvex_glbl.h"
#include "Hydro/hydraulic_structures.h"

namespace talvex_glbl {

/// The walk of a segment cut where it met a side leading off this process's
/// elements, as it stood at that side: the owner of the element it was in
/// goes on from exactly there, so that the walk crosses the same sides with
/// the same arithmetic as on a process that holds the whole path.  The
/// point on the side and the height there travel with the trajectory
/// (bt_type::pos); side = 0 when no walk is cut.
///
/// A midpoint sub-step whose half step is cut also keeps where the sub-step
/// began: its full step starts there again with the velocity found at the
/// end of the half step.  The process that cut the half step (the keeper)
/// holds the sub-step's start element; the processes that walk on finish
/// the half step, and the keeper then makes the full step, exactly as one
/// process holding the whole path would.
struct bt_walk {
  int side;          ///< position (1..i34) in the element of the side met, 0: none
  int crossings;     ///< side events still allowed before the crossing limit
  double dtb;        ///< duration of the whole segment (s)
  double trm;        ///< time of the segment not yet travelled (s)
  double dist;       ///< distance from the point on the side to the target (m)
  double from[2];    ///< start of the straight piece walked (after any wall slide)
  double target[3];  ///< end point aimed at (x, y, z)
  /// Midpoint sub-step in progress: 0 none, 1 its half step is being walked
  /// (the walk above), 2 the half step is done and the full step, with the
  /// velocity of the trajectory (bt_type::vel), waits for the keeper.
  int half;
  int keeper_rank;   ///< rank that cut the half step
  int keeper_elem;   ///< the sub-step's start element, local on the keeper
  int unused;        ///< padding, not sent
  double sub_dtb;    ///< length of the sub-step (s)
  double start[3];   ///< start point of the sub-step (x, y, z)
};

/// One unfinished (or, on return, completed) trajectory handed between
/// processes: 8 integers, then 26 reals from byte 32, then the cut walk
/// from byte 240 (2 integers, 8 reals, then the midpoint sub-step: 3
/// integers and a padding one, 4 reals); 360 bytes in all.
struct bt_type {
  int rank;           ///< rank that started the trajectory
  int start_kind;     ///< 1 node, 2 side, 3 element
  int start_gid;      ///< global number of the start item
  int bnd_flag;       ///< 1: no Kriging at the foot
  int start_level;    ///< level of the start
  int track_method;   ///< 0 or 1 Euler, 2 midpoint
  int elem_gid;       ///< global element of the current point
  int level;          ///< prism of the current point
  double dt_sub;      ///< sub-step length (s)
  double spare;       ///< relative height of a foot handed over for Kriging, else 0
  double time_left;   ///< time still to trace (s); with a cut walk, from the start of its sub-step
  double time_left_sub;  ///< time left of an interrupted sub-step, -99 when none
  double vel[3];      ///< velocity at the current point; the foot velocity when done
  double pos[3];      ///< current point; the foot when done
  double foot_bounds[4];  ///< bounds at the foot (set when done)
  double origin[3];   ///< origin of the trajectory's frame
  double frame[9];    ///< axes of that frame, column-major
  bt_walk walk;       ///< the segment walk cut at this process's edge (walk.side 0: none)
};
static_assert(sizeof(bt_walk) == 120, "bt_walk must be 120 bytes");
static_assert(sizeof(bt_type) == 360, "bt_type must be 360 bytes");
static_assert(offsetof(bt_type, dt_sub) == 32, "reals of bt_type start at byte 32");
static_assert(offsetof(bt_type, walk) == 240, "the cut walk of bt_type starts at byte 240");
static_assert(offsetof(bt_walk, dtb) == 8, "reals of bt_walk start at its byte 8");
static_assert(offsetof(bt_walk, half) == 72, "the midpoint sub-step of bt_walk starts at its byte 72");
static_assert(offsetof(bt_walk, sub_dtb) == 88, "its reals start at byte 88");

/// Message datatype of one bt_type record (built by init_inter_btrack).
inline MPI_Datatype bt_mpitype = MPI_DATATYPE_NULL;
/// Capacity, in records, of the lists of handed-over trajectories.
inline int mxnbt = 0;

}  // namespace talvex_glbl

namespace talvex {

/// Intersection of segment P1P2 with segment P3P4.  tt1 and tt2 are the
/// positions along P1P2 and P3P4 (-1000 when parallel); iflag = 1 and
/// (xin, yin) the point when 0 <= tt2 <= 1, else iflag = 0 and -1e25.
void intersect2(double x1, double x2, double x3, double x4, double y1, double y2,
                double y3, double y4, int& iflag, double& xin, double& yin, double& tt1,
                double& tt2);

/// Walks the segment (x0, y0, z0) -> (xt, yt, zt) of duration dtb from
/// element nnel through the grid, sliding along walls (grid boundary, dry
/// elements, structure sides).  nfl: 0 reached, 1 stopped early (slow wall
/// slide or crossing limit), 2 the first side crossed leads off this
/// process's elements (nothing moved, trm = dtb), 3 a later one does (the
/// point on that side, trm the time left, and in uout, vout, wout the
/// velocity to go on with: the segment's, or that of the wall it was sliding
/// along, so that the rest of the piece is walked along the same line).
/// With 0 and 1 it also returns the
/// prism (jlev, zrat), area coordinates, bottom level kbpl and the velocity
/// at the point reached; ztmp(jlev-1) and ztmp(jlev) (1-based) hold the
/// heights of the prism's levels when the point lies between the bed and
/// the surface (other entries are not set).
///
/// walk (optional): with nfl 3 the walk as it stood at the side met is
/// saved there.  A call with walk->side > 0 goes on with that walk instead
/// of starting one: (x0, y0, z0) is then the point on that side of nnel and
/// the height there, jlev the level the walk was started at, and xt, yt, zt
/// on entry are not read; walk->side is 0 on return unless the walk is cut
/// again.
void quicksearch(int iloc, int idt, int start_kind, int start_gid, const double* origin,
                 const double* frame, double dtb, double x0, double y0, double z0, int& nnel,
                 int& jlev, double& xt, double& yt, double& zt, double& trm, int& nfl,
                 int& kbpl, double* arco, double& zrat, double* ztmp, double spare,
                 double uin, double vin, double win, double& uout, double& vout,
                 double& wout, talvex_glbl::bt_walk* walk = nullptr);

/// What one walk of quicksearch reads and returns besides its segment: the
/// element and level (nnel, jlev: the start on entry, the end on return),
/// the target (xt, yt, zt on entry) and end point, and trm, nfl, kbpl, arco,
/// zrat, uout, vout, wout as quicksearch returns them.  The tracking keeps
/// one for all the walks of a trajectory and passes it by reference.
struct qs_walk {
  int nnel = 0, jlev = 0, nfl = 0, kbpl = 1;
  double xt = 0, yt = 0, zt = 0;
  double trm = 0, zrat = 0;
  double uout = 0, vout = 0, wout = 0;
  double arco[4] = {1.0 / 3, 1.0 / 3, 1.0 / 3, 0};
};

/// quicksearch with its element, level, end point and results in q.
void quicksearch(int iloc, int idt, int start_kind, int start_gid, const double* origin,
                 const double* frame, double dtb, double x0, double y0, double z0, qs_walk& q,
                 double* ztmp, double uin, double vin, double win, talvex_glbl::bt_walk* walk);

/// Whether btrack works out the bounds of the nodal velocities at the foot
/// (true outside the momentum backtracking).  The momentum backtracking
/// reads them only for the ELAD filter and clears this for its tracking
/// when the filter is off; btrack then leaves foot_bounds as passed in (0
/// there, in the hand-over records too).  The tracer bounds of the tracking
/// test mode are always worked out.
inline bool btrack_velocity_bounds = true;

/// Traces a characteristic backward over time_left in sub-steps of dt_sub
/// (Euler for track_method 0 and 1, midpoint for 2) and returns the foot:
/// element, prism, point, velocity (Kriging where the element asks for it)
/// and the bounds of the nodal velocities around it.  exit_flag = 1 when the
/// trajectory left this process's elements: the arguments then hold its
/// state, and the owner of nnel continues it by calling btrack again.  A
/// segment cut where it met a side leading off the elements is kept in
/// walk (time_left then still counts from the start of its sub-step, and
/// time_left_sub is the time of the segment not travelled); the owner goes
/// on with that very walk, so the foot is the one found on a process that
/// holds the whole path.  A midpoint half step cut in this way is finished
/// by the processes that walk on (walk.half 1, time_left_sub -99); the one
/// that finishes it hands the trajectory back to the keeper (walk.half 2:
/// the sub-step's start point in xt, yt, zt, the velocity at the end of the
/// half step in u, v, w), whose call passes the sub-step's start element
/// walk.keeper_elem in nnel and makes the full step.  A
/// foot found in a ghost element that asks for Kriging is handed over in
/// the same way, complete: time_left 0, its relative height in its prism in
/// spare and its bounds in foot_bounds; the owner's call then only krigs.
void btrack(int start_kind, int start_gid, int bnd_flag, int start_level, int track_method,
            const double* origin, const double* frame, double dt_sub, double& spare,
            double& time_left, double& time_left_sub, double& u, double& v, double& w,
            int& nnel, int& jlev, double& xt, double& yt, double& zt, double* foot_bounds,
            int& exit_flag, talvex_glbl::bt_walk& walk);

/// The state of a trajectory that btrack reads and advances: the values of
/// the reference arguments of btrack above, kept together by the caller.
struct bt_path {
  double spare = 0, time_left = 0, time_left_sub = -99;
  double u = 0, v = 0, w = 0;
  double xt = 0, yt = 0, zt = 0;
  double foot_bounds[4] = {0, 0, 0, 0};
  int nnel = 0, jlev = 0, exit_flag = 0;
};

/// btrack with the trajectory's state in p, passed by reference.
void btrack(int start_kind, int start_gid, int bnd_flag, int track_method,
            const double* origin, const double* frame, double dt_sub, bt_path& p,
            talvex_glbl::bt_walk& walk);

/// Set-up: mxnbt and the record datatype bt_mpitype.  Collective.
void init_inter_btrack();

/// Completes the nbtrk unfinished records of btlist (room for at least
/// nbtrk records, nbtrk <= mxnbt) by
/// passes between neighbour processes (and, for midpoint sub-steps whose
/// half step was cut, returns to the process that cut it for the full
/// step) and returns them, completed, to their
/// origin: first those completed elsewhere by ascending rank, then the ones
/// completed here.  Collective; the first argument is not used.
void inter_btrack(int ignored, int nbtrk, talvex_glbl::bt_type* btlist);

}  // namespace talvex
