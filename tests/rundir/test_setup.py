"""Set-up and end of a run on 1, 2, 3 and 4 processes: the log and diagnostic
files of the first phase, the result, mapping and maxima files, a clean end
without "outputs/", exit status 0.
"""
import re
import unittest

import rundir_harness as rh

TOTAL_HEADER = (" " * 18 + "Time (days), volume, mass, potential E, kinetic E, "
                "total E, friction loss (Joule), energy leak (Joule)")
EMPTY_FILES = ["fatal_errors.11", "total_TR.dat", "flux.dat"]
# The example asks for no Kriging: every process logs the empty Kriging set-up.
KRIGING_WARNINGS = (r"^ Max\. # of Kriging points = +3\n"
                    r" Max\. error in inverting Kriging maxtrice= +0\.\n$")
# Per-process files in outputs/: the first result stacks of the outputs that
# the example switches on, the mapping file, the end-of-run maxima, warnings.
PER_PROCESS_FILES = ["1_%04d_elev.61", "1_%04d_dahv.62", "1_%04d_hvel.64",
                     "local_to_global_%04d", "maxelev_%04d", "maxdahv_%04d",
                     "nonfatal_%04d"]


class SetupLogFiles(unittest.TestCase):
    def test_files_of_the_first_phase_on_1_2_4_processes(self):
        # A run shorter than one output interval (17 steps of 100 s against
        # nspool 36): the result stacks of set-up stay empty and no second
        # stack is opened.
        files = rh.example_files()
        files["param.in"] = rh.set_params(files["param.in"], {"rnday": "0.02"})
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.read("total.dat"), TOTAL_HEADER + "\n")
                self.assertRegex(r.first_line("mirror.out"),
                                 r"^Run begins at \d{8}, \d{6}\.\d{3}$")
                for f in EMPTY_FILES:
                    self.assertEqual(r.read(f), "", f)
                # The elevation solve of every step logs to the solver file.
                self.assertIn("\n\n********CG Solve at timestep        1\n",
                              r.read("CG_solver_info.dat"))
                self.assertEqual(r.listdir("outputs"), sorted(
                    ["global_to_local.prop"] +
                    [f % k for k in range(np) for f in PER_PROCESS_FILES] +
                    ["staout_%d" % j for j in range(1, 10)]))
                self.assertNotIn("ABORT", r.stdout)
                for k in range(np):
                    self.assertRegex(r.read("outputs/nonfatal_%04d" % k), KRIGING_WARNINGS)
                self.assertIn("\n done init (1)...\n", r.read("mirror.out"))
                self.check_grid_report(r, np)
                self.check_result_files(r, np)

    def check_result_files(self, r, np):
        """The first result stacks are empty before any step; the mapping
        files of the ranks hold every element once; the run log ends with
        the end-of-run line."""
        elems = []
        for k in range(np):
            for f in PER_PROCESS_FILES[:3]:
                self.assertEqual(r.read("outputs/" + f % k), "", f % k)
            lines = r.read("outputs/local_to_global_%04d" % k).splitlines()
            self.assertEqual(lines[0].split(), ["480", "287", "21", str(np), "1", "1"] +
                             ["0"] * 8)
            self.assertEqual(lines[1], " local to global mapping:")
            ne = int(lines[2])
            elems += [int(l.split()[1]) for l in lines[3:3 + ne]]
            head = lines.index(" Header:")
            self.assertEqual(lines[head + 1], "DataFormat v5.0".ljust(48))
            maxelev = r.read("outputs/maxelev_%04d" % k).splitlines()
            self.assertEqual(maxelev[0].split()[1], str(np))
            self.assertEqual(len(maxelev) - 1, int(maxelev[0].split()[0]))
        self.assertEqual(sorted(elems), list(range(1, 481)))
        log = r.read("mirror.out")
        self.assertIn("\nDone initializing variables\nDone initializing outputs\n", log)
        self.assertRegex(log, r"\n\nRun completed successfully at \d{8}, \d{6}\.\d{3}\n$")

    def check_grid_report(self, r, np):
        """The grid lines of the run log and the partition dump."""
        log = r.read("mirror.out")
        m = re.search(r"\nGlobal Grid Size \(ne,np,ns,nvrt\): +(\d+) +(\d+) +(\d+) +(\d+)\n",
                      log)
        self.assertTrue(m, log)
        ne, npg, ns, nvrt = map(int, m.groups())
        self.assertEqual((ne, npg, ns, nvrt), (480, 287, 766, 21))
        dump = r.read("outputs/global_to_local.prop").splitlines()
        self.assertEqual(len(dump), ne)
        owners = []
        for k, line in enumerate(dump, 1):
            self.assertRegex(line, r"^ {0,7}\d{1,8} {1,4}\d{1,4}$")
            ie, rank = map(int, line.split())
            self.assertEqual(ie, k)
            owners.append(rank)
        self.assertEqual(sorted(set(owners)), list(range(np)))
        # The size table: one row per rank, resident elements adding up.
        rows = re.findall(r"^ +(\d+) +(\d+) +(\d+) +(\d+) ", log.split(
            "Augmented Subdomain Sizes")[1], re.M)[:np]
        self.assertEqual([int(x[0]) for x in rows], list(range(np)))
        self.assertEqual(sum(int(x[2]) for x in rows), ne)
        for rank, row in enumerate(rows):
            self.assertEqual(int(row[2]), owners.count(rank))
        # Side lengths reduced over every process, the largest first: the
        # channel's cells are 100 m squares cut along a diagonal.
        m = re.search(r"\n Max\. & min\. sidelength= +(\S+) +(\S+)\n", log)
        self.assertTrue(m, log)
        self.assertAlmostEqual(float(m.group(1)), 100 * 2 ** 0.5, places=9)
        self.assertEqual(float(m.group(2)), 100.0)
        # Every station of the example lies in the channel.
        self.assertIn("\n done preparing station outputs\n", log)
        self.assertNotIn("Station pts outside domain", log)

    def test_an_earlier_run_is_overwritten(self):
        files = dict(rh.example_files())
        files.update({"total.dat": "old\nlines\n", "mirror.out": "stale log line\n",
                      "outputs/nonfatal_0000": "old warning\n"})
        with rh.RunDir(files) as rd:
            r = rd.run(1)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertEqual(r.read("total.dat"), TOTAL_HEADER + "\n")
            self.assertNotIn("stale log line", r.read("mirror.out"))
            self.assertRegex(r.read("outputs/nonfatal_0000"), KRIGING_WARNINGS)


