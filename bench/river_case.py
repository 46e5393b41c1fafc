#!/usr/bin/env python3
"""Writes the run directory of the river benchmark: a strip of equilateral
triangles (side 100 m, 10 m deep, 2 * NI * NJ elements), a river inflow of
10 m2/s per metre of width at its west end and the level held at 0 at its
east end, a hot start at a uniform 1 m/s eastward flow with temperature 10
and salinity 0, the second-moment closure of Mellor and Yamada with the
stability functions of Galperin, temperature and salinity transported, the
Shapiro filter on, and every output off.

usage: river_case.py OUT [--ni 100] [--nj 50] [--nvrt 21] [--dt 5]
                         [--steps 10] [--param-from PARAM]
"""
import argparse
import math
import os
import re
import sys

import numpy as np

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tools"))
import gridgen  # noqa: E402
import make_hotstart  # noqa: E402

DX = 100.0
DEPTH = 10.0
UNIT_FLOW = 10.0  # m2/s


def strip(ni, nj):
    """Cells (i, j) sheared by half a side per row: each cell splits along
    its (i, j)-(i+1, j+1) diagonal into two equilateral triangles."""
    h = DX * math.sqrt(3.0) / 2.0

    def xy(i, j):
        return (i - 0.5 * j) * DX, j * h, None

    return gridgen._structured(ni, nj, xy, DEPTH, ("south", "east", "north", "west"),
                               ("west", "east"), "equilateral strip"), nj * h


def params(text, changes):
    for key, value in changes.items():
        text, n = re.subn(r"(?m)^%s *=[^!\n]*" % re.escape(key), "%s = %s " % (key, value), text)
        if n != 1:
            raise SystemExit("param key %s found %d times" % (key, n))
    return text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--ni", type=int, default=100)
    ap.add_argument("--nj", type=int, default=50)
    ap.add_argument("--nvrt", type=int, default=21)
    ap.add_argument("--dt", type=float, default=5.0)
    ap.add_argument("--steps", type=int, default=10)
    a = ap.parse_args()

    g, width = strip(a.ni, a.nj)
    os.makedirs(os.path.join(a.out, "outputs"), exist_ok=True)
    gridgen.write_run_grids(g, a.out, vgrid="sigma", nvrt=a.nvrt)
    for name, value in (("drag.gr3", 0.0025), ("diffmin.gr3", 1e-6), ("diffmax.gr3", 1.0)):
        gridgen.write_node_field(g, os.path.join(a.out, name), value)
    # Open segments in the grid's order: east first, then west (see _structured).
    segs = g.open_segments
    xs = [float(np.mean([g.x[n - 1] for n in s])) for s in segs]
    lines = ["river strip", "0 0. ! no tidal potential", "0 ! no forcing frequencies",
             "%d ! open boundaries" % len(segs)]
    for s, xm in zip(segs, xs):
        if xm < min(xs) + 1:  # west: discharge (m3/s), inflow negative
            lines.append("%d 0 2 0 0 ! river" % len(s))
            lines.append("%.6f" % (-UNIT_FLOW * width))
        else:  # east: level held at 0
            lines.append("%d 2 0 0 0 ! held level" % len(s))
            lines.append("0.")
    with open(os.path.join(a.out, "bctides.in"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # Hot start: 1 m/s eastward everywhere, tracers 10 and 0, small
    # turbulence quantities.
    nodes, elems = make_hotstart.read_hgrid(os.path.join(a.out, "hgrid.gr3"))
    ne, np_, ns = len(elems), len(nodes), make_hotstart.count_sides(elems)
    nv = a.nvrt
    tr = [10.0, 0.0]
    turb = [1e-6, 1e-2, 1e-4, 1e-5, 1e-6, 1e-6, 0.0]
    make_hotstart.write_hotstart(
        os.path.join(a.out, "hotstart.in"), 0.0, 0, 1, ne, ns, np_, nv, 2,
        lambda ie: (0, ([0.0] + tr) * nv),
        lambda isd: (0, [1.0, 0.0, 0.0, 0.0] * nv),
        lambda ip: (0.0, 0, (tr + tr + turb) * nv),
        lambda ip: nodes[ip - 1][2])

    for name in ("station.in", "dod2i.in"):
        with open(os.path.join(top, "examples", "tidal_channel", name)) as f:
            open(os.path.join(a.out, name), "w").write(f.read())
    with open(os.path.join(top, "examples", "tidal_channel", "param.in")) as f:
        text = f.read()
    text = params(text, {
        "ihot": 1, "dt": "%r" % a.dt, "rnday": repr(a.steps * a.dt / 86400.0),
        "itur": 3, "turb_met": "MY", "turb_stab": "GA", "ibcc": 1, "itransport": 1,
        "ishapiro": 1, "indvel": 0, "tolerance": "1.e-10", "nramp": 0, "ncor": 0, "coriolis": "0.",
        "hotout": 0, "elev.61": 0, "dahv.62": 0, "hvel.64": 0})
    with open(os.path.join(a.out, "param.in"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
