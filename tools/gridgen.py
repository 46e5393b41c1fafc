#!/usr/bin/python3
"""Grid generator for test fixtures and example run directories.

Writes the horizontal grid "hgrid.gr3", its geographic twin "hgrid.ll" and
the vertical grid "vgrid.in" of the model for two simple shapes, and on
request the boundary conditions "bctides.in" of an M2 tide at every open
boundary (--tide AMPLITUDE):

  channel  a rectangle of right triangles (length x width, nx x ny cells,
           each cell cut along its south-west/north-east diagonal), the depth
           a function of x and y, open boundaries on chosen sides
           (south, east, north, west);
  annulus  a sector of a ring (inner and outer radius, opening angle in
           degrees, nr x ntheta cells), the depth coef * r**power, open
           boundaries on chosen sides (inner, outer, start, end).

Every element is listed counter-clockwise.  The boundary is walked
counter-clockwise; each open side is one open segment, the sides between
open ones are joined into land segments that share their end nodes with the
neighbouring open segments (a grid without open sides gets one land segment
that closes on itself).

Command line, for example:

  gridgen.py channel --length 1000 --width 200 --nx 10 --ny 4 \\
      --depth "5 + 0.01*x" --open west,east --vgrid sz --nvrt 10 --out DIR
  gridgen.py annulus --r-inner 100 --r-outer 300 --angle 90 --nr 8 \\
      --ntheta 12 --depth-coef 0.1 --depth-power 1 --open outer --out DIR

Function API (import gridgen):

  g = channel(length, width, nx, ny, depth=10.0, open_sides=("west",))
  g = annulus(r_inner, r_outer, angle, nr, ntheta, depth_coef, depth_power,
              open_sides=("outer",))
  write_hgrid(g, path); write_hgrid_ll(g, path)
  write_vgrid_sz(path, nvrt, kz, h_s, h_c, theta_b, theta_f, z_bottom)
  write_vgrid_sigma(path, g, nvrt, kbp_by_depth=False)
  write_run_grids(g, out_dir, vgrid="sz", **vgrid_options)
  write_bctides_m2(g, path, amplitude=1.0, phase=0.0, slope_y=0.0)

Only Python 3 and numpy are needed.
"""

import argparse
import math
import os
import sys

import numpy as np

EARTH_RADIUS = 6378206.4  # m, for the geographic twin of a projected grid


class Grid:
    """A triangle grid: node coordinates and depths, elements (1-based node
    numbers, counter-clockwise), open and land segments (lists of 1-based
    node numbers), and the land segments that close on themselves."""

    def __init__(self, x, y, dp, elements, open_segments, land_segments, title):
        self.x = np.asarray(x, dtype=float)
        self.y = np.asarray(y, dtype=float)
        self.dp = np.asarray(dp, dtype=float)
        self.elements = np.asarray(elements, dtype=np.int64)
        self.open_segments = [list(s) for s in open_segments]
        self.land_segments = [list(s) for s in land_segments]
        self.title = title

    @property
    def np_global(self):
        return len(self.x)

    @property
    def ne_global(self):
        return len(self.elements)


def _depth_values(depth, x, y, r=None):
    if callable(depth):
        return np.broadcast_to(np.asarray(depth(x, y), dtype=float), x.shape).copy()
    if isinstance(depth, str):
        names = {"x": x, "y": y, "np": np, "pi": math.pi}
        if r is not None:
            names["r"] = r
        for f in ("sin", "cos", "tan", "exp", "log", "sqrt", "abs", "tanh", "minimum", "maximum"):
            names[f] = getattr(np, f)
        val = eval(depth, {"__builtins__": {}}, names)  # noqa: S307 - a depth formula of the user
        return np.broadcast_to(np.asarray(val, dtype=float), x.shape).copy()
    return np.full(x.shape, float(depth))


