"""A hydrostatic standing wave in a closed basin one cell across, without the
Shapiro filter: every node lies on a wall, so the nodal velocities the
momentum backtracking interpolates at its feet are all wall values.  A long
shallow-water wave keeps the period of omega = k sqrt(g h) and the
amplitude the theta scheme leaves for 20 periods, on one process and on
several, and no cross-flow zigzag grows."""
import math
import unittest

import rundir_harness as rh

LENGTH, WIDTH, DEPTH, AMPLITUDE = 25.0, 1.0, 0.5, 0.001
K = math.pi / LENGTH           # half a wavelength along the basin: k h = 0.063
OMEGA = K * math.sqrt(9.81 * DEPTH)
PERIOD = 2 * math.pi / OMEGA
THETA = 0.6
PERIODS = 20


def strip(steps_per_period):
    """The basin of 1 m cells with two S-layers, frictionless, at rest under
    a cos(k x), with the elevation every step near the west wall."""
    dt = PERIOD / steps_per_period
    steps = steps_per_period * PERIODS
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", str(WIDTH),
                             "--nx", "25", "--ny", "1", "--depth", str(DEPTH),
                             "--open", "none", "--vgrid", "sz", "--nvrt", "3")
    lines = files["drag.gr3"].splitlines()
    np_ = int(lines[1].split()[1])
    files["drag.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0."])
                                               for l in lines[2:2 + np_]]) + "\n"
    files["bctides.in"] = "closed basin\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n0 ! no open boundaries\n"
    files["station.in"] = "1 0 0 0 0 0 0 0 0 ! elevation only\n1\n1 0.1 0.5 0.\n"
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    nodes = [l.split() for l in lines[2:2 + np_]]
    files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
        "%s %s %s %.10e\n" % (n[0], n[1], n[2], AMPLITUDE * math.cos(K * float(n[1])))
        for n in nodes)
    files["param.in"] = rh.set_params(files["param.in"], {
        "rnday": repr(steps * dt / 86400.0), "dt": repr(dt), "nspool": str(steps),
        "ihfskip": str(steps), "nspool_sta": "1", "hotout": "0", "nramp": "0",
        "dtb_min": repr(dt), "dtb_max": repr(dt), "nonhydro": "0", "ishapiro": "0",
        "indvel": "0", "inter_mom": "0", "thetai": str(THETA), "ic_elev": "1",
        "dfv0": "0.", "ncor": "0", "coriolis": "0."})
    return files


def theta_damping(steps, dt):
    """|(1 + i(1-theta) w dt) / (1 - i theta w dt)|^steps."""
    w = OMEGA * dt
    return ((1 + ((1 - THETA) * w) ** 2) / (1 + (THETA * w) ** 2)) ** (steps / 2)


class OneCellBasin(unittest.TestCase):
    def check_wave(self, series, spp):
        dt = PERIOD / spp
        self.assertEqual(len(series), spp * PERIODS)
        cross, (t0, e0) = [], (0.0, AMPLITUDE)
        for t, e in series:
            if e0 > 0 >= e:
                cross.append(t0 + (t - t0) * e0 / (e0 - e))
            t0, e0 = t, e
        self.assertEqual(len(cross), PERIODS, cross)
        for a, b in zip(cross, cross[1:]):
            self.assertLess(abs((b - a) - PERIOD), 0.005 * PERIOD, (spp, cross))
        for p in range(PERIODS):
            crest = max(abs(e) for t, e in series
                        if p * PERIOD - dt / 2 <= t < (p + 1) * PERIOD - dt / 2)
            want = AMPLITUDE * theta_damping(p * spp, dt)
            self.assertLess(crest, 1.02 * want, (spp, p, crest, want))
            self.assertGreater(crest, 0.95 * want, (spp, p, crest, want))

    def test_standing_wave_holds_for_twenty_periods(self):
        for spp, nprocs in ((80, (1,)), (160, (1, 2, 3, 4))):
            files, first = strip(spp), None
            for n in nprocs:
                with self.subTest(steps_per_period=spp, np=n), rh.RunDir(files) as rd:
                    r = rd.run(n)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    series = [tuple(float(v) for v in l.split()[:2])
                              for l in r.read("outputs/staout_1").splitlines()]
                    self.check_wave(series, spp)
                    if first is None:
                        first = series
                    for (t1, a), (t2, b) in zip(first, series):
                        self.assertEqual(t1, t2)
                        self.assertAlmostEqual(a, b, delta=1e-9, msg=(n, t1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
