"""Hydraulic structures in a run: the example channel with one structure
across it runs to the end on 1, 2, 3 and 4 processes; a malformed
"hydraulics.in" or structure series, and a block without an upstream face,
end the run with a message that names the fault."""
import unittest

import rundir_harness as rh


def node_numbers(hgrid):
    """Global node number of every (x, y) of a "hgrid.gr3" text."""
    lines = hgrid.splitlines()
    ne, np_ = (int(v) for v in lines[1].split()[:2])
    nodes = {}
    for line in lines[2:2 + np_]:
        k, x, y = line.split()[:3]
        nodes[(round(float(x)), round(float(y)))] = int(k)
    return nodes


def structure_files(series="0. 1 5.\n300. 1 8.\n", pairs=None, keyword="transfer"):
    """The example with a transfer across the cells between x = 2000 and
    2100 m, its levels taken at x = 1000 and 3000 m, opened and reset by
    the series "gate.th"."""
    files = rh.example_files()
    nd = node_numbers(files["hgrid.gr3"])
    if pairs is None:
        pairs = [(nd[(2000, y)], nd[(2100, y)]) for y in range(0, 700, 100)]
    text = "1 ! structures\n0.5 ! block_nudge\n1 gate\n"
    text += "%d %d %d\n" % (len(pairs), nd[(1000, 300)], nd[(3000, 300)])
    text += "".join("%d %d\n" % p for p in pairs)
    text += keyword + "\n1\n5.\n1 ! series\n"
    files["hydraulics.in"] = text
    files["gate.th"] = series
    files["param.in"] = rh.set_params(files["param.in"], {"ihydraulics": "1"})
    return files, nd


class Structures(unittest.TestCase):
    def test_one_structure_runs_on_any_process_count(self):
        files, _ = structure_files()
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Run completed successfully", r.read("mirror.out"))

    def test_faults_end_the_run_naming_them(self):
        files, nd = structure_files()
        bad_keyword, _ = structure_files(keyword="sluice")
        bad_series, _ = structure_files(series="0. 1 5.\n300. 1 8.\nlater 1 9.\n")
        # One upstream node: the upstream face has no side to pass water.
        one_up, _ = structure_files(
            pairs=[(nd[(2000, 0)], nd[(2100, 0)]), (nd[(2000, 0)], nd[(2100, 100)])])
        cases = [
            ("keyword", bad_keyword, ["Structure type code not recognized", "gate",
                                      "hydraulics.in", "line 12"]),
            ("series", bad_series, ["gate.th", "line 3"]),
            ("face", one_up, ["MAIN: Block areas<=0:"]),
        ]
        for what, f, parts in cases:
            for np in (1, 2):
                with self.subTest(what=what, np=np), rh.RunDir(f) as rd:
                    r = rd.run(np)
                    self.assertNotEqual(r.returncode, 0)
                    for p in parts:
                        self.assertIn(p, r.stdout, r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
