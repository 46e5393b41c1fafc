"""Restarts of runs driven by a wind field at every node (nws = 4) and of runs
with a moving sediment bed: 12 steps equal 6 steps, a hot start (ihot = 2)
from their combined hot-start files and 6 more steps, to the bit on the same
process count (1, 2, 3 and 4): every value of the final state and every byte of
the last result stack, the sediment outputs included.  The sediment model
of these runs carries nothing from step to step, so their hot starts hold
no sediment state; runs that carry one restart in test_sediment_restart."""
import os
import unittest

import read_stack
import rundir_harness as rh
import test_restart as tr
import test_sediment_run as sr


def wind_field_case(steps):
    """The example with a wind and air pressure at every node from
    "wind.th", records every 400 s (not a divisor of the restart time 600 s),
    varying in space and time."""
    files = rh.example_files()
    nodes = []
    lines = files["hgrid.gr3"].splitlines()
    np_ = int(lines[1].split()[1])
    for line in lines[2:2 + np_]:
        k, x, y = line.split()[:3]
        nodes.append((float(x), float(y)))
    records = []
    for i in range(6):
        u = [wind_u(x, i) for x, y in nodes]
        v = [wind_v(y, i) for x, y in nodes]
        p = [101325.0 + 0.2 * x - 30.0 * i for x, y in nodes]
        records.append(" ".join("%r" % w for w in [400.0 * i] + u + v + p))
    files["wind.th"] = "\n".join(records) + "\n"
    return files, {"nws": "4", "wtiminc": "400.", "nrampwind": "0", "wind.62": "1",
                   "DT": tr.DT, "steps": steps}


def wind_u(x, i):
    """East wind (m/s) of record i (time 400 i s) at x."""
    return 4.0 + 0.001 * x + (i % 3)


def wind_v(y, i):
    return -2.0 + 0.004 * y - 0.5 * i


def sediment_case(imeth):
    """The closed basin of a standing wave over a bump whose bed the
    sediment model moves (by the node or the element method); the sediment
    model's log-law drag drives its transport while the flow keeps its own
    drag law (IDRAG 2)."""
    def make(steps):
        files = sr.basin(5, imeth)
        files["dod2i.in"] = rh.set_params(files["dod2i.in"], {"IDRAG": "2"})
        return files, {"DT": sr.DT, "steps": steps}
    return make


CASES = {"wind field": wind_field_case, "bed node method": sediment_case(1),
         "bed element method": sediment_case(2)}


def case_files(case, steps, ihot):
    files, params = CASES[case](steps)
    dt = params.pop("DT")
    params.pop("steps")
    files["param.in"] = rh.set_params(files["param.in"], dict(
        tr.OUTPUT_EVERY, **params, hotout="1", rnday=repr(steps * dt / 86400.0), ihot=str(ihot)))
    return files


class RestartWithForcing(unittest.TestCase):
    def run_ok(self, nproc, files):
        r = rh.run(nproc, files)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-2000:])
        return r

    def test_continued_run_equals_the_straight_run(self):
        for case in CASES:
            for nproc in (1, 2, 3, 4):
                with self.subTest(case=case, np=nproc):
                    straight = self.run_ok(nproc, case_files(case, tr.STEPS, 0))
                    first = self.run_ok(nproc, case_files(case, tr.HALF, 0))
                    files = tr.add_hot_start(case_files(case, tr.STEPS, 2), first, tr.HALF)
                    cont = self.run_ok(nproc, files)
                    a, b = tr.state_of(straight, tr.STEPS), tr.state_of(cont, tr.STEPS)
                    self.assertEqual(a.mismatches + b.mismatches, [])
                    tr.Restart.assert_same_state(self, a, b, exact=True)
                    tr.Restart.assert_same_stack_bytes(self, straight, cont, tr.LAST_STACK)
                    # The state moved over the second half.
                    a6 = tr.state_of(first, tr.HALF)
                    self.assertNotEqual(a6.nodes[1][0], a.nodes[1][0])
                    if case != "wind field":
                        self.assertNotEqual(a6.depths, a.depths)
                        self.assertIsNone(a6.sediment)
                        self.assertNotIn("holds no sediment state", cont.read("mirror.out"))
                    else:
                        self.check_wind(cont)

    def check_wind(self, r):
        """The continued run's wind at step 12 (1200 s) is record 3 of
        "wind.th" at every node: the wind file was positioned at the
        restart time."""
        recs = read_stack.read_global(r.path("outputs"), "wind.62", tr.LAST_STACK)
        self.assertEqual([s for _, s, _ in recs], [tr.STEPS])
        lines = r.read("hgrid.gr3").splitlines()
        xy = {int(l.split()[0]): (float(l.split()[1]), float(l.split()[2]))
              for l in lines[2:2 + int(lines[1].split()[1])]}
        for g, (eta, (u, v)) in recs[0][2].items():
            x, y = xy[g]
            self.assertAlmostEqual(u, wind_u(x, 3), delta=1e-5, msg=g)
            self.assertAlmostEqual(v, wind_v(y, 3), delta=1e-5, msg=g)

    stack_files = tr.Restart.stack_files


if __name__ == "__main__":
    unittest.main(verbosity=2)
