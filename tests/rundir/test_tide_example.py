"""The bundled tidal-channel example against the linear long-wave solution.

A channel of length L and depth h, closed at its head and driven by a tide
of amplitude A at its mouth, has the tidal range 2 A cos(k (L - x)) / cos(k L)
along it (k = omega / sqrt(g h)) and the largest depth-averaged speed
A sqrt(g / h) tan(k L) at the mouth.  The example's own parameters run on a
coarser grid (250 m cells, four levels, steps of 200 s and a shorter ramp) so
that the test stays small; the range along the centre line and the speed
everywhere, the open-boundary corners included, must follow the linear
solution, on one and on several processes.

The same channel turns at 46 degrees north with the same uniform tide at
the mouth.  The Rossby radius sqrt(g h) / f (94 km) far exceeds the width,
so the range stays the linear one; the flow through the mouth leans on
a cross-channel slope of a few millimetres that the uniform tide holds at
zero there, which leaves a boundary layer near the mouth's corners, but
no current there may run at twice the tidal speed.
"""
import unittest

import rundir_harness as rh
import tidal_cases as tc

RNDAY, NSPOOL = 0.75, 4
LATITUDE = 46.0
# name, further "param.in" values, the speed no node may reach
CASES = [
    ("no rotation", {"ncor": "0", "coriolis": "0."}, 1.25 * tc.SPEED_LINEAR),
    ("rotation", {"ncor": "-1", "latitude": repr(LATITUDE)}, 0.6),
]


class TidalChannelExample(unittest.TestCase):
    def test_range_and_speed_follow_the_linear_long_wave(self):
        for name, params, speed_limit in CASES:
            files = tc.channel_files(RNDAY, NSPOOL, dict({"dtb_min": "50.", "dtb_max": "200."},
                                                         **params))
            xy = tc.node_positions(files)
            centre = tc.centre_line(xy)
            self.assertEqual(len(centre), int(tc.LENGTH / tc.DX) + 1)
            for np_ in (1, 2, 3, 4):
                with self.subTest(case=name, np=np_), rh.RunDir(files) as rd:
                    tc.check_linear_long_wave(self, rd.run(np_), RNDAY * 86400, (0.9, 1.05),
                                              speed_limit, xy, centre)


if __name__ == "__main__":
    unittest.main(verbosity=2)
