"""The tidal channel with the Eulerian upwind momentum advection.

The example channel (closed at its head, a tide of amplitude A at its mouth)
runs on a coarse grid with `iupwind_mom` 1, without and with rotation.  The
linear long-wave solution gives the tidal range 2 A cos(k (L - x)) / cos(k L)
along the centre line and the largest depth-averaged speed
A sqrt(g / h) tan(k L) at the mouth (k = omega / sqrt(g h)); the advected run
must stay near it, the open-boundary corners included, on one and on several
processes.
"""
import math
import os
import sys
import unittest

import rundir_harness as rh

sys.path.insert(0, rh.source_path("tools"))
import read_stack  # noqa: E402

LENGTH, WIDTH, DEPTH, TIDE, DX = 20000.0, 2000.0, 10.0, 1.0, 250.0
M2 = 2 * math.pi / (12.4206012 * 3600.0)  # the generator's M2 frequency
K = M2 / math.sqrt(9.81 * DEPTH)
RNDAY, DRAMP, DT, NSPOOL = 1.25, 0.2, 200.0, 9


def channel_files(ncor):
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", str(WIDTH),
                             "--nx", str(int(LENGTH / DX)), "--ny", str(int(WIDTH / DX)),
                             "--depth", str(DEPTH), "--open", "west", "--vgrid", "sigma",
                             "--nvrt", "4", "--tide", str(TIDE))
    steps = int(round(RNDAY * 86400 / DT))
    files["param.in"] = rh.set_params(files["param.in"], {
        "rnday": repr(RNDAY), "dramp": repr(DRAMP), "dt": repr(DT), "iupwind_mom": "1",
        "ncor": str(ncor), "nspool": str(NSPOOL), "ihfskip": str(steps - steps % NSPOOL),
        "hotout": "0", "iout_sta": "0"})
    return files


def node_positions(files):
    lines = files["hgrid.gr3"].splitlines()
    n = int(lines[1].split()[1])
    return {int(w[0]): (float(w[1]), float(w[2])) for w in (l.split() for l in lines[2:2 + n])}


class UpwindMomentumChannel(unittest.TestCase):
    def test_range_and_speed_stay_near_the_linear_long_wave(self):
        speed_linear = TIDE * math.sqrt(9.81 / DEPTH) * math.tan(K * LENGTH)  # 0.29 m/s
        period = 2 * math.pi / M2
        # Rotation (latitude 46) against the uniform tide along the mouth
        # gives a boundary layer there, fastest at the open-boundary corner:
        # bounded, though well above the linear speed.
        cases = [(0, (1, 2, 3, 4), 1.25), (-1, (1, 3), 5.0)]
        for ncor, nprocs, speed_factor in cases:
            files = channel_files(ncor)
            xy = node_positions(files)
            centre = sorted((p[0], g) for g, p in xy.items() if abs(p[1] - WIDTH / 2) < 1e-6)
            for np_ in nprocs:
                with self.subTest(ncor=ncor, np=np_), rh.RunDir(files) as rd:
                    r = rd.run(np_)
                    self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])
                    out = os.path.join(r.dir, "outputs")
                    elev = read_stack.read_global(out, "elev.61")
                    dahv = read_stack.read_global(out, "dahv.62")
                    t_end = elev[-1][0]
                    self.assertAlmostEqual(t_end, RNDAY * 86400 - (RNDAY * 86400 / DT) % NSPOOL * DT,
                                           delta=1)
                    last = [rec for rec in elev if rec[0] > t_end - period - 1]
                    for x, g in centre:
                        eta = [rec[2][g][0] for rec in last]
                        want = 2 * TIDE * math.cos(K * (LENGTH - x)) / math.cos(K * LENGTH)
                        ratio = (max(eta) - min(eta)) / want
                        self.assertTrue(0.85 < ratio < 1.1, (x, ratio))
                    fastest = max((math.hypot(*vals), g) for rec in dahv
                                  for g, (_, vals) in rec[2].items())
                    self.assertLess(fastest[0], speed_factor * speed_linear,
                                    ("node", xy[fastest[1]]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
