"""A standing wave in a narrow closed basin with backtracking advection.

A frictionless basin 25 m long and one 1 m cell wide, 1 m deep, two layers,
no Shapiro filter and velocities at the element vertices (`indvel` 0),
starts from the first basin mode eta = A cos(pi x / L).  The flow of that
mode is along the basin only: the cross-basin velocity must stay a small
fraction of the along-basin speed A sqrt(g / h) for 20 periods (a grid-scale
cross-basin mode, alternating cell to cell and layer to layer, must not
grow), and the wave must keep its amplitude but for the damping of the
implicit step (about 7 % a period here), on one and on several processes.
"""
import math
import os
import sys
import unittest

import rundir_harness as rh

sys.path.insert(0, rh.source_path("tools"))
import read_stack  # noqa: E402

LENGTH, DEPTH, AMPLITUDE, DT = 25.0, 1.0, 0.01, 0.25
PERIOD = 2 * LENGTH / math.sqrt(9.81 * DEPTH)  # 15.97 s
PERIODS = 20
NO_OPEN_BOUNDARY = ("closed basin\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n"
                    "0 ! no open boundaries\n")


def basin_files():
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", "1", "--nx", "25",
                             "--ny", "1", "--depth", str(DEPTH), "--open", "none", "--vgrid",
                             "sigma", "--nvrt", "3")
    lines = files["drag.gr3"].splitlines()
    n = int(lines[1].split()[1])
    files["drag.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0."])
                                               for l in lines[2:2 + n]]) + "\n"
    files["bctides.in"] = NO_OPEN_BOUNDARY
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    nodes = [l.split() for l in lines[2:2 + np_]]
    files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
        "%s %s %s %.10e\n" % (w[0], w[1], w[2], AMPLITUDE * math.cos(math.pi * float(w[1]) / LENGTH))
        for w in nodes)
    steps = int(PERIODS * PERIOD / DT)
    nspool = 8
    files["param.in"] = rh.set_params(files["param.in"], {
        "rnday": repr(steps * DT / 86400), "dt": str(DT), "nspool": str(nspool),
        "ihfskip": str(steps - steps % nspool), "hotout": "0", "nramp": "0", "dtb_min": "0.05",
        "dtb_max": "0.25", "ishapiro": "0", "indvel": "0", "ic_elev": "1", "iout_sta": "0"})
    return files


class NarrowBasinStandingWave(unittest.TestCase):
    def test_no_cross_basin_mode_grows(self):
        files = basin_files()
        speed = AMPLITUDE * math.sqrt(9.81 / DEPTH)  # 0.031 m/s
        for np_ in (1, 2, 3, 4):
            with self.subTest(np=np_), rh.RunDir(files) as rd:
                r = rd.run(np_)
                self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])
                out = os.path.join(r.dir, "outputs")
                hvel = read_stack.read_global(out, "hvel.64")
                self.assertGreater(hvel[-1][0], (PERIODS - 0.5) * PERIOD)
                for t, _, by_node in hvel:
                    # (u, v) by level at each node; v is across the basin.
                    cross = max(abs(v) for _, vals in by_node.values() for v in vals[1::2])
                    self.assertLess(cross, 0.02 * speed, (t / PERIOD, cross))
                elev = read_stack.read_global(out, "elev.61")
                last = max(abs(vals[0]) for t, _, by_node in elev if t > elev[-1][0] - PERIOD
                           for _, vals in by_node.values())
                self.assertGreater(last, 0.15 * AMPLITUDE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
