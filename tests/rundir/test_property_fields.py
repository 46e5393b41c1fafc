"""Property-field phases of set-up in a whole run: the pre-processing exit
and a missing property file that the options ask for."""
import unittest

import rundir_harness as rh


class PropertyFieldPhases(unittest.TestCase):
    def test_pre_processing_run_ends_cleanly_before_the_property_files(self):
        files = dict(rh.example_files())
        files["param.in"] = rh.set_params(files["param.in"], {"ipre": "1"})
        del files["drag.gr3"]  # never reached
        with rh.RunDir(files) as rd:
            r = rd.run(1)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("Pre-processing completed successfully!", r.stdout)
            self.assertNotIn("ABORT", r.stdout)

    def test_missing_drag_file_ends_the_run_naming_it(self):
        files = dict(rh.example_files())
        del files["drag.gr3"]
        for np in (1, 2):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("drag.gr3", r.stdout + r.stderr)

    def test_variable_coriolis_writes_the_sides_of_rank_0(self):
        files = dict(rh.example_files())
        files["param.in"] = rh.set_params(files["param.in"], {"ncor": "1"})
        for np in (1, 2):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                lines = r.read("coriolis.out").splitlines()
                self.assertEqual([int(l.split()[0]) for l in lines], list(range(1, len(lines) + 1)))
                f = [float(l.split()[3]) for l in lines]
                # 46 degrees north, a channel 600 m wide: f close to 1.05e-4.
                self.assertTrue(all(abs(v - 1.0491e-4) < 1e-7 for v in f), f[:3])
                if np == 1:
                    self.assertEqual(len(lines), 766)
                else:
                    self.assertLess(len(lines), 766)


if __name__ == "__main__":
    unittest.main()
