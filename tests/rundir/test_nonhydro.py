"""The non-hydrostatic step against the linear dispersion relation: a short
standing wave in a closed basin, without the Shapiro filter, oscillates
with the period of omega^2 = g k tanh(k h) and keeps its amplitude within
the damping of the theta scheme, on one process and on several."""
import math
import unittest

import rundir_harness as rh

LENGTH, WIDTH, DEPTH, AMPLITUDE = 25.0, 3.0, 10.0, 0.01
MODE = 2                       # two wavelengths along the basin: k h = 2.51
STEPS_PER_PERIOD, PERIODS = 40, 5
THETA = 0.6
K = MODE * math.pi / LENGTH
OMEGA = math.sqrt(9.81 * K * math.tanh(K * DEPTH))
PERIOD = 2 * math.pi / OMEGA
DT = PERIOD / STEPS_PER_PERIOD



def closed_basin(length, width, depth, amplitude, k, nvrt, steps, dt, params):
    """A frictionless closed basin of 1 m cells with nvrt - 1 S-layers, at
    rest under an elevation amplitude * cos(k x), with the elevation every
    step near the west wall at mid-width; params: further "param.in" keys."""
    files = rh.example_files("channel", "--length", str(length), "--width", str(width),
                             "--nx", str(int(round(length))), "--ny", str(int(round(width))),
                             "--depth", str(depth), "--open", "none", "--vgrid", "sz",
                             "--nvrt", str(nvrt))
    lines = files["drag.gr3"].splitlines()
    np_ = int(lines[1].split()[1])
    files["drag.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0."])
                                               for l in lines[2:2 + np_]]) + "\n"
    files["bctides.in"] = "closed basin\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n0 ! no open boundaries\n"
    files["station.in"] = "1 0 0 0 0 0 0 0 0 ! elevation only\n1\n1 0.1 %r 0.\n" % (width / 2)
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    nodes = [l.split() for l in lines[2:2 + np_]]
    files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
        "%s %s %s %.10e\n" % (n[0], n[1], n[2], amplitude * math.cos(k * float(n[1])))
        for n in nodes)
    files["param.in"] = rh.set_params(files["param.in"], dict({
        "rnday": repr(steps * dt / 86400.0), "dt": repr(dt), "nspool": str(steps),
        "ihfskip": str(steps), "nspool_sta": "1", "hotout": "0", "nramp": "0",
        "dtb_min": repr(dt), "dtb_max": repr(dt), "ishapiro": "0", "ic_elev": "1",
        "dfv0": "0.", "ncor": "0", "coriolis": "0."}, **params))
    return files


def basin(width=WIDTH, steps_per_period=STEPS_PER_PERIOD, periods=PERIODS):
    """The non-hydrostatic basin of 5 S-layers (closed_basin)."""
    dt = PERIOD / steps_per_period
    return closed_basin(LENGTH, width, DEPTH, AMPLITUDE, K, 6, steps_per_period * periods, dt,
                        {"nonhydro": "1", "thetai": str(THETA)})


def west_series(r):
    out = []
    for line in r.read("outputs/staout_1").splitlines():
        t, eta = (float(v) for v in line.split()[:2])
        out.append((t, eta))
    return out


def down_crossings(series):
    """Times where the elevation passes 0 going down (linear interpolation),
    starting from the initial crest."""
    out, (t0, e0) = [], (0.0, AMPLITUDE)
    for t, e in series:
        if e0 > 0 >= e:
            out.append(t0 + (t - t0) * e0 / (e0 - e))
        t0, e0 = t, e
    return out


def theta_damping(steps, dt=DT):
    """Amplitude factor of the theta scheme on an oscillation of frequency
    OMEGA after `steps` steps: |(1 + i(1-theta)w dt) / (1 - i theta w dt)|^n."""
    w = OMEGA * dt
    g2 = (1 + ((1 - THETA) * w) ** 2) / (1 + (THETA * w) ** 2)
    return g2 ** (steps / 2)


class StandingWave(unittest.TestCase):
    def test_period_and_amplitude_follow_the_linear_dispersion_relation(self):
        files = basin()
        results = {}
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                series = west_series(r)
                self.assertEqual(len(series), STEPS_PER_PERIOD * PERIODS)
                results[np] = series
                # One down-crossing per period; their spacing is the period.
                # The five layers lengthen it a little against the exact
                # relation.
                cross = down_crossings(series)
                self.assertEqual(len(cross), PERIODS, cross)
                for a, b in zip(cross, cross[1:]):
                    self.assertLess(abs((b - a) - PERIOD), 0.02 * PERIOD, (cross, PERIOD))
                # Each period's crest at the wall keeps the amplitude the
                # theta scheme leaves, and never grows.
                for p in range(PERIODS):
                    crest = max(abs(e) for t, e in series
                                if p * PERIOD - DT / 2 <= t < (p + 1) * PERIOD - DT / 2)
                    want = AMPLITUDE * theta_damping(p * STEPS_PER_PERIOD)
                    self.assertLess(crest, 1.03 * want, (p, crest, want))
                    self.assertGreater(crest, 0.9 * want, (p, crest, want))
        for np in (2, 3, 4):
            for (t1, a), (t2, b) in zip(results[1], results[np]):
                self.assertEqual(t1, t2)
                self.assertAlmostEqual(a, b, delta=1e-7, msg=(np, t1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
