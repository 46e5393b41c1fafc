"""Restarts of runs whose sediment model carries state from one step to the
next: the sediment drag that drives the flow's drag (IDRAG -2 and -3), the
roughness of the bedform predictor (IROUGH 2) and a bed of three classes in
three layers.  A run equals a run continued (ihot = 2) from its own hot start
of the middle step, to the bit, on 1 to 4 processes: the final state with
the sediment state and every byte of the last result stack.

Also: the combining tool joins the sediment block of the per-process files
(checked against the log-law drag of the stored flow and against the bed
mixture), a "hotstart.in" without the sediment records starts the sediment
state afresh and says so, and one for another bed is refused."""
import math
import struct
import subprocess
import sys
import unittest

import combine_hotstart as ch
import rundir_harness as rh
import test_restart as tr
import test_sediment_run as sr

THREE_CLASSES = {"NBCLASS": "3", "NBLAYER": "3", "D50_1": "0.0002", "D50_2": "0.0003",
                 "D50_3": "0.0005", "F_1": "0.2", "F_2": "0.3", "F_3": "0.5"}

# (bed-update method, "dod2i.in" keys, steps).  The alluvial drag departs
# from its start value 0.0025 only above a Shields number of 0.06, which the
# finer grain reaches.  The bedform roughness keeps values where the flow is
# quiet, which it is at the turn of the standing wave, after step 30.
CASES = {
    "node method, log-law drag": (1, {"IDRAG": "-2"}, 12),
    "element method, alluvial drag": (2, {"IDRAG": "-3", "D50_1": "0.0001"}, 12),
    "three classes, bedforms": (1, dict(THREE_CLASSES, IDRAG="-2", IROUGH="2"), 60),
}


def set_dod2i(text, changes):
    """A "dod2i.in" with keys replaced, and those it lacks added."""
    have = {l.split("=", 1)[0].strip() for l in text.splitlines() if "=" in l}
    return rh.set_params(text, changes) + "".join(
        "%s = %s\n" % (k, v) for k, v in changes.items() if k not in have)


