"""The Coriolis force against two analytic balances.

Inertial oscillation: a uniform current U0 in a flat, frictionless basin,
far from its walls, feels only the Coriolis force, du/dt = f v and
dv/dt = -f u, and so turns at the angular rate f without changing speed:
(u, v) = U0 (cos f t, -sin f t), clockwise where f > 0 (north) and
anticlockwise where f < 0.  The step takes the Coriolis force from the
velocity of the step before, u' = u + f dt v and v' = v - f dt u, which
turns the current by atan(f dt) and lengthens it by sqrt(1 + (f dt)^2)
each step: after n steps it points n atan(f dt) from its start (within half
a degree of f t here) and its speed is (1 + (f dt)^2)^(n/2) U0
(up to 13 % more than U0).  The current starts from a hot start
with U0 at every side and level; f comes from `latitude` (ncor = -1) in one
case and from the constant `coriolis` (ncor = 0) in the other, with several
layers in one and the single-layer step in the other.

Geostrophic slope: in the tidal channel turning at 46 degrees north the
Rossby radius sqrt(g h) / f (94 km) far exceeds the width W, so away from
the mouth the flow along the channel leans on a surface difference between
the walls of f W u / g, the current u being the one on which the pressure
gradient and the Coriolis force act: the velocity of the levels above the
bottom level.  The depth-averaged velocity also counts the bottom layer,
where the velocity falls linearly from the level above it to zero at the
bed; with equal layers of thickness d in a depth H it is 1 - d / (2 H)
times the velocity above, so the difference between the walls is
1 / (1 - d / (2 H)) times f W / g times the depth-averaged velocity: 1.2
with the three layers of this channel.
"""
import math
import os
import sys
import unittest

import rundir_harness as rh
import tidal_cases as tc

sys.path.insert(0, rh.source_path("tools"))
import make_hotstart  # noqa: E402
import read_stack  # noqa: E402

TWO_OMEGA = 1.4584e-4
NO_OPEN_BOUNDARY = ("closed basin\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n"
                    "0 ! no open boundaries\n")
U0, DEPTH = 0.1, 1.0

# name, basin side (m), cells per side, levels, step (s), "param.in" values, f (1/s)
INERTIAL_CASES = [
    ("north, from latitude", 800000.0, 40, 3, 400.0, {"ncor": "-1", "latitude": "46."},
     TWO_OMEGA * math.sin(math.radians(46.0))),
    ("south, constant, one layer", 400000.0, 40, 2, 200.0, {"ncor": "0", "coriolis": "-4.e-4"},
     -4.0e-4),
]


def inertial_files(side, cells, nvrt, dt, params, f):
    """A closed square basin of depth DEPTH without friction, the current U0
    along x everywhere at the start, run for half an inertial period; the
    velocity at its centre every step."""
    files = rh.example_files("channel", "--length", str(side), "--width", str(side),
                             "--nx", str(cells), "--ny", str(cells), "--depth", str(DEPTH),
                             "--open", "none", "--vgrid", "sigma", "--nvrt", str(nvrt),
                             "--field", "drag.gr3=0.")
    files["bctides.in"] = NO_OPEN_BOUNDARY
    files["station.in"] = "1 0 0 0 0 0 1 1 0 ! elevation, u, v\n1\n1 %r %r 0.\n" % (
        side / 2, side / 2)
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    depth = [float(l.split()[3]) for l in lines[2:2 + np_]]
    elems = [[int(w) for w in l.split()[2:5]] for l in lines[2 + np_:2 + np_ + ne]]
    ns = make_hotstart.count_sides(elems)
    tracers = [10.0, 0.0]
    files["hotstart.in"] = make_hotstart.hotstart_bytes(
        0.0, 0, 1, ne, ns, np_, nvrt, len(tracers),
        lambda ie: (0, ([0.0] + tracers) * nvrt),
        lambda isd: (0, [U0, 0.0, 0.0, 0.0] * nvrt),
        lambda ip: (0.0, 0, (tracers + tracers + [0.0] * 7) * nvrt),
        lambda ip: depth[ip - 1])
    steps = int(math.pi / abs(f) / dt)
    changes = {"ihot": "1", "rnday": repr(steps * dt / 86400), "dt": repr(dt),
               "dtb_min": repr(dt), "dtb_max": repr(dt), "nramp": "0", "nspool": str(steps),
               "ihfskip": str(steps), "hotout": "0", "iout_sta": "1", "nspool_sta": "1"}
    changes.update(params)
    files["param.in"] = rh.set_params(files["param.in"], changes)
    return files


