"""Discharge of the hydraulic structures in a run: a closed channel is cut by
one structure into two basins, one of them starting 0.5 m higher.  The
water that the downstream basin gains over the run must be the sum over the
steps of the structure's discharge, worked out here from the levels the run
wrote at the structure's two reference nodes; the upstream basin loses the
same.  One case per structure type and for the reverse fractions (water
flowing back, and a structure that lets none back), on 1 and on several
processes.
"""
import math
import unittest

import read_stack
import rundir_harness as rh

LENGTH, WIDTH, DX, DT = 4000.0, 600.0, 100.0, 100.0
X_UP, X_DOWN = 2000.0, 2100.0      # the structure's upstream and downstream faces
REF_UP, REF_DOWN = (1000, 300), (3000, 300)
ETA_UP0 = 0.5
NO_OPEN_BOUNDARY = "closed channel\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n0 ! no open boundaries\n"
S = 4.428690551          # sqrt(2 g)

# Structure lines after the keyword and nduplicate (see "hydraulics.in"); a
# case is named by its keyword and, where a type has two cases, a word more.
TYPES = {
    # case: (nduplicate, parameter lines)
    "transfer": (1, "150.\n"),
    "orifice": (2, "-3. 4. 1.5\n0.6 1. 1.\n"),
    "weir": (1, "-2. 10.\n0.6 1. 1.\n"),           # crest below both levels: submerged
    "culvert": (3, "-4. 1.2\n0.7 1. 1.\n"),
    "radial": (1, "-4. 20. 1.\n0.6 1. 1.\n"),      # submerged throughout
    "radial free": (1, "-0.2 20. 1.\n0.6 1. 1.\n"),  # free flow, then transition
    "radial_relheight": (1, "-4. 15. 1.\n0.5 0.3\n1. 1.\n"),
    "weir_culvert": (1, "0.3 20.\n0.6 1. 1.\n2\n-4. 0.8\n0.7 1. 1.\n"),
    # Water standing higher downstream flows back with the reverse fraction.
    "weir reverse": (1, "-2. 10.\n0.6 1. 0.5\n"),
    "culvert reverse": (3, "-4. 1.2\n0.7 1. 0.\n"),   # a flap gate: no flow back
}


def structure_flow(case, zu, zd):
    """The discharge (m3/s) of the TYPES entry at reference levels zu, zd."""
    n, text = TYPES[case]
    keyword = case.split()[0]
    v = [float(w) for w in text.split()]
    zmax, zmin = max(zu, zd), min(zu, zd)
    dh = zmax - zmin
    sign = 1.0 if zu > zd else -1.0

    def fraction(fwd, rev):
        return fwd if sign > 0 else rev

    def circle_segment(r, h):
        if h >= 2 * r:
            return math.pi * r * r
        a = math.acos(1 - h / r)
        return r * r * a - (r - h) * r * math.sin(a)

    def weir(elev, width, coef, fwd, rev):
        h = zmax - elev
        if h <= 0:
            return 0.0
        q = sign * coef * width * h * S * math.sqrt(h)
        if elev < zmin:
            q *= (1 - ((zmin - elev) / h) ** 1.5) ** 0.385
        return fraction(fwd, rev) * n * q

    if keyword == "transfer":
        return v[0]
    if keyword == "orifice":
        elev, width, height, coef, fwd, rev = v
        h = min(height, zmax - elev)
        return fraction(fwd, rev) * n * sign * coef * width * h * S * math.sqrt(min(dh, zmax - elev))
    if keyword == "weir":
        return weir(*v)
    if keyword == "culvert":
        elev, r, coef, fwd, rev = v
        h = zmax - elev
        return fraction(fwd, rev) * n * sign * coef * circle_segment(r, h) * S * math.sqrt(min(dh, zmax - elev))
    if keyword == "radial":
        elev, width, height, coef, fwd, rev = v
        h = min(height, zmax - elev)
        s = (zmin - elev) / (zmax - elev)
        base = fraction(fwd, rev) * n * sign * coef * S * h * width
        if s < 2.0 / 3.0:
            return base * math.sqrt(zmax - elev)
        if s < 0.8:
            t = (s - 2.0 / 3.0) / (0.8 - 2.0 / 3.0)
            return base * math.sqrt(dh) * ((1 - t) * math.sqrt(3.0) + t)
        return base * math.sqrt(dh)
    if keyword == "radial_relheight":
        elev, width, height, coef, coef2, fwd, rev = v
        h = min(height, zmax - elev)
        c2 = sign * min(height / (zmax - elev), 1.0) * coef2
        return fraction(fwd, rev) * n * (sign * coef + c2) * h * width * S * math.sqrt(dh)
    if keyword == "weir_culvert":
        elev, width, coef, fwd, rev, nc, celev, r, ccoef, cfwd, crev = v
        hc = zmax - celev
        qc = fraction(cfwd, crev) * nc * circle_segment(r, hc) * sign * ccoef * S * math.sqrt(min(zmax - celev, dh))
        return weir(elev, width, coef, fwd, rev) + qc
    raise ValueError(keyword)


def initial_eta(case, x):
    """Initial elevation: the upstream basin 0.5 m up, or for a "reverse"
    case the downstream basin."""
    if "reverse" in case:
        return ETA_UP0 if x >= X_DOWN else 0.0
    return ETA_UP0 if x <= X_UP else 0.0


