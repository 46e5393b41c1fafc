"""Labels of the run's text outputs say what the files hold: the first
column of "total.dat" is in days, as its header says; the density stack
("conc.63") is announced as the density; the mapping files carry the
program's name and version; and the run log has its transport line at every
step, also when the run transports no tracer.  On 1 and 2 processes."""
import os
import unittest

import rundir_harness as rh

STEPS, DT = 6, 100.0


class OutputLabels(unittest.TestCase):
    def test_labels_match_the_contents(self):
        files = rh.example_files()
        files["param.in"] = rh.set_params(files["param.in"], {
            "consv_check": "1", "conc.63": "1", "nspool": "6", "ihfskip": "6"})
        # Two flux regions, west and east of x = 2000 m.
        rows = files["hgrid.gr3"].splitlines()
        ne, npt = (int(v) for v in rows[1].split()[:2])
        xs = {int(r.split()[0]): float(r.split()[1]) for r in rows[2:2 + npt]}
        flags = []
        for r in rows[2 + npt:2 + npt + ne]:
            f = r.split()
            nodes = [int(v) for v in f[2:2 + int(f[1])]]
            flags.append("%s %d" % (f[0], 1 if sum(xs[n] for n in nodes) / len(nodes) < 2000 else 2))
        files["fluxflag.prop"] = "\n".join(flags) + "\n"
        for np in (1, 2):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                total = r.read("total.dat").splitlines()
                self.assertIn("Time (days), volume", total[0])
                self.assertEqual(len(total), 1 + STEPS)
                for it, line in enumerate(total[1:], start=1):
                    self.assertAlmostEqual(float(line.split()[0]), it * DT / 86400, places=12)

                log = r.read("mirror.out").splitlines()
                # The example is barotropic: no tracer is transported.
                self.assertNotIn(" done tracer transport...", log)
                self.assertEqual(log.count(" done solving transport equation"), STEPS)
                self.assertIn("done outputting density in kg/m^3".ljust(48), log)

                for rank in range(np):
                    m = r.read(os.path.join("outputs", "local_to_global_%04d" % rank))
                    lines = m.splitlines()
                    at = lines.index(" Header:")
                    self.assertEqual(lines[at + 2],
                                     "Talvex 3-D hydrodynamic model, version 1.0".ljust(48))


if __name__ == "__main__":
    unittest.main(verbosity=2)
