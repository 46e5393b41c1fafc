"""Point sources that share an element add their water: two sources of 10
and 20 m3/s in one element give the elevations of one source of 30 m3/s
there, not those of the 20 m3/s of the last one alone, on 1 to 4 processes
(the small channel of test_bad_inputs.py, six steps, sources not ramped)."""
import unittest

import read_stack
import rundir_harness as rh
from test_bad_inputs import base_files

STEPS = 6


def source_run(sources, volumes):
    """The channel with point sources in the elements `sources` of constant
    volumes (m3/s), each of 10 deg C fresh water, no sinks."""
    files = base_files(steps=STEPS, if_source="1", nramp_ss="0", nspool=str(STEPS), ihfskip=str(STEPS))
    n = len(sources)
    files["source_sink.in"] = "%d\n%s\n\n0\n" % (n, "\n".join(str(e) for e in sources))
    times = [100.0 * k for k in range(STEPS + 2)]
    files["vsource.th"] = "".join("%g %s\n" % (t, " ".join(str(v) for v in volumes))
                                  for t in times)
    files["msource.th"] = "".join("%g %s\n" % (t, " ".join(["10."] * n + ["0."] * n))
                                  for t in times)
    return files


class SourcesOfOneElement(unittest.TestCase):
    def test_two_sources_give_the_water_of_their_sum(self):
        for np in (1, 2, 3, 4):
            with self.subTest(np=np):
                elev = []
                for sources, volumes in (([7, 7], [10.0, 20.0]), ([7], [30.0]), ([7], [20.0])):
                    r = rh.run(np, source_run(sources, volumes))
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    recs = read_stack.read_global(r.path("outputs"), "elev.61", 1)
                    self.assertEqual([s for _, s, _ in recs], [STEPS])
                    elev.append({g: v[0] for g, v in recs[0][2].items()})
                two, summed, last = elev
                self.assertEqual(sorted(two), list(range(1, 11)))
                for g in two:
                    self.assertAlmostEqual(two[g], summed[g], delta=1e-6, msg="node %d" % g)
                # The volume shows in the elevations near the sources.
                self.assertGreater(max(abs(two[g] - last[g]) for g in two), 2e-5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
