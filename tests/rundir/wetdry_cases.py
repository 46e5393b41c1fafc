"""Run directories of the wetting and drying checks, shared by the
run-directory test and the convergence benchmark.

Thacker's planar oscillation in a paraboloid bowl: depth
d(r) = D (1 - r^2 / a^2), no friction, no rotation.  The free surface stays
a plane that tilts back and forth,

    zeta(x, t) = (D / a^2) (2 x X(t) - X(t)^2),   X(t) = eta cos(w t),
    w = sqrt(2 g D) / a,

the water moves as one block with u = X'(t) = -eta w sin(w t), v = 0, and
the shoreline is the circle of radius a about (X(t), 0).  The flow is
symmetric about y = 0, so the grid holds the half y >= 0 with a free-slip
wall on the axis.
"""
import math

import combine_hotstart
import read_stack
import rundir_harness as rh

G = 9.81
A, D, ETA = 4000.0, 10.0, 600.0       # bowl radius (m), centre depth (m), excursion (m)
OMEGA = math.sqrt(2 * G * D) / A       # rad/s
PERIOD = 2 * math.pi / OMEGA           # about 1794 s

NO_OPEN_BOUNDARY = ("closed bowl\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n"
                    "0 ! no open boundaries\n")


def depth(x, y):
    return D * (1 - (x * x + y * y) / (A * A))


def surface(x, t):
    """Analytic free surface (m) at x, time t (s), where the bowl is wet."""
    c = ETA * math.cos(OMEGA * t)
    return D / (A * A) * (2 * x * c - c * c)


def shoreline(t):
    """Analytic x of the west and east shoreline on the axis y = 0."""
    c = ETA * math.cos(OMEGA * t)
    return c - A, c + A


def zero_field(hgrid):
    """A node property file of the grid text `hgrid` that is 0 everywhere."""
    lines = hgrid.splitlines()
    np_ = int(lines[1].split()[1])
    body = [" ".join(l.split()[:3] + ["0.0"]) for l in lines[2:2 + np_]]
    return "\n".join(["zero field", lines[1]] + body) + "\n"


def bowl_files(dx, inunfl, steps, steps_per_period=100, h0=0.01, output_every=None,
               thetai=0.5, canal=False):
    """Inputs of the bowl on a grid of spacing dx (m) for `steps` steps of
    PERIOD / steps_per_period, starting at rest from the analytic surface
    of t = 0 (dry nodes at the bed).

    With `canal` the grid is one element wide (width dx) across a canal of
    parabolic section, depth D (1 - x^2 / a^2): the same closed form holds
    on the axis (Thacker's one-dimensional solution has the same frequency),
    in a run of a few hundred elements."""
    half_length = A + ETA + 2 * dx
    nx = int(math.ceil(2 * half_length / dx))
    ny = 1 if canal else int(math.ceil((A + 2 * dx) / dx))
    length, width = nx * dx, ny * dx
    formula = ("%r*(1-(x*x)/%r)" if canal else "%r*(1-(x*x+y*y)/%r)") % (D, A * A)
    files = rh.example_files("channel", "--length", repr(length), "--width", repr(width),
                             "--nx", str(nx), "--ny", str(ny), "--x0", repr(-length / 2),
                             "--y0", "0", "--depth", formula, "--open", "none",
                             "--vgrid", "sigma", "--nvrt", "2")
    # The example's fields come last and would give the bed its drag
    # coefficient; the bowl is frictionless.
    files["drag.gr3"] = zero_field(files["hgrid.gr3"])
    files["bctides.in"] = NO_OPEN_BOUNDARY
    files["station.in"] = "1 0 0 0 0 0 0 0 0 ! elevation only\n1\n1 0. 0. 0.\n"
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(v) for v in lines[1].split()[:2])
    body = []
    for l in lines[2:2 + np_]:
        w = l.split()
        x, y, dpn = float(w[1]), float(w[2]), float(w[3])
        z = surface(x, 0.0)
        if z + dpn <= h0:
            z = -dpn
        body.append("%s %s %s %.17g\n" % (w[0], w[1], w[2], z))
    files["elev.ic"] = "bowl at t=0\n%d %d\n" % (ne, np_) + "".join(body)
    every = output_every or steps
    dt = PERIOD / steps_per_period
    files["param.in"] = rh.set_params(files["param.in"], {
        "rnday": repr(steps * dt / 86400.0), "dt": repr(dt), "nramp": "0", "ic_elev": "1",
        "inunfl": str(inunfl), "h0": repr(h0), "ncor": "0", "coriolis": "0.",
        "ishapiro": "0", "thetai": repr(thetai), "dtb_min": repr(dt / 4), "dtb_max": repr(dt),
        "nspool": str(every), "ihfskip": str(steps), "nspool_sta": "1",
        "hotout": "1", "hotout_write": str(steps), "tolerance": "1.e-14"})
    return files


def grid_of(files):
    """Node coordinates and depths {global: (x, y, dp)} and elements
    [(n1, n2, n3)] of the files' "hgrid.gr3"."""
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(v) for v in lines[1].split()[:2])
    nodes = {}
    for l in lines[2:2 + np_]:
        w = l.split()
        nodes[int(w[0])] = (float(w[1]), float(w[2]), float(w[3]))
    elems = [tuple(int(v) for v in l.split()[2:5]) for l in lines[2 + np_:2 + np_ + ne]]
    return nodes, elems


def area(nodes, e):
    (x1, y1, _), (x2, y2, _), (x3, y3, _) = (nodes[n] for n in e)
    return 0.5 * ((x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1))


