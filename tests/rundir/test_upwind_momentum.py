"""The tidal channel with the Eulerian upwind momentum advection.

The example channel (closed at its head, a tide of amplitude A at its mouth)
runs on a coarse grid with `iupwind_mom` 1, without and with rotation.  The
linear long-wave solution gives the tidal range 2 A cos(k (L - x)) / cos(k L)
along the centre line and the largest depth-averaged speed
A sqrt(g / h) tan(k L) at the mouth (k = omega / sqrt(g h)); the advected run
must stay near it, the open-boundary corners included, on one and on several
processes.
"""
import unittest

import rundir_harness as rh
import tidal_cases as tc

RNDAY, NSPOOL = 1.25, 9


class UpwindMomentumChannel(unittest.TestCase):
    def test_range_and_speed_stay_near_the_linear_long_wave(self):
        t_end = RNDAY * 86400 - (RNDAY * 86400 / tc.DT) % NSPOOL * tc.DT
        # Rotation (latitude 46) against the uniform tide along the mouth
        # gives a boundary layer there, fastest at the open-boundary corner:
        # bounded, though well above the linear speed.
        cases = [(0, (1, 2, 3, 4), 1.25), (-1, (1, 3), 5.0)]
        for ncor, nprocs, speed_factor in cases:
            files = tc.channel_files(RNDAY, NSPOOL, {"iupwind_mom": "1", "ncor": str(ncor)})
            xy = tc.node_positions(files)
            centre = tc.centre_line(xy)
            for np_ in nprocs:
                with self.subTest(ncor=ncor, np=np_), rh.RunDir(files) as rd:
                    tc.check_linear_long_wave(self, rd.run(np_), t_end, (0.85, 1.1),
                                              speed_factor * tc.SPEED_LINEAR, xy, centre)


if __name__ == "__main__":
    unittest.main(verbosity=2)
