"""A hydrostatic standing wave in a closed basin one cell across, without the
Shapiro filter: every node lies on a wall, so the nodal velocities the
momentum backtracking interpolates at its feet are all wall values.  A long
shallow-water wave keeps the period of omega = k sqrt(g h) and the
amplitude the theta scheme leaves for 20 periods, on one process and on
several, and no cross-flow zigzag grows."""
import math
import unittest

import rundir_harness as rh
import test_nonhydro as nh

LENGTH, WIDTH, DEPTH, AMPLITUDE = 25.0, 1.0, 0.5, 0.001
K = math.pi / LENGTH           # half a wavelength along the basin: k h = 0.063
OMEGA = K * math.sqrt(9.81 * DEPTH)
PERIOD = 2 * math.pi / OMEGA
THETA = 0.6
PERIODS = 20


def strip(steps_per_period):
    """The basin of 1 m cells with two S-layers (test_nonhydro.closed_basin),
    hydrostatic, with the vertex method of the nodal velocities."""
    dt = PERIOD / steps_per_period
    return nh.closed_basin(LENGTH, WIDTH, DEPTH, AMPLITUDE, K, 3, steps_per_period * PERIODS, dt,
                           {"nonhydro": "0", "indvel": "0", "inter_mom": "0",
                            "thetai": str(THETA)})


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
