"""Restarts of runs with a hydraulic structure (the closed channel of
test_structure_flows, one structure following its series across the restart
time): 12 steps equal 6 steps, a hot start from their combined hot-start
files and 6 more, to the bit on the same process count and to round-off on
another."""
import unittest

import rundir_harness as rh
import test_restart as tr
import test_structure_flows as sf


class StructureRestart(unittest.TestCase):
    """12 steps against 6 steps, a hot start from their combined hot-start
    files and 6 more."""

    # The orifice's series changes it between the restart (600 s) and the
    # next records: closed from 450 s, open and wider from 750 s.
    SERIES = "0. 1 2 1. 1. -3. 4. 1.5\n450. 0 2 1. 1. -3. 4. 1.5\n750. 1 1 1. 1. -3. 9. 1.5\n"

    def run_ok(self, nproc, files):
        r = rh.run(nproc, files)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-2000:])
        return r

    def straight_and_continued(self, keyword, th, nproc_first, nproc_second):
        straight = self.run_ok(nproc_second, sf.channel_files(keyword, 12, 0, 6, th)[0])
        first = self.run_ok(nproc_first, sf.channel_files(keyword, 6, 0, 6, th)[0])
        files = tr.add_hot_start(sf.channel_files(keyword, 12, 2, 6, th)[0], first, 6)
        cont = self.run_ok(nproc_second, files)
        a, b = tr.state_of(straight, 12), tr.state_of(cont, 12)
        self.assertEqual(a.mismatches + b.mismatches, [])
        # The structure moved water over the second half.
        self.assertNotEqual(tr.state_of(first, 6).nodes[1][0], a.nodes[1][0])
        return a, b

    def test_continued_run_equals_the_straight_run(self):
        cases = [("orifice", self.SERIES, nproc) for nproc in (1, 2, 3, 4)]
        cases += [("weir_culvert", None, nproc) for nproc in (1, 3)]
        for keyword, th, nproc in cases:
            with self.subTest(keyword=keyword, np=nproc):
                a, b = self.straight_and_continued(keyword, th, nproc, nproc)
                tr.Restart.assert_same_state(self, a, b, exact=True)

    def test_restart_on_another_process_count(self):
        for first, second in ((2, 3), (4, 1)):
            with self.subTest(first=first, second=second):
                a, b = self.straight_and_continued("orifice", self.SERIES, first, second)
                tr.Restart.assert_same_state(self, a, b, exact=False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
