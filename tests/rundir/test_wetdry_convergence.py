"""Thacker's oscillation across a canal of parabolic section
(wetdry_cases.bowl_files with `canal`, one element wide) on grids of 100 m
and 50 m at 100 steps a period with time weighting 0.5, fronts moved
element by element (inunfl = 1), three periods.

At 50 m the closed-form shoreline moves up to

    eta * w * dt / dx = 600 * 0.0035 * 17.9 / 50 = 0.75 spacings a step,

and the water near the front is shallow and fast: at 0.1 m depth and
2 m/s the Froude number is 2.  The continuity flux of a single-layer side
once took the depth of the surface centred on the side at mid-step; that
transports a rise of the surface along with the flow explicitly and
centred, which a weighting of 0.5 leaves undamped, so the ripples that
every move of the front starts grew by about 1.2 a step near the front:
within three periods the centre elevation was off by four times its
amplitude and the shoreline by 1 km.  Where the flow is fast against its
wave speed the side now takes the surface of its upstream element.

On 1, 2, 3 and 4 processes (the canal is cut along its length, so the
front crosses subdomain interfaces): the volume is kept to round-off, the
centre elevation stays within a fifth of its amplitude, the RMS surface
error within 3 % of the surface amplitude and the sub-grid shoreline within
1.5 spacings of the closed form (the front is wetted at the end of a step,
so it may trail the shoreline by up to a step's travel, 0.75 spacings); every process count gives
the one-process result; and the centre error at 50 m is below the one at
100 m (1 process), as it must be for the errors to converge.  (It falls by
less than the spacing: the front's moves, a step's travel at most, leave
kicks in the centre elevation that a finer grid does not shrink at a fixed
number of steps a period.)
"""
import unittest

import rundir_harness as rh
import wetdry_cases as wd

STEPS = 300  # three periods of 100 steps
H0 = 0.01
PROCESSES = (1, 2, 3, 4)

_runs = {}


def canal(dx, nproc):
    """Metrics (wetdry_cases.metrics) of the three-period canal run."""
    key = (dx, nproc)
    if key not in _runs:
        files = wd.bowl_files(dx, 1, STEPS, h0=H0, output_every=2, thetai=0.5, canal=True)
        with rh.RunDir(files) as rd:
            r = rd.run(nproc)
            if r.returncode != 0:
                raise AssertionError("run of %g m on %d processes failed:\n%s%s"
                                     % (dx, nproc, r.stdout[-3000:], r.stderr[-2000:]))
            _runs[key] = wd.metrics(files, r, dx, STEPS, H0)
    return _runs[key]


class FastShallowFront(unittest.TestCase):
    DX = 50.0

    def test_stays_with_the_closed_form(self):
        for nproc in PROCESSES:
            with self.subTest(np=nproc):
                m = canal(self.DX, nproc)
                self.assertLess(abs(m["volume"]), 1e-10, m)
                self.assertLess(m["centre"], 0.2, m)
                self.assertLess(m["shoreline"], 1.5 * self.DX, m)
                self.assertLess(m["surface"], 0.03, m)

    def test_every_process_count_gives_the_one_process_result(self):
        one = canal(self.DX, 1)
        for nproc in PROCESSES[1:]:
            with self.subTest(np=nproc):
                m = canal(self.DX, nproc)
                # The partition changes only the order of the solver's sums.
                for key in ("neg", "centre", "surface", "shore", "shoreline", "amp"):
                    self.assertAlmostEqual(m[key], one[key], delta=1e-6, msg=(key, m, one))

    def test_centre_error_falls_with_the_spacing(self):
        coarse, fine = canal(2 * self.DX, 1), canal(self.DX, 1)
        self.assertLess(abs(coarse["volume"]), 1e-10, coarse)
        self.assertLess(fine["centre"], coarse["centre"], (fine, coarse))


if __name__ == "__main__":
    unittest.main()