def _structured(ni, nj, xy, depth, side_names, open_sides, title):
    """Grid of (ni+1) x (nj+1) nodes from the mapping xy(i, j) -> (x, y) of a
    logical rectangle whose sides, counter-clockwise from the corner (0, 0),
    are side_names[0..3] (j = 0, i = ni, j = nj, i = 0)."""
    if ni < 1 or nj < 1:
        raise ValueError("at least one cell in each direction")
    unknown = set(open_sides) - set(side_names)
    if unknown:
        raise ValueError("unknown side(s) %s; choose from %s" % (sorted(unknown), side_names))
    ii, jj = np.meshgrid(np.arange(ni + 1), np.arange(nj + 1), indexing="xy")
    ii = ii.ravel()
    jj = jj.ravel()
    x, y, extra = xy(ii, jj)
    dp = _depth_values(depth, x, y, extra)

    def node(i, j):
        return j * (ni + 1) + i + 1

    ci, cj = np.meshgrid(np.arange(ni), np.arange(nj), indexing="xy")
    ci = ci.ravel()
    cj = cj.ravel()
    n1, n2, n3, n4 = node(ci, cj), node(ci + 1, cj), node(ci + 1, cj + 1), node(ci, cj + 1)
    elements = np.empty((2 * len(ci), 3), dtype=np.int64)
    elements[0::2] = np.stack([n1, n2, n3], axis=1)
    elements[1::2] = np.stack([n1, n3, n4], axis=1)

    sides = [
        [node(i, 0) for i in range(0, ni + 1)],
        [node(ni, j) for j in range(0, nj + 1)],
        [node(i, nj) for i in range(ni, -1, -1)],
        [node(0, j) for j in range(nj, -1, -1)],
    ]
    is_open = [name in open_sides for name in side_names]
    open_segments, land_segments = [], []
    if not any(is_open):
        loop = sides[0] + sides[1][1:] + sides[2][1:] + sides[3][1:]  # ends at the start node
        land_segments.append(loop)
    else:
        first = is_open.index(True)
        land = None
        for k in range(4):
            s = (first + k) % 4
            if is_open[s]:
                if land is not None:
                    land_segments.append(land)
                    land = None
                open_segments.append(sides[s])
            else:
                land = list(sides[s]) if land is None else land + sides[s][1:]
        if land is not None:
            land_segments.append(land)
    return Grid(x, y, dp, elements, open_segments, land_segments, title)


def channel(length, width, nx, ny, depth=10.0, open_sides=("west", "east"), origin=(0.0, 0.0),
            title=None):
    """Rectangular channel [x0, x0+length] x [y0, y0+width] of 2*nx*ny right
    triangles.  depth: a number, a callable depth(x, y) or a formula in x, y."""
    x0, y0 = origin

    def xy(i, j):
        return x0 + length * i / nx, y0 + width * j / ny, None

    title = title or "channel %g x %g, %d x %d cells" % (length, width, nx, ny)
    return _structured(nx, ny, xy, depth, ("south", "east", "north", "west"),
                       tuple(open_sides), title)


def annulus(r_inner, r_outer, angle, nr, ntheta, depth_coef=1.0, depth_power=1.0,
            open_sides=("outer",), title=None):
    """Sector of a ring between radii r_inner < r_outer from angle 0 to
    `angle` degrees (below 360), with depth depth_coef * r**depth_power.
    Sides: inner, outer, start (angle 0), end (angle `angle`)."""
    if not 0 < r_inner < r_outer:
        raise ValueError("need 0 < r_inner < r_outer")
    if not 0 < angle < 360:
        raise ValueError("the sector angle must lie between 0 and 360 degrees")
    a = math.radians(angle)

    def xy(i, j):
        r = r_inner + (r_outer - r_inner) * i / nr
        t = a * j / ntheta
        return r * np.cos(t), r * np.sin(t), r

    def dfun(x, y, r):
        return depth_coef * r ** depth_power

    title = title or "annulus sector r %g..%g, %g deg, %d x %d cells" % (
        r_inner, r_outer, angle, nr, ntheta)
    g = _structured(nr, ntheta, xy, 0.0, ("start", "outer", "end", "inner"),
                    tuple(open_sides), title)
    r = np.hypot(g.x, g.y)
    g.dp = dfun(g.x, g.y, r)
    return g


def shuffled_order(n, seed):
    """A permutation of 0..n-1 for writing lines out of numerical order."""
    return np.random.default_rng(seed).permutation(n)


