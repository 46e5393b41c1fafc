"""Shoreline of the bowl checks where the model's own surface meets the bed
(wetdry_cases.axis_shoreline).

The model's surface and bed are linear in each element, so its shoreline
lies inside the first dry segment of the axis: where the surface of the
last wet segment, extended outward, meets the bed of the next one.  The
older measure counts whole nodes (the outermost node deeper than h0), so a
shoreline placed exactly by the surface still counts up to a spacing of
error; on a 50 m grid that alone exceeds the 30 m (5 % of the excursion)
that the convergence target allows.

Cases worked by hand on a four-node axis at x = 0, 10, 20, 30 m, and the
closed-form surface of the bowl sampled at the nodes of a 50 m grid, whose
sub-grid shoreline must lie on the closed-form circle to within the error of
the linear bed (a paraboloid of curvature 2 D / a^2 over a 50 m segment
gives about 0.1 m).

Bowl runs of one period (400 m on 1 process, 200 m on 2): with either
wet/dry method the sub-grid shoreline lies within a spacing of the circle
and comes closer to it, in metres, on the finer grid.
"""
import math
import unittest

import rundir_harness as rh
import wetdry_cases as wd

H0 = 0.01
XS = [0.0, 10.0, 20.0, 30.0]


class HandWorked(unittest.TestCase):
    # (name, eta, dp, side, expected x)
    CASES = [
        # Still water at 0 on a bed rising from -1 m at x = 20 to +1 m at
        # x = 30: the level meets the bed half-way, x = 25.
        ("flat east", [0.0, 0.0, 0.0, 1.0], [3.0, 2.0, 1.0, -1.0], 1, 25.0),
        # The same bed mirrored, west end.
        ("flat west", [1.0, 0.0, 0.0, 0.0], [-1.0, 1.0, 2.0, 3.0], -1, 5.0),
        # Surface rising 0.01 per m: 0.2 + 0.01 (x - 20) = -1 + 0.2 (x - 20)
        # at x = 20 + 1.2 / 0.19.
        ("sloping surface", [0.0, 0.1, 0.2, 1.0], [3.0, 2.1, 1.0, -1.0], 1,
         20.0 + 1.2 / 0.19),
        # A lone wet node has no segment for a slope: its level is flat.
        # Depth 0.5 at x = 20, bed rising 2 m to x = 30: x = 22.5.
        ("lone wet node", [-2.0, -1.0, -0.5, 1.0], [2.0, 1.0, 1.0, -1.0], 1, 22.5),
        # Water 3 m deep at x = 20 over a bed that rises 2 m, the node at
        # x = 30 still dry (at its bed): the surface stays above the bed
        # over the whole segment, so the next node.
        ("deeper than the rise", [0.0, 0.0, 0.0, -1.0], [5.0, 4.0, 3.0, 1.0], 1, 30.0),
        # The wet stretch reaches the end of the axis: that node.
        ("wet to the end", [0.0, 0.0, 0.0, 0.0], [3.0, 2.0, 1.0, 0.5], 1, 30.0),
        # A film of 5 mm (under h0) is dry and its own elevation plays no
        # part: the last wet node is at x = 10, its level 0 meets the bed
        # rising from -1 to +0.5 at x = 20 at 10 + 10 * 1 / 1.5.
        ("film is dry", [0.0, 0.0, 0.505, 1.0], [2.0, 1.0, -0.5, -1.0], 1,
         10.0 + 10.0 / 1.5),
    ]

    def test_cases(self):
        for name, eta, dp, side, want in self.CASES:
            with self.subTest(name):
                self.assertAlmostEqual(wd.axis_shoreline(XS, eta, dp, H0, side), want, places=9)

    def test_no_water(self):
        self.assertIsNone(wd.axis_shoreline(XS, [-3.0, -2.0, -1.0, 1.0],
                                            [3.0, 2.0, 1.0, -1.0], H0, 1))


class ClosedFormSurface(unittest.TestCase):
    def test_lies_on_the_circle(self):
        """The closed-form surface at the nodes of a 50 m axis (dry nodes at
        their bed) over a period: the sub-grid shoreline is on the circle to
        0.5 m, while counting whole nodes is off by up to a spacing."""
        dx = 50.0
        n = int(math.ceil((wd.A + wd.ETA + 2 * dx) / dx))
        xs = [i * dx for i in range(-n, n + 1)]
        dp = [wd.depth(x, 0.0) for x in xs]
        worst_line = worst_node = 0.0
        for j in range(40):
            t = wd.PERIOD * j / 40
            eta = [max(wd.surface(x, t), -d) for x, d in zip(xs, dp)]
            west, east = wd.shoreline(t)
            for side, want in ((-1, west), (1, east)):
                worst_line = max(worst_line, abs(wd.axis_shoreline(xs, eta, dp, H0, side) - want))
                wet = [x for x, e, d in zip(xs, eta, dp) if e + d > H0]
                worst_node = max(worst_node, abs((wet[0] if side < 0 else wet[-1]) - want))
        self.assertLess(worst_line, 0.5)
        self.assertGreater(worst_node, 0.5 * dx)


STEPS = 100
_runs = {}


def bowl(dx, inunfl, nproc):
    key = (dx, inunfl, nproc)
    if key not in _runs:
        files = wd.bowl_files(dx, inunfl, STEPS, output_every=5)
        with rh.RunDir(files) as rd:
            r = rd.run(nproc)
            if r.returncode != 0:
                raise AssertionError(r.stdout[-3000:] + r.stderr[-2000:])
            _runs[key] = wd.metrics(files, r, dx, STEPS, H0)
    return _runs[key]


class BowlShoreline(unittest.TestCase):
    def test_closer_on_the_finer_grid(self):
        for inunfl in (0, 1):
            with self.subTest(inunfl=inunfl):
                coarse, fine = bowl(400.0, inunfl, 1), bowl(200.0, inunfl, 2)
                self.assertLess(coarse["shoreline"], 400.0, coarse)
                self.assertLess(fine["shoreline"], 200.0, fine)
                self.assertLess(fine["shoreline"], coarse["shoreline"], (fine, coarse))


if __name__ == "__main__":
    unittest.main()
