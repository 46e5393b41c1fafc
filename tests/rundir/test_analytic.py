"""The time step against analytic solutions of the shallow-water equations:
a closed basin at rest stays at rest, and a standing wave in a closed
channel oscillates with the period of the linear long wave."""
import math
import unittest

import rundir_harness as rh

LENGTH, DEPTH, AMPLITUDE, DT = 5000.0, 10.0, 0.01, 20.0
PERIOD = 2 * LENGTH / math.sqrt(9.81 * DEPTH)  # the first mode of the basin

NO_OPEN_BOUNDARY = "closed basin\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n0 ! no open boundaries\n"

# Elevation at the stations every step.
STATIONS = ("1 0 0 0 0 0 0 0 0 ! elevation only\n3\n"
            "1 10. 150. 0.\n2 2500. 150. 0.\n3 4990. 150. 0.\n")


def basin(steps, elevation=None):
    """A frictionless closed channel of constant depth with 5 S-levels; the
    initial elevation is elevation(x), or rest."""
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", "300",
                             "--nx", "50", "--ny", "3", "--depth", str(DEPTH),
                             "--open", "none", "--vgrid", "sigma", "--nvrt", "5")
    # No bottom drag: the bed is free-slip, the flow uniform in the vertical.
    lines = files["drag.gr3"].splitlines()
    np_ = int(lines[1].split()[1])
    files["drag.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0."])
                                               for l in lines[2:2 + np_]]) + "\n"
    files["bctides.in"] = NO_OPEN_BOUNDARY
    files["station.in"] = STATIONS
    params = {"rnday": repr(steps * DT / 86400.0), "dt": str(DT), "nspool": "1",
              "ihfskip": str(steps), "nspool_sta": "1", "hotout": "0",
              "nramp": "0", "dtb_min": "5.", "dtb_max": "20.", "ncor": "0", "coriolis": "0."}
    if elevation:
        params["ic_elev"] = "1"
        lines = files["hgrid.gr3"].splitlines()
        ne, np_ = (int(w) for w in lines[1].split()[:2])
        nodes = [l.split() for l in lines[2:2 + np_]]
        files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
            "%s %s %s %.10e\n" % (n[0], n[1], n[2], elevation(float(n[1]))) for n in nodes)
    files["param.in"] = rh.set_params(files["param.in"], params)
    return files


def station_series(r):
    """(time, [elevation at each station]) per output line."""
    out = []
    for line in r.read("outputs/staout_1").splitlines():
        w = [float(v) for v in line.split()]
        out.append((w[0], w[1:]))
    return out


class Basin(unittest.TestCase):
    def test_a_basin_at_rest_stays_at_rest(self):
        files = basin(10)
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for t, eta in station_series(r):
                    self.assertEqual(eta, [0.0, 0.0, 0.0], t)

    def test_a_standing_wave_keeps_the_period_of_the_long_wave(self):
        steps = int(1.2 * PERIOD / DT)
        files = basin(steps, lambda x: AMPLITUDE * math.cos(math.pi * x / LENGTH))
        results = {}
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                series = station_series(r)
                results[np] = series
                west = [(t, eta[0]) for t, eta in series]
                t_min, eta_min = min(west, key=lambda p: p[1])
                # Half a period later the west end is at its trough ...
                self.assertLess(abs(t_min - PERIOD / 2), 0.02 * PERIOD, west[::5])
                # ... of nearly the starting amplitude (the implicit step
                # damps a little), while the node line stays nearly still.
                # (Half a period is 505 s; the step finds the trough at 504 s.)
                self.assertLess(eta_min, -0.9 * AMPLITUDE)
                self.assertGreater(eta_min, -1.02 * AMPLITUDE)
                mid = max(abs(eta[1]) for _, eta in series)
                self.assertLess(mid, 0.1 * AMPLITUDE)
        for np in (2, 4):
            for (t1, a), (t2, b) in zip(results[1], results[np]):
                self.assertEqual(t1, t2)
                for x, y in zip(a, b):
                    self.assertAlmostEqual(x, y, delta=1e-9 + 1e-6 * abs(x))


class TidalChannel(unittest.TestCase):
    def test_a_small_tide_follows_the_linear_long_wave_response(self):
        """A 1 cm M2 tide at the mouth of a frictionless 20 km channel closed
        at its head: after the one-day ramp the amplitude along the channel
        is a cos(k (L - x)) / cos(k L), k = omega / sqrt(g h)."""
        length, depth, tide = 20000.0, 10.0, 0.01
        files = rh.example_files("channel", "--length", str(length), "--width", "1000",
                                 "--nx", "40", "--ny", "2", "--depth", str(depth),
                                 "--open", "west", "--vgrid", "sigma", "--nvrt", "4",
                                 "--tide", str(tide))
        lines = files["drag.gr3"].splitlines()
        np_ = int(lines[1].split()[1])
        files["drag.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0."])
                                                   for l in lines[2:2 + np_]]) + "\n"
        xs = (100.0, 5000.0, 10000.0, 19900.0)
        files["station.in"] = "1 0 0 0 0 0 0 0 0\n%d\n" % len(xs) + "".join(
            "%d %g 500. 0.\n" % (i, x) for i, x in enumerate(xs, 1))
        # Steps of 200 s, each traced back in one sub-step (the flow is slow).
        files["param.in"] = rh.set_params(files["param.in"], {
            "rnday": "2.", "dt": "200.", "dtb_min": "200.", "dtb_max": "200.",
            "hotout": "0", "nspool": "9", "ihfskip": "864", "nspool_sta": "1",
            "ncor": "0", "coriolis": "0."})
        m2 = 2 * math.pi / (12.4206012 * 3600.0)  # the generator's M2 frequency
        k = m2 / math.sqrt(9.81 * depth)
        for np in (1, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                last = [eta for t, eta in station_series(r) if t > 2 * 86400 - 2 * math.pi / m2]
                for j, x in enumerate(xs):
                    amp = (max(e[j] for e in last) - min(e[j] for e in last)) / 2
                    want = tide * math.cos(k * (length - x)) / math.cos(k * length)
                    self.assertLess(abs(amp - want), 0.015 * want, (x, amp, want))


if __name__ == "__main__":
    unittest.main(verbosity=2)
