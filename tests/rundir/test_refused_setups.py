"""Set-ups refused before the first step, on 1 and 2 processes, with a
message naming the file and the key or record: header counts of "hgrid.gr3"
and "vgrid.in" that the files cannot hold, hot starts whose clock or stack
cannot be continued, station flags other than 0 and 1, and the
non-hydrostatic option on a per-node sigma grid.  Also: a value that is not
a finite number in a history record that the time step reads ends the run
at that step, naming the file, the record and the line.

The fixture is the small channel of test_bad_inputs.py.
"""
import unittest

import rundir_harness as rh
from test_bad_inputs import (BCTIDES_ELEV_TH, ELEV_TH, FIRST_STEP, base_files, changed,
                             check_refused, continued, not_finite, with_line)


def count_cases():
    """Header counts that the files cannot hold."""
    b = base_files()
    return [
        ("hgrid element count", with_line(b, "hgrid.gr3", 2, "2147483647 10"),
         ["AQUIRE_HGRID: element and node counts too large", "hgrid.gr3"]),
        ("hgrid node count", with_line(b, "hgrid.gr3", 2, "8 2147483647"),
         ["AQUIRE_HGRID: element and node counts too large", "hgrid.gr3"]),
        ("vgrid level count", with_line(b, "vgrid.in", 2, "2147483647"),
         ["AQUIRE_VGIRD: nvrt larger than", "vgrid.in"]),
        ("vgrid hybrid level count", dict(b, **{"vgrid.in": rh.grid_files(
            "channel", "--nx", "4", "--ny", "1", "--vgrid", "sz", "--nvrt", "11")["vgrid.in"]
            .replace("11 ", "2147483647 ", 1)}),
         ["AQUIRE_VGIRD: nvrt larger than", "vgrid.in"]),
    ]


class RefusedCounts(unittest.TestCase):
    def test_counts_the_files_cannot_hold(self):
        check_refused(self, count_cases())


class RefusedRunsOfIssue(unittest.TestCase):
    """Hot starts that cannot continue their stacks or clock, station flags
    other than 0 and 1, and the non-hydrostatic option on a per-node sigma
    grid: refused at set-up."""

    def test_refused(self):
        b = base_files()
        cases = []
        for what, time, step, msg in [
                # dt changed between the runs: step 6 of 100 s is 600 s.
                ("clock", 650.0, 6, "the stored time is not the stored step times dt"),
                ("stack", 300.0, 3, "the stored step is not a multiple of ihfskip"),
        ]:
            cases.append(("hot start " + what, continued(time=time, step=step),
                          ["hotstart.in record 1", msg]))
        cases.append(("station flag", changed(b, "station.in", "1 0 0 0 0 0 1 1 0", "1 0 2 0 0 0 1 1 0"),
                      ["station output flags must be 0 or 1 in station.in", "line 1", "variable 3"]))
        nh = base_files(nonhydro="1")
        cases.append(("nonhydro on sigma grid", nh,
                      ["nonhydro=1 in param.in needs the S-Z vertical grid", "vgrid.in"]))
        check_refused(self, cases)

    def test_continued_run_on_the_stack_boundary_still_runs(self):
        # The same hot start on the clock and on a stack boundary goes on.
        h = continued(steps=7)
        for np in (1, 2):
            with self.subTest(np=np):
                r = rh.run(np, h)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("TIME STEP=            7;", r.stdout)


class NotFiniteDuringTheRun(unittest.TestCase):
    def test_history_record_read_by_the_step(self):
        # Records 1 and 2 are read at set-up, record 3 by the second step.
        files = base_files(steps=3)
        files["bctides.in"] = BCTIDES_ELEV_TH
        files["elev.th"] = ELEV_TH.replace("0.3", "nan")
        for np in (1, 2):
            with self.subTest(np=np):
                r = rh.run(np, files)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(not_finite("elev.th", "record 3, line 3"), r.stdout,
                              r.stdout + r.stderr)
                self.assertIn(FIRST_STEP, r.stdout)
                self.assertNotIn("TIME STEP=            2;", r.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
