"""A wet/dry front that the water drives faster than the grid: Thacker's
oscillation across a canal of parabolic section (wetdry_cases.bowl_files
with `canal`), one element wide, 100 m spacing and 50 steps a period, so
that the closed-form shoreline moves up to

    eta * w * dt / dx = 600 * 0.0035 * 35.9 / 100 = 0.75 spacings a step

with the front moved element by element (inunfl = 1).

The front once advanced by at most one frontier node a step: the final pass
raised each frontier node that faced inflow to a film of 2 h0 and stopped,
while the water that the closed form spreads over the newly flooded land
stayed piled in the last wet nodes.  In the canal a column of two triangles
took two steps, so the front fell behind the shoreline, the piled water
left a step in the surface at every advance, and the centre elevation was
off by a third of its amplitude within one period (the sub-grid shoreline
by 1.2 spacings, the outermost wet node by 2).  Now a raised node levels
with the wet nodes that feed it and the front may spill on within the step
while the spilled surface stays above the bed.

Over one period, on 1, 2, 3 and 4 processes (the canal is cut along its
length, so the spill crosses subdomain interfaces): the volume is kept to
round-off; the shoreline where the model's surface meets the bed stays
within a spacing of the closed form and the outermost wet node within 1.5
spacings; the centre elevation stays within a quarter of its amplitude; and
every process count gives the one-process result.
"""
import unittest

import rundir_harness as rh
import wetdry_cases as wd

DX, STEPS_PER_PERIOD = 100.0, 50
STEPS = STEPS_PER_PERIOD
H0 = 0.01
PROCESSES = (1, 2, 3, 4)

_runs = {}


def canal(nproc):
    """Metrics (wetdry_cases.metrics) of the one-period canal run on nproc
    processes, each record of every step compared with the closed form."""
    if nproc not in _runs:
        files = wd.bowl_files(DX, 1, STEPS, steps_per_period=STEPS_PER_PERIOD, h0=H0,
                              output_every=1, canal=True)
        with rh.RunDir(files) as rd:
            r = rd.run(nproc)
            if r.returncode != 0:
                raise AssertionError("run on %d processes failed:\n%s%s"
                                     % (nproc, r.stdout[-3000:], r.stderr[-2000:]))
            _runs[nproc] = wd.metrics(files, r, DX, STEPS, H0)
    return _runs[nproc]


class FrontFasterThanTheGrid(unittest.TestCase):
    def test_front_keeps_up_with_the_shoreline(self):
        for nproc in PROCESSES:
            with self.subTest(np=nproc):
                m = canal(nproc)
                self.assertLess(abs(m["volume"]), 1e-10, m)
                self.assertLess(m["shoreline"], DX, m)
                self.assertLess(m["shore"], 1.5, m)
                self.assertLess(m["centre"], 0.25, m)

    def test_every_process_count_gives_the_one_process_result(self):
        one = canal(1)
        for nproc in PROCESSES[1:]:
            with self.subTest(np=nproc):
                m = canal(nproc)
                # The partition changes only the order of the solver's sums.
                for key in ("neg", "centre", "surface", "shore", "shoreline", "amp"):
                    self.assertAlmostEqual(m[key], one[key], delta=1e-6, msg=(key, m, one))


if __name__ == "__main__":
    unittest.main()
