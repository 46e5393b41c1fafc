"""Cold start on 1, 2, 3 and 4 processes: the example's barotropic start, a
start from an initial elevation, a baroclinic start from temperature and
salinity files, and initial-condition inputs that are refused by name.
"""
import re
import unittest

import rundir_harness as rh

# The lines set-up writes to the run log from the initial state to the
# start of the time loop, in this order.
START_LINES = [" done init. tracers..", " done initializing cold start",
               " done computing initial vgrid...", " done computing initial nodal vel...",
               " done computing initial density..."]
LOOP_LINE = re.compile(r"^ time stepping begins\.\.\. +1 +\d+$", re.M)


def cold_start_files(params=None, fields=()):
    """The example inputs with some keys of "param.in" changed and extra
    node files, constant over the grid, from the generator: fields holds
    (name, value) pairs."""
    files = rh.example_files()
    extra = [a for name, value in fields for a in ("--field", "%s=%s" % (name, value))]
    if extra:
        generated = rh.grid_files(*rh.SMALL_CHANNEL, *extra)
        files.update({name: generated[name] for name, _ in fields})
    if params:
        files["param.in"] = rh.set_params(files["param.in"], params)
    return files


class ColdStart(unittest.TestCase):
    def assert_started(self, r):
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        log = r.read("mirror.out")
        pos = [log.find(line + "\n") for line in START_LINES]
        self.assertNotIn(-1, pos, log)
        self.assertEqual(pos, sorted(pos))
        m = LOOP_LINE.search(log)
        self.assertIsNotNone(m, log)
        self.assertGreater(m.start(), pos[-1])

    def test_cold_starts_on_1_2_4_processes(self):
        cases = [
            ("example", rh.example_files()),
            ("initial elevation", cold_start_files({"ic_elev": 1}, [("elev.ic", "0.25")])),
            ("temperature and salinity files",
             cold_start_files({"ibcc": 0}, [("temp.ic", "12.5"), ("salt.ic", "30")])),
        ]
        for name, files in cases:
            for np in (1, 2, 3, 4):
                with self.subTest(case=name, np=np), rh.RunDir(files) as rd:
                    r = rd.run(np)
                    self.assert_started(r)
                    self.assertNotIn("ABORT", r.stdout)


class RefusedInputs(unittest.TestCase):
    def test_missing_or_malformed_inputs_are_named(self):
        bad_temp = cold_start_files({"ibcc": 0}, [("temp.ic", "12.5"), ("salt.ic", "30")])
        lines = bad_temp["temp.ic"].splitlines()
        lines[5] = lines[5].rsplit(" ", 1)[0] + " 45.0"  # node 4
        bad_temp["temp.ic"] = "\n".join(lines) + "\n"
        short_elev = cold_start_files({"ic_elev": 1}, [("elev.ic", "0.25")])
        short_elev["elev.ic"] = "\n".join(short_elev["elev.ic"].splitlines()[:20]) + "\n"
        one_point = cold_start_files({"ibcc_mean": 1})
        one_point["ts.ic"] = "1\n1 -20. 10. 30.\n"
        cases = [
            ("elev.ic missing", cold_start_files({"ic_elev": 1}), r"ABORT: .*\"elev\.ic\""),
            ("elev.ic ends early", short_elev, r"ABORT: .*\"elev\.ic\", line 20"),
            ("temperature out of range", bad_temp, r"ABORT: +Initial invalid T at +4 +45\."),
            ("profile of one point", one_point, r"ABORT: +Change nz_r: +1"),
        ]
        for name, files, pattern in cases:
            for np in (1, 2):
                with self.subTest(case=name, np=np), rh.RunDir(files) as rd:
                    r = rd.run(np, timeout=120)
                    self.assertNotEqual(r.returncode, 0)
                    # Every rank reads the inputs, so whichever aborts first speaks.
                    self.assertRegex(r.stdout, pattern, r.stdout + r.stderr)
                    self.assertNotIn("time stepping begins", r.read("mirror.out"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
