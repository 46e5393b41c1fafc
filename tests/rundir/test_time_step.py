"""The time loop: every step of the run leaves its progress line in the run
log and on standard output, on any process count."""
import unittest

import rundir_harness as rh


class ProgressLines(unittest.TestCase):
    def test_one_line_per_step_with_the_model_time(self):
        files = rh.example_files()
        log_lines = ["TIME STEP= %12d;  TIME= %20.6f" % (it, it * 100.0) for it in range(1, 7)]
        for np in (1, 2):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                log = [l for l in r.read("mirror.out").splitlines() if l.startswith("TIME STEP=")]
                self.assertEqual(log, log_lines)
                out = [l for l in r.stdout.splitlines() if l.startswith("TIME STEP=")]
                self.assertEqual(out, [l.replace(";  TIME= ", ";  TIME(sec)= ") for l in log_lines])


if __name__ == "__main__":
    unittest.main(verbosity=2)