def _write_gr3(g, path, cx, cy, shuffle_seed=None):
    order_n = np.arange(g.np_global)
    order_e = np.arange(g.ne_global)
    if shuffle_seed is not None:
        order_n = shuffled_order(g.np_global, shuffle_seed)
        order_e = shuffled_order(g.ne_global, shuffle_seed + 1)
    out = [g.title, "%d %d ! elements, nodes" % (g.ne_global, g.np_global)]
    for k in order_n:
        out.append("%d %.10f %.10f %.6f" % (k + 1, cx[k], cy[k], g.dp[k]))
    for k in order_e:
        e = g.elements[k]
        out.append("%d %d %s" % (k + 1, len(e), " ".join(str(int(v)) for v in e)))
    out.append("%d = Number of open boundaries" % len(g.open_segments))
    out.append("%d = Total number of open boundary nodes"
               % sum(len(s) for s in g.open_segments))
    for k, s in enumerate(g.open_segments, 1):
        out.append("%d = Number of nodes for open boundary %d" % (len(s), k))
        out.extend(str(v) for v in s)
    out.append("%d = Number of land boundaries" % len(g.land_segments))
    out.append("%d = Total number of land boundary nodes"
               % sum(len(s) for s in g.land_segments))
    for k, s in enumerate(g.land_segments, 1):
        closed = 1 if len(s) > 1 and s[0] == s[-1] else 0
        out.append("%d %d = Number of nodes for land boundary %d" % (len(s), closed, k))
        out.extend(str(v) for v in s)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_hgrid(g, path, shuffle_seed=None):
    """Writes "hgrid.gr3"; with shuffle_seed the node and element lines come
    in a random order (each keeps its own number)."""
    _write_gr3(g, path, g.x, g.y, shuffle_seed)


def to_lonlat(g, lon0=-124.0, lat0=46.0):
    """Longitude and latitude (degrees) of the nodes, taking x, y (m) as an
    equirectangular projection about (lon0, lat0)."""
    lat = lat0 + np.degrees(g.y / EARTH_RADIUS)
    lon = lon0 + np.degrees(g.x / (EARTH_RADIUS * math.cos(math.radians(lat0))))
    return lon, lat


def write_hgrid_ll(g, path, lon0=-124.0, lat0=46.0):
    """Writes "hgrid.ll": the same grid with longitude and latitude."""
    lon, lat = to_lonlat(g, lon0, lat0)
    _write_gr3(g, path, lon, lat)


def write_node_field(g, path, value, title="constant field"):
    """Writes a node property file: the grid's nodes with one value each
    (the "hgrid.gr3" node lines with the value in place of the depth)."""
    out = [title, "%d %d ! elements, nodes" % (g.ne_global, g.np_global)]
    for k in range(g.np_global):
        out.append("%d %.10f %.10f %s" % (k + 1, g.x[k], g.y[k], value))
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def _field(text):
    """NAME=VALUE of a --field argument."""
    name, sep, value = text.partition("=")
    if not sep or not name or "/" in name:
        raise argparse.ArgumentTypeError("expected NAME=VALUE, got %r" % text)
    float(value)  # refuses a value that is not a number
    return name, value


def sz_levels(nvrt, kz, h_s, z_bottom):
    """z of the z-levels 1..kz (kz at -h_s) and sigma of the S-levels 1..nsig,
    both evenly spaced."""
    if not 1 <= kz < nvrt:
        raise ValueError("need 1 <= kz < nvrt")
    if kz > 1 and not z_bottom > h_s:
        raise ValueError("the deepest z-level must lie below -h_s")
    z = list(np.linspace(-z_bottom, -h_s, kz)) if kz > 1 else [-h_s]
    nsig = nvrt - kz + 1
    sig = list(np.linspace(-1.0, 0.0, nsig))
    return z, sig


def write_vgrid_sz(path, nvrt, kz=1, h_s=100.0, h_c=5.0, theta_b=0.5, theta_f=1.0,
                   z_bottom=None):
    """Writes a hybrid S-Z "vgrid.in" (ivcor 2) with evenly spaced levels;
    z_bottom (m, positive) is the depth of z-level 1 (default 2 h_s)."""
    if z_bottom is None:
        z_bottom = 2.0 * h_s
    # The limits the model's reader enforces, so that no invalid file is
    # written.
    if not h_s >= 6.0:
        raise ValueError("need h_s >= 6")
    if not 5.0 <= h_c < h_s:
        raise ValueError("need 5 <= h_c < h_s")
    if not 0.0 <= theta_b <= 1.0:
        raise ValueError("need 0 <= theta_b <= 1")
    if not 0.0 < theta_f <= 700.0:
        raise ValueError("need 0 < theta_f <= 700")
    z, sig = sz_levels(nvrt, kz, h_s, z_bottom)
    out = ["2 !ivcor", "%d %d %.6f !nvrt, kz, h_s" % (nvrt, kz, h_s), "Z levels"]
    for k, zk in enumerate(z, 1):
        out.append("%d %.6f" % (k, zk))
    out.append("S levels")
    out.append("%.6f %.6f %.6f !h_c, theta_b, theta_f" % (h_c, theta_b, theta_f))
    for k, sk in enumerate(sig, 1):
        out.append("%d %.9f" % (k, sk))
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def sigma_kbp(g, nvrt, kbp_by_depth=False):
    """Bottom level of every node of a per-node sigma grid: 1 everywhere, or
    fewer levels (never below 2) where the node is shallower."""
    if not kbp_by_depth:
        return np.ones(g.np_global, dtype=int)
    dmax = max(float(g.dp.max()), 1e-30)
    nlev = np.clip(np.rint(nvrt * np.clip(g.dp, 0, None) / dmax), 2, nvrt).astype(int)
    return nvrt - nlev + 1


