"""The sediment model's smoothing of the transport velocities (UFILTER) and
of the transport rate (QFILTER) read the ghost copies of the values they
smooth: with both on, the closed basin of the moving bed gives the same
bed, transport rate, sediment drag, elevations and station values on 1 to
4 processes, to the last bit written, by both bed-update methods."""
import glob
import os
import unittest

import read_stack
import rundir_harness as rh
import test_sediment_run as basin_case

STACKS = ("DOD2I_depth.61", "DOD2I_qtot.62", "DOD2I_cdsed.61", "elev.61")


def outputs(r):
    """The global stacks and the station files of a finished run."""
    got = {name: read_stack.read_global(r.path("outputs"), name) for name in STACKS}
    for f in sorted(glob.glob(os.path.join(r.path("outputs"), "staout_*"))):
        with open(f) as h:
            got[os.path.basename(f)] = h.read()
    return got


class SmoothedTransport(unittest.TestCase):
    def test_same_results_on_any_number_of_processes(self):
        for imeth in (1, 2):
            files = basin_case.basin(11, imeth)
            files["dod2i.in"] = rh.set_params(files["dod2i.in"],
                                              {"QFILTER": "1", "UFILTER": "2"})
            # Stations every 3 steps, between the stacks' every 5.
            files["param.in"] = rh.set_params(files["param.in"],
                                              {"elev.61": "1", "nspool_sta": "3"})
            first = None
            for np in (1, 2, 3, 4):
                with self.subTest(imeth=imeth, np=np), rh.RunDir(files) as rd:
                    r = rd.run(np)
                    self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
                    got = outputs(r)
                    self.assertTrue(any(k.startswith("staout_") for k in got))
                    # The bed moved: the smoothing had a rate to smooth.
                    last = got["DOD2I_depth.61"][-1][2]
                    self.assertGreater(max(abs(v[1][0]) for v in last.values()), 0)
                    if first is None:
                        first = got
                        continue
                    for name in got:
                        self.assertTrue(got[name] == first[name], (imeth, np, name))


if __name__ == "__main__":
    unittest.main(verbosity=2)
