"""The non-hydrostatic step over many periods and short time steps: a
standing wave in a closed basin one cell wide, without the Shapiro filter,
keeps the amplitude the theta scheme leaves for 20 periods at 40, 80 and 160
steps a period, with the period of omega^2 = g k tanh(k h).

Known fault, not fixed yet: the pressure correction is not a projection for
grid-scale modes (its matrix is the compact Galerkin Laplacian, while the
correction applies the prism divergence of the side gradient), so a
grid-scale mode grows by about 1 % a step, more per period the shorter the
step.  The test is marked as an expected failure; it passes once the
correction and its matrix are a matched pair, and the mark then has to go."""
import math
import unittest

import rundir_harness as rh

LENGTH, WIDTH, DEPTH, AMPLITUDE = 25.0, 1.0, 10.0, 0.01
MODE = 2                       # one wavelength along the basin: k h = 2.51
PERIODS = 20
THETA = 0.6
K = MODE * math.pi / LENGTH
OMEGA = math.sqrt(9.81 * K * math.tanh(K * DEPTH))
PERIOD = 2 * math.pi / OMEGA

# Elevation every step near the west wall.
STATIONS = "1 0 0 0 0 0 0 0 0 ! elevation only\n1\n1 0.1 0.5 0.\n"


def basin(steps_per_period):
    """A frictionless closed basin of 1 m cells, one cell wide, with 5
    S-layers, at rest under an elevation a cos(k x)."""
    dt = PERIOD / steps_per_period
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", str(WIDTH),
                             "--nx", "25", "--ny", "1", "--depth", str(DEPTH),
                             "--open", "none", "--vgrid", "sz", "--nvrt", "6")
    lines = files["drag.gr3"].splitlines()
    np_ = int(lines[1].split()[1])
    files["drag.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0."])
                                               for l in lines[2:2 + np_]]) + "\n"
    files["bctides.in"] = "closed basin\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n0 ! no open boundaries\n"
    files["station.in"] = STATIONS
    steps = steps_per_period * PERIODS
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    nodes = [l.split() for l in lines[2:2 + np_]]
    files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
        "%s %s %s %.10e\n" % (n[0], n[1], n[2], AMPLITUDE * math.cos(K * float(n[1])))
        for n in nodes)
    files["param.in"] = rh.set_params(files["param.in"], {
        "rnday": repr(steps * dt / 86400.0), "dt": repr(dt), "nspool": str(steps),
        "ihfskip": str(steps), "nspool_sta": "1", "hotout": "0", "nramp": "0",
        "dtb_min": repr(dt), "dtb_max": repr(dt), "nonhydro": "1", "ishapiro": "0",
        "thetai": str(THETA), "ic_elev": "1", "dfv0": "0.", "ncor": "0", "coriolis": "0."})
    return files


def theta_damping(steps, dt):
    """Amplitude factor of the theta scheme on an oscillation of frequency
    OMEGA after `steps` steps: |(1 + i(1-theta)w dt) / (1 - i theta w dt)|^n."""
    w = OMEGA * dt
    return ((1 + ((1 - THETA) * w) ** 2) / (1 + (THETA * w) ** 2)) ** (steps / 2)


class LongStandingWave(unittest.TestCase):
    @unittest.expectedFailure
    def test_amplitude_and_period_hold_for_twenty_periods(self):
        for spp in (40, 80, 160):
            dt = PERIOD / spp
            with self.subTest(steps_per_period=spp), rh.RunDir(basin(spp)) as rd:
                r = rd.run(1)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                series = [tuple(float(v) for v in line.split()[:2])
                          for line in r.read("outputs/staout_1").splitlines()]
                self.assertEqual(len(series), spp * PERIODS)
                # Down-crossings, one a period, spaced by the period (the
                # five layers lengthen it by a little over 1 %).
                cross, (t0, e0) = [], (0.0, AMPLITUDE)
                for t, e in series:
                    if e0 > 0 >= e:
                        cross.append(t0 + (t - t0) * e0 / (e0 - e))
                    t0, e0 = t, e
                self.assertEqual(len(cross), PERIODS, cross)
                for a, b in zip(cross, cross[1:]):
                    self.assertLess(abs((b - a) - PERIOD), 0.02 * PERIOD, (spp, cross))
                for p in range(PERIODS):
                    crest = max(abs(e) for t, e in series
                                if p * PERIOD - dt / 2 <= t < (p + 1) * PERIOD - dt / 2)
                    want = AMPLITUDE * theta_damping(p * spp, dt)
                    self.assertLess(crest, 1.03 * want, (spp, p, crest, want))
                    # The grid damps the wave a little more than the theta
                    # scheme alone.
                    self.assertGreater(crest, 0.8 * want, (spp, p, crest, want))


if __name__ == "__main__":
    unittest.main(verbosity=2)