class FourNodeElements(unittest.TestCase):
    """A grid with a four-node element is read, then refused by set-up."""

    QUAD_GRID = ("quad\n3 6\n"
                 "1 0 0 10\n2 100 0 10\n3 200 0 10\n4 200 100 10\n5 100 100 10\n6 0 100 10\n"
                 "1 4 1 2 5 6\n2 3 2 3 5\n3 3 3 4 5\n"
                 "1 = open\n2 = total open nodes\n2 = nodes\n1\n6\n"
                 "1 = land\n5 = total land nodes\n5 0\n2\n3\n4\n5\n6\n")

    def test_refused_with_the_message_for_the_options(self):
        cases = [({}, "INIT: quad grid does not work for certain options"),
                 ({"indvel": "1"}, "INIT:quad not working for certain modules"),
                 ({"indvel": "1", "inunfl": "1"},
                  "INIT: quad grid does not work for certain options")]
        # A hybrid vertical grid has no per-node part, so it fits any grid.
        vgrid = rh.grid_files("channel", "--nx", "2", "--ny", "1",
                              "--vgrid", "sz", "--nvrt", "11")["vgrid.in"]
        for changes, msg in cases:
            files = rh.example_files()
            files["vgrid.in"] = vgrid
            files["hgrid.gr3"] = self.QUAD_GRID
            files["param.in"] = rh.set_params(files["param.in"], changes)
            with self.subTest(changes=changes), rh.RunDir(files) as rd:
                r = rd.run(1)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("   0: ABORT: " + msg, r.stdout, r.stdout + r.stderr)
                self.assertIn("lhas_quad= T", r.read("mirror.out"))


class MissingOutputsDirectory(unittest.TestCase):
    def test_run_ends_with_a_message_naming_it(self):
        for np in (1, 2, 3, 4):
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
