"""The non-hydrostatic step over many periods and short time steps: a
standing wave in a closed basin one cell wide, without the Shapiro filter,
keeps the amplitude the theta scheme leaves for 20 periods at 40, 80 and 160
steps a period, with the period of omega^2 = g k tanh(k h).  Every node of
the basin lies on a wall, so the momentum backtracking takes every foot
velocity from wall nodes, whose velocities keep only their part along the
wall; a cross-flow zigzag would otherwise grow a little every step, more
per period the shorter the step.

Known fault, not covered here: the pressure correction is not a projection
for grid-scale modes (its matrix is the compact Galerkin Laplacian, while
the correction applies the prism divergence of the side gradient).  Without
momentum advection (nadv 0) a basin three cells across still grows a
grid-scale mode at 160 steps a period, from about the eighth period (the
crest ten times the theta-damped amplitude in the ninth); with advection
this case holds."""
import unittest

import rundir_harness as rh
import test_nonhydro as nh

PERIODS = 20
PERIOD, AMPLITUDE = nh.PERIOD, nh.AMPLITUDE


class LongStandingWave(unittest.TestCase):
    def test_amplitude_and_period_hold_for_twenty_periods(self):
        for spp in (40, 80, 160):
            dt = PERIOD / spp
            files = nh.basin(width=1.0, steps_per_period=spp, periods=PERIODS)
            with self.subTest(steps_per_period=spp), rh.RunDir(files) as rd:
                r = rd.run(1)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                series = nh.west_series(r)
                self.assertEqual(len(series), spp * PERIODS)
                # Down-crossings, one a period, spaced by the period (the
                # five layers lengthen it by a little over 1 %).
                cross = nh.down_crossings(series)
                self.assertEqual(len(cross), PERIODS, cross)
                for a, b in zip(cross, cross[1:]):
                    self.assertLess(abs((b - a) - PERIOD), 0.02 * PERIOD, (spp, cross))
                for p in range(PERIODS):
                    crest = max(abs(e) for t, e in series
                                if p * PERIOD - dt / 2 <= t < (p + 1) * PERIOD - dt / 2)
                    want = AMPLITUDE * nh.theta_damping(p * spp, dt)
                    self.assertLess(crest, 1.03 * want, (spp, p, crest, want))
                    # The grid damps the wave a little more than the theta
                    # scheme alone.
                    self.assertGreater(crest, 0.8 * want, (spp, p, crest, want))


if __name__ == "__main__":
    unittest.main(verbosity=2)