def write_vgrid_sigma(path, g, nvrt, kbp_by_depth=False):
    """Writes a per-node sigma "vgrid.in" (ivcor 1): every node's bottom level
    and the evenly spaced sigma of its levels kbp..nvrt (-1 .. 0)."""
    if nvrt < 2:
        raise ValueError("need nvrt >= 2")
    kbp = sigma_kbp(g, nvrt, kbp_by_depth)
    out = ["1 !ivcor", "%d !nvrt" % nvrt]
    for i in range(g.np_global):
        s = np.linspace(-1.0, 0.0, nvrt - kbp[i] + 1)
        out.append("%d %d %s" % (i + 1, kbp[i], " ".join("%.6f" % v for v in s)))
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_run_grids(g, out_dir, vgrid="sz", nvrt=10, kz=1, h_s=None, h_c=5.0, theta_b=0.5,
                    theta_f=1.0, z_bottom=None, kbp_by_depth=False, shuffle_seed=None,
                    lon0=-124.0, lat0=46.0):
    """Writes hgrid.gr3, hgrid.ll and (unless vgrid is "none") vgrid.in into
    out_dir.  The hybrid grid's h_s defaults to the largest depth plus 10 m
    (so that every node lies in the S-levels) and its deepest z-level below
    the largest depth."""
    os.makedirs(out_dir, exist_ok=True)
    write_hgrid(g, os.path.join(out_dir, "hgrid.gr3"), shuffle_seed)
    write_hgrid_ll(g, os.path.join(out_dir, "hgrid.ll"), lon0, lat0)
    dmax = float(g.dp.max())
    if vgrid == "sz":
        if h_s is None:
            h_s = max(6.0, math.ceil(dmax) + 10.0)
        if z_bottom is None:
            z_bottom = max(2.0 * h_s, math.ceil(dmax) + 10.0)
        write_vgrid_sz(os.path.join(out_dir, "vgrid.in"), nvrt, kz, h_s, h_c, theta_b, theta_f,
                       z_bottom)
    elif vgrid == "sigma":
        write_vgrid_sigma(os.path.join(out_dir, "vgrid.in"), g, nvrt, kbp_by_depth)
    elif vgrid != "none":
        raise ValueError("vgrid must be sz, sigma or none")


# The principal lunar semi-diurnal tide: angular frequency (rad/s) of a
# period of 12.4206 hours.
M2_FREQUENCY = 2.0 * math.pi / (12.4206012 * 3600.0)


def write_bctides_m2(g, path, amplitude=1.0, phase=0.0, slope_y=0.0):
    """Writes "bctides.in": no tidal potential, one forcing frequency (M2,
    nodal factor 1, equilibrium argument 0) and, at every open segment, a
    harmonic elevation (type 3) of the given amplitude (m) and phase
    (degrees) at each of its nodes; no flow condition, temperature and
    salinity left to the model (tracer types 0).

    With slope_y (m per m), a part a quarter period later, slope_y * (y -
    y_mid) at a node (y_mid the middle of the segment's y), is added to the
    tide: A cos(w t - phase) + slope_y (y - y_mid) sin(w t - phase).  A
    channel under rotation needs this slope across its mouth, f U / g for the
    speed U through it, which is in step with sin(w t)."""
    out = ["M2 tide of %g m at the open boundaries" % amplitude,
           "0 0. ! no tidal potential: constituents, cut-off depth",
           "1 ! boundary forcing frequencies",
           "M2",
           "%.10e 1. 0. ! angular frequency (rad/s), nodal factor, argument (deg)"
           % M2_FREQUENCY,
           "%d ! open boundaries" % len(g.open_segments)]
    for k, s in enumerate(g.open_segments, 1):
        out.append("%d 3 0 0 0 ! boundary %d: nodes, elevation, flow, TEM, SAL types"
                   % (len(s), k))
        out.append("M2")
        if slope_y == 0.0:
            out.extend("%g %g" % (amplitude, phase) for _ in s)
            continue
        ys = [g.y[n - 1] for n in s]
        y_mid = 0.5 * (min(ys) + max(ys))
        for y in ys:
            b = slope_y * (y - y_mid)
            out.append("%.9g %.9g" % (math.hypot(amplitude, b),
                                      phase + math.degrees(math.atan2(b, amplitude))))
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def _sides(text):
    """Side names from "a,b"; "none" or "" for no open side."""
    names = tuple(s.strip() for s in (text or "").split(",") if s.strip())
    return () if names == ("none",) else names


