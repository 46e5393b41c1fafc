"""Boundary conditions at set-up on 1, 2, 3 and 4 processes: the example's M2
tide, an elevation history that starts the run, and the start check that
refuses one on every process.
"""
import unittest

import rundir_harness as rh


def with_elevation_history(history):
    """The example inputs with the open boundary driven by "elev.th"."""
    files = rh.example_files()
    lines = files["bctides.in"].splitlines()
    # No forcing frequency; the boundary line takes elevation type 1 and
    # carries no harmonic block.
    head = [lines[0], lines[1], "0 ! nbfr", "1 ! nope",
            lines[6].split("!")[0].replace(" 3 0 0 0", " 1 0 0 0", 1)]
    files["bctides.in"] = "\n".join(head) + "\n"
    files["elev.th"] = history
    return files


class BoundaryConditions(unittest.TestCase):
    def test_the_example_tide_and_an_elevation_history_start_the_run(self):
        cases = [("tide", rh.example_files()),
                 # The step reads the history on: its records span the run (2 days).
                 ("history", with_elevation_history("0. 0.5\n86400. 0.6\n172800. 0.7\n"))]
        for name, files in cases:
            for np in (1, 2, 3, 4):
                with self.subTest(case=name, np=np), rh.RunDir(files) as rd:
                    r = rd.run(np)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    self.assertNotIn("ABORT", r.stdout)

    def test_a_history_with_an_interval_below_the_step_is_refused(self):
        files = with_elevation_history("0. 0.5\n50. 0.6\n")  # dt is 100 s
        for np in (1, 2):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np, timeout=120)
                self.assertNotEqual(r.returncode, 0)
                # Every rank reads the history, so whichever aborts first speaks.
                self.assertRegex(r.stdout, r" +\d+: ABORT: TALVEX_INIT: elev\.th start time wrong",
                                 r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
