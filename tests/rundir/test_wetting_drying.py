"""Wetting and drying against Thacker's planar oscillation in a paraboloid
bowl, and by moving the front (inunfl = 1) on 1, 2, 3 and 4 processes.

Bowl (wetdry_cases.py): one period on a 400 m grid with either method, on
1, 2, 3 and 4 processes.  The closed form keeps the volume and holds no
water on dry land; the surface stays a plane and the shoreline follows a
circle that swings 2 eta.  The case once took the example's bed drag,
which halved the oscillation in three periods; dry land used to drain into
the bowl through the elements of the front, leaving dry nodes up to 0.67 m
below their bed; moving the front (inunfl = 1) changed the volume by 0.3 %
a period (raised front nodes created water, nodes going dry lost theirs);
with the node criterion a receding front left films deeper than h0 on dry
nodes, so the east shoreline stayed where it started.  The run must keep
the volume to round-off with either method, keep dry nodes near their bed
(the elevation solve still lets a draining node overshoot its bed by a few
cm), the wet elevations near the plane, the shoreline within 1.5 grid
spacings of the circle, and the east shoreline must swing over at least
half of its range.  (bench/thacker_bowl.py runs the finer grids.)

The errors must shrink with the grid: on a 200 m grid (2 processes) the
centre and surface errors well under those of 400 m.  The continuity flux
once took the depth of the start of the step, which raised the bowl's centre
a little more every period whatever the grid: the centre error at 200 m was
0.8 of that at 400 m and grew to 0.6 of the centre elevation in 3 periods.

Sloping channel: a channel whose bed rises above the water towards its closed east end takes
the full tide at its west end from the start, so the front floods and dries
the slope for 48 steps; with the channel cut into 2, 3 or 4 subdomains along
x the front crosses subdomain interfaces.  The spill into dry elements that
face inflow raises frontier nodes; where a process owned such a node without
holding the wet element across the front, it once skipped the spill that its
neighbour made and then overwrote the neighbour's raised elevation.  The
whole-grid state at the end (combined from the 8-byte hot-start files) must
be the one-process state: wet/dry flags of every node, side and element
exactly, and every value to well within what a lost spill changes (the
elevation solve sums in another order on another process count, which moves
the last bits; a lost spill moved elevations by more than 0.6 m).
"""
import math
import unittest

import combine_hotstart as ch
import rundir_harness as rh
import wetdry_cases as wd

STEPS = 48
PROCESSES = (1, 2, 3, 4)
# Tolerance of the values against one process (m, m/s and tracer units).
ATOL = 1e-4


def sloping_channel():
    args = list(rh.SMALL_CHANNEL)
    args[args.index("--depth") + 1] = "2.0 - 0.001*x"
    files = rh.example_files(*args)
    files["param.in"] = rh.set_params(files["param.in"], {
        "nramp": "0", "inunfl": "1", "rnday": repr(STEPS * 100.0 / 86400.0),
        "nspool": str(STEPS), "ihfskip": str(STEPS), "hotout": "1",
        "hotout_write": str(STEPS)})
    return files


_states = {}


def state(nproc):
    if nproc not in _states:
        with rh.RunDir(sloping_channel()) as rd:
            r = rd.run(nproc)
            if r.returncode != 0:
                raise AssertionError("run on %d processes failed:\n%s%s"
                                     % (nproc, r.stdout[-3000:], r.stderr[-2000:]))
            _states[nproc] = ch.combine(r.path("outputs"), STEPS)
    return _states[nproc]


BOWL_DX, BOWL_STEPS = 400.0, 100
# The half-step lag of the depth in the continuity flux raises the centre
# of the bowl by this part of the centre elevation's amplitude every
# period: with X = eta cos(w t) and U = X', the closed form's flux H U taken
# with H half a step old adds dt D U^2 / a^2 to the rate of the surface at
# the centre, which over a period is dt D eta^2 w^2 T / (2 a^2), i.e.
# pi w dt of the amplitude D eta^2 / a^2 (0.197 at 100 steps a period).
LAG_RISE = math.pi * wd.OMEGA * wd.PERIOD / 100

_bowls = {}