def channel_files(case, steps, ihot=0, outputs_every=1, series=None):
    """The closed channel cut by structure `case` at x = 2000..2100 m, its
    levels taken at x = 1000 and 3000 m; with `series` (the text of
    "gate.th") the structure follows that series."""
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", str(WIDTH),
                             "--nx", str(int(LENGTH / DX)), "--ny", str(int(WIDTH / DX)),
                             "--depth", "10.0", "--open", "none", "--vgrid", "sigma",
                             "--nvrt", "5")
    files["bctides.in"] = NO_OPEN_BOUNDARY
    nodes = grid_nodes(files["hgrid.gr3"])[0]
    nd = {(round(x), round(y)): k for k, (x, y) in nodes.items()}
    pairs = [(nd[(X_UP, y)], nd[(X_DOWN, y)]) for y in range(0, int(WIDTH) + 1, int(DX))]
    n, text = TYPES[case]
    keyword = case.split()[0]
    files["hydraulics.in"] = (
        "1 ! structures\n0.9 ! block_nudge\n1 gate\n%d %d %d\n" % (len(pairs), nd[REF_UP], nd[REF_DOWN])
        + "".join("%d %d\n" % p for p in pairs) + "%s\n%d\n%s%d ! series\n" % (keyword, n, text, series is not None))
    if series is not None:
        files["gate.th"] = series
    ne, np_ = len(grid_nodes(files["hgrid.gr3"])[1]), len(nodes)
    files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
        "%d %r %r %r\n" % (k, x, y, initial_eta(case, x)) for k, (x, y) in sorted(nodes.items()))
    files["param.in"] = rh.set_params(files["param.in"], {
        "ihydraulics": "1", "ic_elev": "1", "nramp": "0", "rnday": repr(steps * DT / 86400.0),
        "nspool": str(outputs_every), "ihfskip": "12" if outputs_every == 1 else "6",
        "hotout": "1", "hotout_write": "6" if outputs_every == 6 else "12",
        "nspool_sta": str(outputs_every), "ihot": str(ihot)})
    return files, nd


def grid_nodes(hgrid):
    """({node: (x, y)}, [element node lists]) of a "hgrid.gr3" text."""
    lines = hgrid.splitlines()
    ne, np_ = (int(v) for v in lines[1].split()[:2])
    nodes = {}
    for line in lines[2:2 + np_]:
        k, x, y = line.split()[:3]
        nodes[int(k)] = (float(x), float(y))
    elements = [[int(v) for v in line.split()[2:2 + int(line.split()[1])]]
                for line in lines[2 + np_:2 + np_ + ne]]
    return nodes, elements


def triangle_area(p):
    (x1, y1), (x2, y2), (x3, y3) = p
    return abs((x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1)) / 2


class StructureFlows(unittest.TestCase):
    STEPS = 12

    def basin_volumes(self, hgrid, eta):
        """Water volume above datum 0 of the basin upstream and downstream of
        the block: element area times the mean of its nodes' elevations."""
        nodes, elements = grid_nodes(hgrid)
        up = down = 0.0
        for el in elements:
            xs = [nodes[k][0] for k in el]
            v = triangle_area([nodes[k] for k in el]) * sum(eta[k] for k in el) / len(el)
            if max(xs) <= X_UP:
                up += v
            elif min(xs) >= X_DOWN:
                down += v
        return up, down

    def check_flows(self, keyword, nproc):
        files, nd = channel_files(keyword, self.STEPS)
        r = rh.run(nproc, files)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-2000:])
        recs = read_stack.read_global(r.path("outputs"), "elev.61", 1)
        self.assertEqual([s for _, s, _ in recs], list(range(1, self.STEPS + 1)))
        eta = [{k: initial_eta(keyword, x) for k, (x, y) in grid_nodes(files["hgrid.gr3"])[0].items()}]
        eta += [{g: v[0] for g, v in by_node.items()} for _, _, by_node in recs]
        # Step n takes its discharge from the levels before it (those of step n - 1).
        q = [structure_flow(keyword, e[nd[REF_UP]], e[nd[REF_DOWN]]) for e in eta[:-1]]
        v0, v1 = self.basin_volumes(files["hgrid.gr3"], eta[0]), self.basin_volumes(files["hgrid.gr3"], eta[-1])
        # The face velocity follows the block velocity over the first steps;
        # the gain of the later steps carries the structure's discharge.
        first = 3
        va = self.basin_volumes(files["hgrid.gr3"], eta[first])
        expected = DT * sum(q[first:])
        gain_down, loss_up = v1[1] - va[1], va[0] - v1[0]
        msg = "%s np=%d: gained %.1f, discharge %.1f" % (keyword, nproc, gain_down, expected)
        if any(q):
            self.assertGreater(abs(expected), 1e4)   # a flow the levels show
            self.assertAlmostEqual(gain_down / expected, 1.0, delta=0.02, msg=msg)
            self.assertAlmostEqual(loss_up / expected, 1.0, delta=0.02, msg=msg)
            # Water flows from the high basin to the low one.
            self.assertGreater((v1[1] - v0[1]) * expected, 0)
        else:
            # A closed flap: the basins keep their water (1e4 m3 would
            # move 8 mm over a basin).
            for change in (v1[0] - v0[0], v1[1] - v0[1]):
                self.assertLess(abs(change), 10.0, msg)
        return eta[-1]

    def test_basin_gains_the_discharge_of_each_type(self):
        for keyword in TYPES:
            with self.subTest(keyword=keyword):
                self.check_flows(keyword, 1)

    def test_same_levels_on_several_processes(self):
        for keyword in ("weir", "culvert"):
            one = None
            for nproc in (1, 2, 3, 4):
                with self.subTest(keyword=keyword, np=nproc):
                    last = self.check_flows(keyword, nproc)
                    if one is None:
                        one = last
                    for g in one:
                        self.assertAlmostEqual(last[g], one[g], delta=1e-5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
