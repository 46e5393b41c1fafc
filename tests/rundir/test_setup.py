"""Set-up of a run on 1, 2 and 4 processes: the log and diagnostic files of
the first phase, a clean end without "outputs/", exit status 0 after set-up.
"""
import re
import unittest

import rundir_harness as rh

TOTAL_HEADER = (" " * 17 + "Time (hours), volume, mass, potential E, kinetic E, "
                "total E, friction loss (Joule), energy leak (Joule)")
EMPTY_FILES = ["fatal_errors.11", "total_TR.dat", "flux.dat", "CG_solver_info.dat"]


class SetupLogFiles(unittest.TestCase):
    def test_files_of_the_first_phase_on_1_2_4_processes(self):
        for np in (1, 2, 4):
            with self.subTest(np=np), rh.RunDir(rh.example_files()) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.read("total.dat"), TOTAL_HEADER + "\n")
                self.assertRegex(r.first_line("mirror.out"),
                                 r"^Run begins at \d{8}, \d{6}\.\d{3}$")
                for f in EMPTY_FILES:
                    self.assertEqual(r.read(f), "", f)
                self.assertEqual(r.listdir("outputs"),
                                 ["nonfatal_%04d" % k for k in range(np)])
                self.assertNotIn("ABORT", r.stdout)

    def test_an_earlier_run_is_overwritten(self):
        files = dict(rh.example_files())
        files.update({"total.dat": "old\nlines\n", "mirror.out": "old\n",
                      "outputs/nonfatal_0000": "old warning\n"})
        with rh.RunDir(files) as rd:
            r = rd.run(1)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertEqual(r.read("total.dat"), TOTAL_HEADER + "\n")
            self.assertNotIn("old", r.read("mirror.out"))
            self.assertEqual(r.read("outputs/nonfatal_0000"), "")


class MissingOutputsDirectory(unittest.TestCase):
    def test_run_ends_with_a_message_naming_it(self):
        for np in (1, 2, 4):
            with self.subTest(np=np), rh.RunDir(rh.example_files(), outputs=False) as rd:
                r = rd.run(np, timeout=120)
                self.assertNotEqual(r.returncode, 0)
                lines = [l for l in r.stdout.splitlines() if ": ABORT: " in l]
                self.assertTrue(lines, r.stdout + r.stderr)
                for l in lines:
                    self.assertRegex(l, r"^ *\d+: ABORT: TALVEX_INIT: .*outputs/")
                self.assertFalse(r.exists("outputs"))
                # Rank 0 had the fatal-error file open; alone, it surely wrote
                # its line there before any other rank's abort ended it.
                self.assertTrue(r.exists("fatal_errors.11"))
                if np == 1:
                    self.assertIn("outputs/", r.read("fatal_errors.11"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
