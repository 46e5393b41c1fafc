"""A free-surface solve that stops at its iteration limit (mxitn) is not
silent: the first one is reported in the run log ("mirror.out") and in the
warning file of rank 0 ("outputs/nonfatal_0000"), and the end of the run gives their count.  A run
whose solves converge reports neither."""
import re
import unittest

import rundir_harness as rh

STEPS = 6  # one free-surface solve per step


def files(mxitn):
    f = rh.example_files()
    f["param.in"] = rh.set_params(f["param.in"], {
        "mxitn": str(mxitn), "rnday": repr(STEPS * 100.0 / 86400.0), "nramp": "0"})
    return f


class SolverWarning(unittest.TestCase):
    def test_unconverged_solves_are_reported(self):
        # One iteration cannot bring the residual of a tidal step to 1e-12
        # of its start: every one of the six solves stops at the limit.
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files(1)) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                log = r.read("mirror.out")
                cg = r.read("CG_solver_info.dat")
                self.assertEqual(cg.count("JCG did not converge in"), STEPS)
                first = re.findall(r"WARNING: JCG did not converge in\s+1\s+iterations at step\s+(\d+)", log)
                self.assertEqual(first, ["1"])
                count = re.findall(r"WARNING:\s+(\d+)\s+solves of JCG did not converge", log)
                self.assertEqual(count, [str(STEPS)])
                # The count comes before the closing line.
                self.assertLess(log.index("solves of JCG"), log.index("Run completed successfully"))
                warn = r.read("outputs/nonfatal_0000")
                self.assertIn("WARNING: JCG did not converge in", warn)
                self.assertRegex(warn, r"WARNING:\s+%d\s+solves of JCG" % STEPS)

    def test_converged_solves_report_nothing(self):
        with rh.RunDir(files(1000)) as rd:
            r = rd.run(2)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertEqual(r.read("CG_solver_info.dat").count("JCG converged in"), STEPS)
            self.assertNotIn("did not converge", r.read("mirror.out"))


if __name__ == "__main__":
    unittest.main()