def station_velocity(r):
    """[(time, u, v)] at the one station."""
    u = [[float(w) for w in l.split()] for l in r.read("outputs/staout_7").splitlines()]
    v = [[float(w) for w in l.split()] for l in r.read("outputs/staout_8").splitlines()]
    return [(a[0], a[1], b[1]) for a, b in zip(u, v)]


class InertialOscillation(unittest.TestCase):
    def test_a_uniform_current_turns_at_the_inertial_rate(self):
        for name, side, cells, nvrt, dt, params, f in INERTIAL_CASES:
            files = inertial_files(side, cells, nvrt, dt, params, f)
            first = None
            for np_ in (1, 2, 3, 4):
                with self.subTest(case=name, np=np_), rh.RunDir(files) as rd:
                    r = rd.run(np_)
                    self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])
                    series = station_velocity(r)
                    self.assertEqual(len(series), int(math.pi / abs(f) / dt))
                    for t, u, v in series:
                        n = round(t / dt)
                        # turned by -n atan(f dt) (clockwise north), after up to 180 degrees
                        err = math.remainder(math.atan2(v, u) + n * math.atan(f * dt),
                                             2 * math.pi)
                        self.assertLess(abs(math.degrees(err)), 0.01, (t, u, v))
                        growth = (1 + (f * dt) ** 2) ** (n / 2)
                        speed = math.hypot(u, v) / U0
                        self.assertLess(abs(speed / growth - 1), 1e-4, (t, u, v))
                    if first is None:
                        first = series
                    else:  # the same current on every partition
                        for a, b in zip(first, series):
                            for x, y in zip(a, b):
                                self.assertAlmostEqual(x, y, delta=1e-12)


class GeostrophicSlope(unittest.TestCase):
    def test_the_slope_between_the_walls_balances_the_coriolis_force(self):
        rnday, nspool = 0.75, 4
        files = tc.channel_files(rnday, nspool, {"dtb_min": "50.", "dtb_max": "200.",
                                                 "ncor": "-1", "latitude": "46."})
        f = TWO_OMEGA * math.sin(math.radians(46.0))
        xy = tc.node_positions(files)
        nvrt = int(files["vgrid.in"].splitlines()[1].split()[0])
        layer = tc.DEPTH / (nvrt - 1)
        factor = 1 / (1 - layer / (2 * tc.DEPTH))  # 1.2 with three layers
        for np_ in (1, 2, 3, 4):
            with self.subTest(np=np_), rh.RunDir(files) as rd:
                r = rd.run(np_)
                self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])
                out = os.path.join(r.dir, "outputs")
                elev = read_stack.read_global(out, "elev.61")
                hvel = read_stack.read_global(out, "hvel.64")
                dahv = read_stack.read_global(out, "dahv.62")
                t_last = elev[-1][0]
                for x in (5000.0, 10000.0, 15000.0):
                    column = sorted((p[1], g) for g, p in xy.items() if abs(p[0] - x) < 1e-6)
                    ys = [y for y, _ in column]

                    def across(vals):  # mean over the width, trapezoidal
                        return sum((ys[i + 1] - ys[i]) * (vals[i] + vals[i + 1]) / 2
                                   for i in range(len(ys) - 1)) / tc.WIDTH

                    # least-squares ratio of the difference between the walls
                    # to f W u / g, over the last tidal period
                    sums = {"above bottom": [0.0, 0.0], "depth-averaged": [0.0, 0.0]}
                    for (t, _, e), (_, _, hv), (_, _, dv) in zip(elev, hvel, dahv):
                        if t < t_last - tc.PERIOD:
                            continue
                        diff = e[column[0][1]][0] - e[column[-1][1]][0]  # south - north
                        above = []
                        for _, g in column:
                            u = hv[g][1][0::2]  # u at levels 1..nvrt
                            above.append(sum(u[k] + u[k + 1] for k in range(1, nvrt - 1))
                                         / (2 * (nvrt - 2)))
                        for key, vals in (("above bottom", above),
                                          ("depth-averaged", [dv[g][1][0] for _, g in column])):
                            geo = f * tc.WIDTH * across(vals) / 9.81
                            sums[key][0] += diff * geo
                            sums[key][1] += geo * geo
                    ratio = {k: s[0] / s[1] for k, s in sums.items()}
                    self.assertLess(abs(ratio["above bottom"] - 1), 0.02, (x, ratio))
                    self.assertLess(abs(ratio["depth-averaged"] / factor - 1), 0.02, (x, ratio))


if __name__ == "__main__":
    unittest.main(verbosity=2)
