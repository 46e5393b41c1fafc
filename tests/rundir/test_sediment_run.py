"""The sediment model inside runs with a moving bed: a standing wave in a
closed basin with bottom friction and 11 S-levels carries sediment over a
bump, the bed it leaves keeps the sediment volume of the basin (the Exner
balance of a domain without boundary fluxes), and the sediment drag drives
the flow's drag; by both bed-update methods and on 1 to 4 processes, which
give the same bed."""
import math
import unittest

import read_stack
import rundir_harness as rh

LENGTH, WIDTH, DT, STEPS, AMPLITUDE = 5000.0, 300.0, 20.0, 30, 0.5
NO_OPEN_BOUNDARY = "closed basin\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n0 ! no open boundaries\n"
DEPTH = "10 - 3*exp(-((x-2500)/400)**2)"


def basin(nvrt, imeth):
    """The closed channel of a bump, a standing wave of 0.5 m, bottom drag
    0.0025 and nvrt S-levels; the sediment model moves the bed with
    Engelund-Hansen transport (no threshold) and the log-law drag, which
    also drives the hydrodynamic drag (IDRAG -2)."""
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", str(WIDTH),
                             "--nx", "50", "--ny", "3", "--depth", DEPTH, "--open", "none",
                             "--vgrid", "sigma", "--nvrt", str(nvrt))
    files["bctides.in"] = NO_OPEN_BOUNDARY
    # The log law of the flow over a roughness of 1 mm; the sediment model
    # puts its own drag in its place (IDRAG -2).
    lines = files["drag.gr3"].splitlines()
    n = int(lines[1].split()[1])
    files["rough.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0.001"])
                                               for l in lines[2:2 + n]]) + "\n"
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    nodes = [l.split() for l in lines[2:2 + np_]]
    files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
        "%s %s %s %.10e\n" % (n[0], n[1], n[2], AMPLITUDE * math.cos(math.pi * float(n[1]) / LENGTH))
        for n in nodes)
    params = {"rnday": repr(STEPS * DT / 86400.0), "dt": str(DT), "nspool": "5",
              "ihfskip": str(STEPS), "hotout": "0", "nramp": "0", "ic_elev": "1",
              "dtb_min": "5.", "dtb_max": "20.", "DOD2I_depth.61": "1",
              "DOD2I_qtot.62": "1", "DOD2I_cdsed.61": "1", "bdrc.61": "1",
              "bfric": "1"}
    files["param.in"] = rh.set_params(files["param.in"], params)
    files["dod2i.in"] = rh.set_params(files["dod2i.in"], {
        "IMORPHO": "1", "ITRANS": "1", "IDRAG": "-2", "TRANSFAC": "200.", "IMETH": str(imeth)})
    return files


def control_volumes(hgrid):
    """A third of the area of the triangles around each node, by node number."""
    lines = hgrid.splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    xy = {}
    for l in lines[2:2 + np_]:
        w = l.split()
        xy[int(w[0])] = (float(w[1]), float(w[2]))
    vc = dict.fromkeys(xy, 0.0)
    for l in lines[2 + np_:2 + np_ + ne]:
        w = [int(v) for v in l.split()[:5]]
        a, b, c = (xy[n] for n in w[2:5])
        area = abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2
        for n in w[2:5]:
            vc[n] += area / 3
    return vc


class ClosedBasin(unittest.TestCase):
    def test_the_bed_moves_and_keeps_the_sediment_volume(self):
        for imeth in (1, 2):
            files = basin(11, imeth)
            vc = control_volumes(files["hgrid.gr3"])
            first = None
            for np in (1, 2, 3, 4):
                with self.subTest(imeth=imeth, np=np), rh.RunDir(files) as rd:
                    r = rd.run(np)
                    self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
                    recs = read_stack.read_global(r.path("outputs"), "DOD2I_depth.61")
                    qtot = read_stack.read_global(r.path("outputs"), "DOD2I_qtot.62")
                    cdsed = read_stack.read_global(r.path("outputs"), "DOD2I_cdsed.61")
                    bdrc = read_stack.read_global(r.path("outputs"), "bdrc.61")
                    self.assertEqual([s for _, s, _ in recs], [5, 10, 15, 20, 25, 30])
                    for (_, step, by_node), (_, _, q), (_, _, cd), (_, _, bd) in zip(
                            recs, qtot, cdsed, bdrc):
                        # The output holds the bed change dp - dp00.
                        change = {n: v[1][0] for n, v in by_node.items()}
                        gross = sum(vc[n] * abs(d) for n, d in change.items())
                        net = sum(vc[n] * d for n, d in change.items())
                        # The flow carries sediment and the bed moves ...
                        self.assertGreater(max(abs(v[1][0]) for v in q.values()), 0, step)
                        self.assertGreater(gross, 0.1, step)
                        # ... and what leaves one place arrives at another
                        # (the changes are written in 4 bytes).
                        self.assertLess(abs(net), 1e-5 * gross, (step, net, gross))
                        # The drag of the log law at z0 = d50/12 over
                        # total depths of 6.5 to 10.5 m.
                        lo = (0.4 / (math.log(0.0003 / 12 / 6.5) + 1)) ** 2
                        hi = (0.4 / (math.log(0.0003 / 12 / 10.5) + 1)) ** 2
                        # The flow feels that drag, not the 0.0034 of its
                        # own law over 1 mm.
                        for drag in (cd, bd):
                            for n, v in drag.items():
                                self.assertTrue(hi * (1 - 1e-6) <= v[1][0] <= lo * (1 + 1e-6), (n, v))
                    final = {n: v[1][0] for n, v in recs[-1][2].items()}
                    if first is None:
                        first = final
                    else:
                        for n, v in final.items():
                            self.assertAlmostEqual(v, first[n], delta=1e-9, msg=(np, n))


if __name__ == "__main__":
    unittest.main(verbosity=2)
