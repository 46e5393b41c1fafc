"""The sediment model's pre-processing mode: on one process it filters the
bathymetry, writes the filtered grid and the self-test report and ends the
run with status 0; on several processes it is refused."""
import unittest

import rundir_harness as rh


def preprocessing(filt):
    files = rh.example_files()
    files["dod2i.in"] = rh.set_params(files["dod2i.in"],
                                      {"IPRE_FLAG": "1", "IPRE_FILT": str(filt)})
    return files


class PreProcessing(unittest.TestCase):
    def test_filters_writes_the_grid_and_stops_on_one_process(self):
        for filt in (0, 3):
            with self.subTest(filt=filt), rh.RunDir(preprocessing(filt)) as rd:
                r = rd.run(1)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                grid = r.read("hgrid_filt%d.gr3" % filt).splitlines()
                ne, np_ = (int(w) for w in grid[1].split()[:2])
                self.assertEqual(len(grid), 2 + np_ + ne)
                log = r.read("mirror.out")
                self.assertIn("done filtering bathymetry in dod2i", log)
                self.assertIn("done checking values in dod2i", log)
                self.assertNotIn("TIME STEP=", log)  # no step runs
                self.assertIn("Filtered bathymetry written in:", r.read("dod2i.out"))
                depths = [float(l.split()[3]) for l in grid[2:2 + np_]]
                # The example's channel is 10 m deep everywhere: no filter
                # changes a flat bed.
                self.assertTrue(all(abs(d - 10.0) < 1e-9 for d in depths), depths[:5])

    def test_refused_on_several_processes(self):
        with rh.RunDir(preprocessing(0)) as rd:
            r = rd.run(2)
            self.assertNotEqual(r.returncode, 0)
            self.assertRegex(r.stdout, r" +\d+: ABORT: IPRE only works on 1 proc")


if __name__ == "__main__":
    unittest.main(verbosity=2)