def bowl(dx, inunfl, nproc):
    """Metrics of a one-period bowl run (wetdry_cases.metrics), run once."""
    key = (dx, inunfl, nproc)
    if key not in _bowls:
        files = wd.bowl_files(dx, inunfl, BOWL_STEPS, output_every=5)
        with rh.RunDir(files) as rd:
            r = rd.run(nproc)
            if r.returncode != 0:
                raise AssertionError(r.stdout[-3000:] + r.stderr[-2000:])
            _bowls[key] = wd.metrics(files, r, dx, BOWL_STEPS, 0.01)
    return _bowls[key]


class ThackerBowl(unittest.TestCase):
    # Bounds against the closed form (wetdry_cases.metrics): the lowest
    # depth at a dry node (m), the relative volume change, the RMS surface
    # error relative to the surface amplitude, the largest centre error
    # relative to the largest centre elevation, the shoreline error in grid
    # spacings, and the least swing of the east shoreline over 2 eta.
    LIMITS = {"neg": -0.08, "volume": 1e-10, "surface": 0.06, "centre": 0.55, "shore": 1.5,
              "amp": 0.5}

    def test_planar_oscillation(self):
        for inunfl in (0, 1):
            first = None
            for nproc in (1, 2, 3, 4):
                with self.subTest(inunfl=inunfl, np=nproc):
                    m = bowl(BOWL_DX, inunfl, nproc)
                    lim = self.LIMITS
                    self.assertGreater(m["neg"], lim["neg"], m)
                    self.assertLess(abs(m["volume"]), lim["volume"], m)
                    for key in ("surface", "centre", "shore"):
                        self.assertLess(m[key], lim[key], (key, m))
                    self.assertGreater(m["amp"], lim["amp"], m)
                    # The partition changes only the order of the solver's sums.
                    first = first or m
                    for key in ("neg", "surface", "centre", "shore", "amp"):
                        self.assertAlmostEqual(m[key], first[key], delta=1e-6, msg=(key, m, first))

    def test_errors_shrink_with_the_grid(self):
        """Halving the spacing (400 m to 200 m) must cut the centre and
        surface errors to well under their 400 m values, and the centre error
        at 200 m must stay below the rise that a half-step lag of the depth
        would give in one period (LAG_RISE): such a lag does not shrink with
        the grid, and once kept the centre error at 0.8 of its 400 m value."""
        for inunfl in (0, 1):
            with self.subTest(inunfl=inunfl):
                coarse, fine = bowl(BOWL_DX, inunfl, 1), bowl(BOWL_DX / 2, inunfl, 2)
                self.assertLess(abs(fine["volume"]), 1e-10, fine)
                self.assertLess(fine["centre"], 0.6 * coarse["centre"], (fine, coarse))
                self.assertLess(fine["surface"], 0.6 * coarse["surface"], (fine, coarse))
                self.assertLess(fine["centre"], LAG_RISE, fine)
                self.assertLess(fine["shore"], 1.5, fine)


class FrontAcrossSubdomains(unittest.TestCase):
    def test_the_front_moves_and_floods_land(self):
        """The case does what it is meant to: after 48 steps some land (bed
        above the datum, x > 2 km) is wet and some is dry."""
        s = state(1)
        lines = rh.grid_files(*rh.SMALL_CHANNEL)["hgrid.gr3"].splitlines()
        np_ = int(lines[1].split()[1])
        x = {int(l.split()[0]): float(l.split()[1]) for l in lines[2:2 + np_]}
        land = [g for g in s.nodes if x[g] > 2000.0]
        self.assertTrue(any(s.nodes[g][1] == 0 for g in land))
        self.assertTrue(any(s.nodes[g][1] == 1 for g in land))

    def test_every_process_count_computes_the_one_process_state(self):
        one = state(1)
        for nproc in PROCESSES[1:]:
            with self.subTest(np=nproc):
                s = state(nproc)
                self.assertEqual(s.mismatches, [])
                self.assertEqual((s.time, s.step), (one.time, one.step))
                for sec in ("nodes", "sides", "elements"):
                    a, b = getattr(one, sec), getattr(s, sec)
                    self.assertEqual(sorted(a), sorted(b), sec)
                    flag = 1 if sec == "nodes" else 0  # (eta, dry, ...) or (dry, ...)
                    flags = [g for g in a if a[g][flag] != b[g][flag]]
                    self.assertEqual(flags[:5], [], "%d %s flags differ" % (len(flags), sec))
                    worst = max(abs(u - v) for g in a
                                for u, v in zip(ch._flat(a[g]), ch._flat(b[g])))
                    self.assertLess(worst, ATOL, sec)


if __name__ == "__main__":
    unittest.main()
