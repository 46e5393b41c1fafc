"""Salt and heat in a closed basin with a salinity front: the density
current that forms (or a seiche, in a barotropic run that transports
tracers) moves water between columns and layers, and the total tracer
content (prism volume from the elevations, depths and sigma levels of the
hot-start state, times the prism values) stays what it was, on 1 to 4
processes, for the upwind, TVD and implicit TVD schemes, with one layer and
with several; a uniform temperature stays uniform.
"""
import math
import os
import sys
import unittest

import rundir_harness as rh

sys.path.insert(0, rh.source_path("tools"))
import combine_hotstart  # noqa: E402

DT = 30.0
STEPS = 60
EVERY = 20  # hot-start interval (steps)


def node_file(hgrid, f):
    """A node property file on the grid of `hgrid` with value f(x, y)."""
    lines = hgrid.splitlines()
    ne, np_ = map(int, lines[1].split()[:2])
    out = ["field", lines[1]]
    for line in lines[2:2 + np_]:
        t = line.split()
        out.append("%s %s %s %.17g" % (t[0], t[1], t[2], f(float(t[1]), float(t[2]))))
    return "\n".join(out + lines[2 + np_:2 + np_ + ne]) + "\n"


def basin_files(itr_met, nvrt, barotropic=False):
    """A closed basin 10 km x 4 km, 5 m deep at x = 0 to 15 m at x = 10 km,
    with a salinity front at x = 5 km and uniform temperature; barotropic:
    the density does not act, a seiche of 0.1 m moves the water instead."""
    files = rh.example_files("channel", "--length", "10000", "--width", "4000", "--nx", "10",
                             "--ny", "4", "--depth", "5+x/1000", "--open", "", "--vgrid",
                             "sigma", "--nvrt", str(nvrt), "--tide", "0")
    hg = files["hgrid.gr3"]
    files["salt.ic"] = node_file(hg, lambda x, y: 30 + 4 * math.tanh((x - 5000) / 800))
    files["temp.ic"] = node_file(hg, lambda x, y: 15.0)
    ne = int(hg.splitlines()[1].split()[0])
    files["tvd.prop"] = "".join("%d 1\n" % (i + 1) for i in range(ne))
    params = {
        "ibcc": 0, "itr_met": itr_met, "dt": DT, "rnday": "%.12f" % (STEPS * DT / 86400),
        "nramp": 0, "ncor": 0, "coriolis": 0, "iout_sta": 0, "nspool": EVERY,
        "ihfskip": EVERY, "hotout_write": EVERY}
    if barotropic:
        params.update({"ibcc": 1, "itransport": 1, "ic_elev": 1})
        files["elev.ic"] = node_file(hg, lambda x, y: 0.1 * math.cos(math.pi * x / 10000))
    files["param.in"] = rh.set_params(files["param.in"], params)
    return files


def totals(files, outputs, step):
    """Volume and content of each tracer at a hot-start step, and the
    smallest and largest value of each tracer, from the grid files alone:
    prism volume = element area x (mean over its nodes of the upper level
    height - the same of the lower), level z = eta + (eta + depth) sigma."""
    c = combine_hotstart.combine(outputs, step)
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = map(int, lines[1].split()[:2])
    xy = [tuple(map(float, line.split()[1:3])) for line in lines[2:2 + np_]]
    elems = [list(map(int, line.split()[2:5])) for line in lines[2 + np_:2 + np_ + ne]]
    sigma = {}
    for line in files["vgrid.in"].splitlines()[2:2 + np_]:
        t = line.split()
        sigma[int(t[0])] = [float(v) for v in t[2:]]
    ntr, nvrt = c.ntracers, c.nvrt
    vol, content = 0.0, [0.0] * ntr
    lo, hi = [math.inf] * ntr, [-math.inf] * ntr
    for g in range(1, ne + 1):
        n = elems[g - 1]
        (x1, y1), (x2, y2), (x3, y3) = [xy[i - 1] for i in n]
        area = 0.5 * abs((x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1))
        z = []
        for i in n:
            eta, depth = c.nodes[i][0], c.depths[i]
            z.append([eta + (eta + depth) * s for s in sigma[i]])
        values = c.elements[g][1]
        for k in range(1, nvrt):
            v = area * (sum(zz[k] for zz in z) - sum(zz[k - 1] for zz in z)) / 3
            vol += v
            for m in range(ntr):
                cv = values[k * (1 + ntr) + 1 + m]
                content[m] += v * cv
                lo[m], hi[m] = min(lo[m], cv), max(hi[m], cv)
    return vol, content, lo, hi


class ClosedBasin(unittest.TestCase):
    def test_salt_and_heat_are_kept(self):
        cases = [(1, 6, False), (2, 6, False), (3, 6, False), (2, 2, False), (2, 6, True)]
        for itr_met, nvrt, barotropic in cases:
            files = basin_files(itr_met, nvrt, barotropic)
            for np in (1, 2, 3, 4):
                with self.subTest(itr_met=itr_met, nvrt=nvrt, barotropic=barotropic, np=np), \
                        rh.RunDir(files) as rd:
                    r = rd.run(np)
                    self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])
                    out = r.path("outputs")
                    v0, c0, _, _ = totals(files, out, EVERY)
                    v1, c1, lo, hi = totals(files, out, STEPS)
                    self.assertLess(abs(v1 - v0), 1e-12 * v0)
                    # Temperature (tracer 1) uniform, salt (tracer 2) kept.
                    self.assertEqual((lo[0], hi[0]), (15.0, 15.0))
                    self.assertLess(abs(c1[0] - c0[0]), 1e-12 * c0[0])
                    self.assertLess(abs(c1[1] - c0[1]), 1e-12 * c0[1], (c0[1], c1[1]))
                    # The front moved and stayed within its initial bounds.
                    self.assertGreaterEqual(lo[1], 26.0)
                    self.assertLessEqual(hi[1], 34.0)


if __name__ == "__main__":
    unittest.main()
