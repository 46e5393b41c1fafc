"""The example tidal channel and its linear long-wave solution.

A channel of length L and depth h, closed at its head and driven by a tide
of amplitude A at its mouth, has the tidal range 2 A cos(k (L - x)) / cos(k L)
along it (k = omega / sqrt(g h)) and the largest depth-averaged speed
A sqrt(g / h) tan(k L) at the mouth.  The channel runs on a coarse grid
(250 m cells, four levels, steps of 200 s and a short ramp).
"""
import math
import os
import sys

import rundir_harness as rh

sys.path.insert(0, rh.source_path("tools"))
import read_stack  # noqa: E402

LENGTH, WIDTH, DEPTH, TIDE, DX = 20000.0, 2000.0, 10.0, 1.0, 250.0
M2 = 2 * math.pi / (12.4206012 * 3600.0)  # the generator's M2 frequency
K = M2 / math.sqrt(9.81 * DEPTH)
DRAMP, DT = 0.2, 200.0
PERIOD = 2 * math.pi / M2
SPEED_LINEAR = TIDE * math.sqrt(9.81 / DEPTH) * math.tan(K * LENGTH)  # 0.29 m/s


def channel_files(rnday, nspool, params):
    """The channel run for `rnday` days, output every `nspool` steps, with
    further "param.in" values `params`."""
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", str(WIDTH),
                             "--nx", str(int(LENGTH / DX)), "--ny", str(int(WIDTH / DX)),
                             "--depth", str(DEPTH), "--open", "west", "--vgrid", "sigma",
                             "--nvrt", "4", "--tide", str(TIDE))
    steps = int(round(rnday * 86400 / DT))
    changes = {"rnday": repr(rnday), "dramp": repr(DRAMP), "dt": repr(DT),
               "nspool": str(nspool), "ihfskip": str(steps - steps % nspool),
               "hotout": "0", "iout_sta": "0"}
    changes.update(params)
    files["param.in"] = rh.set_params(files["param.in"], changes)
    return files


def node_positions(files):
    lines = files["hgrid.gr3"].splitlines()
    n = int(lines[1].split()[1])
    return {int(w[0]): (float(w[1]), float(w[2])) for w in (l.split() for l in lines[2:2 + n])}


def centre_line(xy):
    """(x, global node) along the centre line, from the mouth to the head."""
    return sorted((p[0], g) for g, p in xy.items() if abs(p[1] - WIDTH / 2) < 1e-6)


def check_linear_long_wave(tc, r, t_end, ratio_range, speed_limit, xy, centre):
    """The run `r` ended at `t_end`; over its last tidal period the range at
    each centre-line node lies within `ratio_range` of the linear range, and
    no depth-averaged speed reaches `speed_limit`."""
    tc.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])
    out = os.path.join(r.dir, "outputs")
    elev = read_stack.read_global(out, "elev.61")
    dahv = read_stack.read_global(out, "dahv.62")
    t_last = elev[-1][0]
    tc.assertAlmostEqual(t_last, t_end, delta=1)
    last = [rec for rec in elev if rec[0] > t_last - PERIOD - 1]
    low, high = ratio_range
    for x, g in centre:
        eta = [rec[2][g][0] for rec in last]
        want = 2 * TIDE * math.cos(K * (LENGTH - x)) / math.cos(K * LENGTH)
        ratio = (max(eta) - min(eta)) / want
        tc.assertTrue(low < ratio < high, (x, ratio))
    fastest = max((math.hypot(*vals), g) for rec in dahv for g, (_, vals) in rec[2].items())
    tc.assertLess(fastest[0], speed_limit, ("node", xy[fastest[1]]))