def main(argv=None):
    p = argparse.ArgumentParser(
        description="Write hgrid.gr3, hgrid.ll, vgrid.in (and bctides.in with --tide).")
    sub = p.add_subparsers(dest="shape", required=True)

    def common(q):
        q.add_argument("--out", required=True, help="directory to write into")
        q.add_argument("--vgrid", choices=("sz", "sigma", "none"), default="sz")
        q.add_argument("--nvrt", type=int, default=10)
        q.add_argument("--kz", type=int, default=1)
        q.add_argument("--h-s", type=float, default=None)
        q.add_argument("--h-c", type=float, default=5.0)
        q.add_argument("--theta-b", type=float, default=0.5)
        q.add_argument("--theta-f", type=float, default=1.0)
        q.add_argument("--z-bottom", type=float, default=None)
        q.add_argument("--kbp-by-depth", action="store_true")
        q.add_argument("--shuffle", type=int, default=None, metavar="SEED",
                       help="write node and element lines in a random order")
        q.add_argument("--lon0", type=float, default=-124.0)
        q.add_argument("--lat0", type=float, default=46.0)
        q.add_argument("--tide", type=float, default=None, metavar="AMPLITUDE",
                       help="also write bctides.in: an M2 tide of this amplitude (m) "
                       "at every open boundary")
        q.add_argument("--tide-slope-y", type=float, default=0.0, metavar="SLOPE",
                       help="add SLOPE * (y - y_mid) (m) a quarter period after the tide "
                       "at each open boundary node (the cross-mouth slope of a rotating channel)")
        q.add_argument("--field", type=_field, action="append", default=[], metavar="NAME=VALUE",
                       help="also write node property file NAME with VALUE at every node")

    c = sub.add_parser("channel", help="rectangular channel of right triangles")
    c.add_argument("--length", type=float, default=1000.0)
    c.add_argument("--width", type=float, default=100.0)
    c.add_argument("--nx", type=int, default=None, help="cells along x")
    c.add_argument("--ny", type=int, default=None, help="cells along y")
    c.add_argument("--dx", type=float, default=None, help="resolution when nx/ny are not given")
    c.add_argument("--depth", default="10", help="depth formula in x, y (m, positive down)")
    c.add_argument("--open", default="west,east", help="open sides: south,east,north,west")
    c.add_argument("--x0", type=float, default=0.0)
    c.add_argument("--y0", type=float, default=0.0)
    common(c)

    a = sub.add_parser("annulus", help="sector of a ring")
    a.add_argument("--r-inner", type=float, default=100.0)
    a.add_argument("--r-outer", type=float, default=200.0)
    a.add_argument("--angle", type=float, default=90.0, help="degrees, below 360")
    a.add_argument("--nr", type=int, default=4)
    a.add_argument("--ntheta", type=int, default=8)
    a.add_argument("--depth-coef", type=float, default=1.0)
    a.add_argument("--depth-power", type=float, default=1.0)
    a.add_argument("--open", default="outer", help="open sides: inner,outer,start,end")
    common(a)

    o = p.parse_args(argv)
    try:
        if o.shape == "channel":
            nx, ny = o.nx, o.ny
            if nx is None or ny is None:
                if o.dx is None:
                    p.error("give --nx and --ny, or --dx")
                nx = nx or max(1, int(round(o.length / o.dx)))
                ny = ny or max(1, int(round(o.width / o.dx)))
            g = channel(o.length, o.width, nx, ny, o.depth, _sides(o.open), (o.x0, o.y0))
        else:
            g = annulus(o.r_inner, o.r_outer, o.angle, o.nr, o.ntheta, o.depth_coef,
                        o.depth_power, _sides(o.open))
        write_run_grids(g, o.out, o.vgrid, o.nvrt, o.kz, o.h_s, o.h_c, o.theta_b, o.theta_f,
                        o.z_bottom, o.kbp_by_depth, o.shuffle, o.lon0, o.lat0)
        if o.tide is not None:
            write_bctides_m2(g, os.path.join(o.out, "bctides.in"), o.tide,
                             slope_y=o.tide_slope_y)
        for name, value in o.field:
            write_node_field(g, os.path.join(o.out, name), value)
    except ValueError as e:
        print("gridgen.py: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