def integral(nodes, elems, value):
    """Integral over the grid of the linear interpolant of value[node]."""
    return sum(area(nodes, e) * (value[e[0]] + value[e[1]] + value[e[2]]) / 3 for e in elems)


def initial_elevation(files):
    lines = files["elev.ic"].splitlines()
    return {int(l.split()[0]): float(l.split()[3]) for l in lines[2:]}


def axis_shoreline(xs, eta, dp, h0, side):
    """Shoreline on the axis where the computed surface meets the bed, for a
    model whose surface and bed are linear in each element.

    xs, eta, dp: positions (ascending), elevations and depths of the axis
    nodes.  side -1 gives the west end of the wet stretch, +1 the east end.
    The outermost wet node (depth above h0) and its inner wet neighbour give
    the surface of the last wet segment; extended outward over the next
    segment it meets the bed there (linear between that segment's nodes) at
    the shoreline.  Where the extended surface stays above the bed over the
    whole segment the shoreline is the next node; where the wet stretch ends
    at the last axis node, that node.  None when no node is wet."""
    wet = [i for i in range(len(xs)) if eta[i] + dp[i] > h0]
    if not wet:
        return None
    k = wet[0] if side < 0 else wet[-1]
    inner, outer = k - side, k + side
    if not 0 <= outer < len(xs):
        return xs[k]
    step = xs[outer] - xs[k]
    # Surface slope of the last wet segment (flat when the node stands alone).
    ds = 0.0
    if 0 <= inner < len(xs) and eta[inner] + dp[inner] > h0:
        ds = (eta[k] - eta[inner]) / (xs[k] - xs[inner]) * step
    db = dp[k] - dp[outer]  # rise of the bed over the next segment
    depth = eta[k] + dp[k]  # depth at the wet node; falls by db - ds over the segment
    if db - ds <= depth:
        return xs[outer]
    return xs[k] + step * depth / (db - ds)


def metrics(files, r, dx, steps, h0):
    """Errors of a finished bowl run (outputs of r) against the closed form:

      volume  relative change of the water volume, the integral of elevation
              plus depth (8-byte hot-start state at the end);
      neg     the lowest depth (elevation plus depth) at a dry node, m (the
              closed form holds no water on dry land: 0);
      centre  largest error of the elevation at the bowl centre relative to
              the largest analytic |zeta(0)| = eta^2 D / a^2;
      surface largest RMS error of the wet elevations over the records
              relative to the surface amplitude 2 eta D / a;
      shore   largest error of the two shoreline positions on the axis, in
              grid spacings, counting whole nodes: the outermost node deeper
              than h0 against the analytic shoreline (a front between nodes
              counts up to a spacing of error however well it is placed);
      shoreline  largest error of the two shoreline positions on the axis,
              in m, where the surface of the last wet segment meets the bed
              (axis_shoreline): the position the linear surface of the
              model itself gives, to a fraction of a spacing;
      amp     range of the east shoreline (whole nodes) in the last period
              over its analytic range (over the whole run when it is shorter
              than a period)."""
    nodes, elems = grid_of(files)
    eta0 = initial_elevation(files)
    dp = {g: v[2] for g, v in nodes.items()}
    vol0 = integral(nodes, elems, {g: eta0[g] + dp[g] for g in nodes})
    c = combine_hotstart.combine(r.path("outputs"), steps)
    eta = {g: c.nodes[g][0] for g in nodes}
    vol = integral(nodes, elems, {g: eta[g] + dp[g] for g in nodes})
    neg = min([eta[g] + dp[g] for g in nodes if c.nodes[g][1] == 1] + [0.0])
    centre = min(nodes, key=lambda g: nodes[g][0] ** 2 + nodes[g][1] ** 2)
    axis = sorted((g for g in nodes if nodes[g][1] == 0.0), key=lambda g: nodes[g][0])
    zc0 = abs(surface(0.0, 0.0))
    ecentre = esurf = eshore = eline = 0.0
    xs = [nodes[g][0] for g in axis]
    dps = [dp[g] for g in axis]
    east = []
    for t, _, by in read_stack.read_global(r.path("outputs"), "elev.61", 1):
        z = {g: by[g][0] for g in by}
        ecentre = max(ecentre, abs(z[centre] - surface(nodes[centre][0], t)) / zc0)
        wet = [g for g in nodes if z[g] + dp[g] > h0 and surface(nodes[g][0], t) + dp[g] > 0]
        rms = math.sqrt(sum((z[g] - surface(nodes[g][0], t)) ** 2 for g in wet) / len(wet))
        esurf = max(esurf, rms / (2 * ETA * D / A))
        wetx = [nodes[g][0] for g in axis if z[g] + dp[g] > h0]
        xw, xe = shoreline(t)
        eshore = max(eshore, abs(min(wetx) - xw) / dx, abs(max(wetx) - xe) / dx)
        zs = [z[g] for g in axis]
        eline = max(eline, abs(axis_shoreline(xs, zs, dps, h0, -1) - xw),
                    abs(axis_shoreline(xs, zs, dps, h0, 1) - xe))
        east.append((t, max(wetx)))
    # The last period of the run (any number of steps a period).
    tend = east[-1][0] if east else 0.0
    last = [x for t, x in east if t > tend - PERIOD * (1 - 1e-6)]
    amp = (max(last) - min(last)) / (2 * ETA) if last else float("nan")
    return {"volume": (vol - vol0) / vol0, "neg": neg, "centre": ecentre, "surface": esurf,
            "shore": eshore, "shoreline": eline, "amp": amp}