def case_files(case, ihot=0, dod2i=None):
    """The closed basin of test_sediment_run with the case's sediment model;
    results, stacks and hot starts every half run."""
    imeth, changes, steps = CASES[case]
    files = sr.basin(5, imeth)
    files["dod2i.in"] = set_dod2i(files["dod2i.in"], dict(changes, **(dod2i or {})))
    half = str(steps // 2)
    files["param.in"] = rh.set_params(files["param.in"], {
        "rnday": repr(steps * sr.DT / 86400.0), "ihot": str(ihot), "nspool": half,
        "ihfskip": half, "hotout": "1", "hotout_write": half, "nspool_sta": half})
    return files


_runs = rh.KeptRuns()


def run_kept(key, files):
    return _runs.get(key, lambda: files)


def straight(case, nproc):
    return run_kept((case, nproc), case_files(case))


def tearDownModule():
    _runs.close()


def log_law_drag(d50, htot):
    """The sediment model's log-law drag over z0 = d50/12."""
    return (0.4 / (math.log(d50 / 12 / htot) + 1)) ** 2


def basin_elements(hgrid):
    lines = hgrid.splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    return [[int(v) for v in l.split()[2:5]] for l in lines[2 + np_:2 + np_ + ne]]


class SedimentRestart(unittest.TestCase):
    def test_continued_run_equals_the_straight_run(self):
        for case, (_, _, steps) in CASES.items():
            for nproc in (1, 2, 3, 4):
                with self.subTest(case=case, np=nproc):
                    a = straight(case, nproc)
                    files = tr.add_hot_start(case_files(case, ihot=2), a, steps // 2)
                    b = rh.run(nproc, files)
                    self.assertEqual(b.returncode, 0, b.stdout[-3000:] + b.stderr[-2000:])
                    self.assertNotIn("holds no sediment state", b.read("mirror.out"))
                    sa, sb = tr.state_of(a, steps), tr.state_of(b, steps)
                    self.assertEqual(sa.mismatches + sb.mismatches, [])
                    self.assertIsNotNone(sa.sediment)
                    tr.Restart.assert_same_state(self, sa, sb, exact=True)
                    tr.Restart.assert_same_stack_bytes(self, a, b, 2)
                    # The bed and the sediment drag moved over the second half.
                    s6 = tr.state_of(a, steps // 2)
                    self.assertNotEqual(s6.depths, sa.depths)
                    self.assertNotEqual(s6.sediment[2], sa.sediment[2])

    stack_files = tr.Restart.stack_files

    def test_tool_joins_the_sediment_state(self):
        """The drag of the combined step-6 state of a fixed bed on 3
        processes is the log law at every element's mean total depth,
        averaged over the elements around each node; the roughness lengths
        of IROUGH 1 stay 0.  The written "hotstart.in" holds the sediment
        records behind the depths."""
        case = "node method, log-law drag"
        r = run_kept(("fixed bed", 3), case_files(case, dod2i={"IMORPHO": "0"}))
        c = tr.state_of(r, 6)
        self.assertEqual(c.mismatches, [])
        shape, elems, nodes = c.sediment
        self.assertEqual(shape, (1, 1, 3, 1))
        self.assertEqual(set(elems.values()), {(0.0, 0.0, 0.0)})
        ball = {g: [] for g in c.nodes}
        for el in basin_elements(r.read("hgrid.gr3")):
            htot = sum(c.nodes[n][0] + c.depths[n] for n in el) / 3
            for n in el:
                ball[n].append(log_law_drag(0.0003, htot))
        for g, (cd,) in nodes.items():
            want = sum(ball[g]) / len(ball[g])
            self.assertLess(abs(cd - want), 1e-12 * want, (g, cd, want))

        with rh.RunDir() as rd:
            path = rd.dir + "/hotstart.in"
            tool = rh.source_path("tools", "combine_hotstart.py")
            p = subprocess.run([sys.executable, tool, r.path("outputs"), "6", "--out", path],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("sediment state", p.stdout)
            with open(path, "rb") as f:
                data = f.read()
        nv, nt, ne, ns, np_ = c.nvrt, c.ntracers, c.ne_global, c.ns_global, c.np_global
        base = (8 + 16) + ne * (8 + 8 + 8 * nv * (1 + nt)) + ns * (8 + 8 + 32 * nv) \
            + np_ * (8 + 16 + 8 * nv * (2 * nt + 7)) + np_ * (8 + 12)
        self.assertEqual(len(data), base + (8 + 16) + ne * (8 + 4 + 24) + np_ * (8 + 4 + 8))
        self.assertEqual(struct.unpack_from("<i4ii", data, base), (16, 1, 1, 3, 1, 16))
        first_node = base + 24 + ne * 36
        self.assertEqual(struct.unpack_from("<iidi", data, first_node), (12, 1, nodes[1][0], 12))

    def test_tool_joins_the_layered_bed(self):
        """The bed of three classes after 30 steps on 2 processes: the
        fractions of every layer sum to 1, the mean diameters are the
        fraction-weighted geometric means of the classes, and layer 2 stays
        within its limits."""
        c = tr.state_of(straight("three classes, bedforms", 2), 30)
        shape, elems, nodes = c.sediment
        self.assertEqual(shape, (3, 3, 3, 1 + 1 + 6 + 9))
        d50 = (0.0002, 0.0003, 0.0005)
        moved = 0
        for g, v in nodes.items():
            h2, d50moy, d90moy, f = v[1], v[2:5], v[5:8], v[8:17]
            self.assertTrue(0.1 <= h2 <= 1.0, (g, h2))
            for l in range(3):
                fl = f[3 * l:3 * l + 3]
                self.assertAlmostEqual(sum(fl), 1.0, delta=1e-12)
                mean = math.prod(d ** x for d, x in zip(d50, fl))
                self.assertLess(abs(d50moy[l] - mean), 1e-12 * mean, (g, l))
                self.assertLess(abs(d90moy[l] - 2.5 * mean), 2.5e-12 * mean, (g, l))
            moved += f[:3] != (0.2, 0.3, 0.5)
        self.assertGreater(moved, 0)
        # The bedform roughness is set on the elements the flow moves over.
        self.assertTrue(any(v[0] > 0 for v in elems.values()))

    def test_hot_start_without_or_with_another_sediment_state(self):
        case = "node method, log-law drag"
        a = straight(case, 2)
        for no_sediment in (False, True):
            files = tr.add_hot_start(case_files(case, ihot=2), a, 6)
            if no_sediment:
                path = a.path("hotstart_without_sediment.in")
                tr.state_of(a, 6).write(path, with_sediment=False)
                with open(path, "rb") as f:
                    files["hotstart.in"] = f.read()
            with self.subTest(no_sediment=no_sediment), rh.RunDir(files) as rd:
                r = rd.run(2)
                self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-2000:])
                # Without the sediment records the drag of step 7 is that of
                # set-up, 0.0025, and the run log says why.
                said = "hotstart.in holds no sediment state: the sediment model starts " \
                       "from its set-up values"
                self.assertEqual(said in r.read("mirror.out"), no_sediment)
                same = tr.state_of(r, 12).nodes == tr.state_of(a, 12).nodes
                self.assertEqual(same, not no_sediment)

        # Records of a bed of three classes for a run of one class.
        three = tr.state_of(straight("three classes, bedforms", 2), 30)
        with rh.RunDir(case_files(case, ihot=1)) as rd:
            three.write(rd.dir + "/hotstart.in")
            r = rd.run(2)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("INIT: hotstart.in record %d: the stored sediment state has classes, "
                          "layers, reals per element and per node =  3 3 3 17, the sediment "
                          "set-up of dod2i.in has  1 1 3 1"
                          % (1 + three.ne_global + three.ns_global + 2 * three.np_global + 1),
                          r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
