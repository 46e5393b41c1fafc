"""The bundled tidal-channel example against the linear long-wave solution.

A channel of length L and depth h, closed at its head and driven by a tide
of amplitude A at its mouth, has the tidal range 2 A cos(k (L - x)) / cos(k L)
along it (k = omega / sqrt(g h)) and the largest depth-averaged speed
A sqrt(g / h) tan(k L) at the mouth.  The example's own parameters run on a
coarser grid (250 m cells, four levels, steps of 200 s and a shorter ramp) so
that the test stays small; the range along the centre line and the speed
everywhere, the open-boundary corners included, must follow the linear
solution, on one and on several processes.
"""
import unittest

import rundir_harness as rh
import tidal_cases as tc

RNDAY, NSPOOL = 0.75, 4


class TidalChannelExample(unittest.TestCase):
    def test_range_and_speed_follow_the_linear_long_wave(self):
        files = tc.channel_files(RNDAY, NSPOOL, {"dtb_min": "50.", "dtb_max": "200."})
        xy = tc.node_positions(files)
        centre = tc.centre_line(xy)
        self.assertEqual(len(centre), int(tc.LENGTH / tc.DX) + 1)
        for np_ in (1, 2, 3, 4):
            with self.subTest(np=np_), rh.RunDir(files) as rd:
                tc.check_linear_long_wave(self, rd.run(np_), RNDAY * 86400, (0.9, 1.05),
                                          1.25 * tc.SPEED_LINEAR, xy, centre)


if __name__ == "__main__":
    unittest.main(verbosity=2)
