"""The sediment model's filters give the same run on 1 to 4 processes.

The smoothing of the transport velocities (UFILTER) and of the transport
rate (QFILTER) read the ghost copies of the values they smooth, and the
node means and the node-centred bed balance sum the items around a node:
with both filters on, the closed basin of the moving bed gives the same
bed, transport rate, sediment drag, elevations, velocities, station values
and whole hot-start state (bed layers included) on 1 to 4 processes, to
the last bit, by both methods and with three classes in layers.  The
sediment drag drives the flow's drag here, so a node value that depends on
the partition shows in the flow's state.

The bed filters (IFILT 1 extrema, 2 slope, 3 both) remove pits, bumps and
slopes steeper than the critical slope, some of them on subdomain
interfaces, in still water and under a standing wave that moves the bed
in the same steps: the bed keeps its volume, is the same on 1 to 4
processes, and has no pit, bump or over-steep slope left."""
import glob
import math
import os
import unittest

import combine_hotstart as ch
import read_stack
import rundir_harness as rh
import test_reproducible as repro
import test_sediment_restart as restart_case
import test_sediment_run as basin_case

STACKS = ("DOD2I_depth.61", "DOD2I_qtot.62", "DOD2I_cdsed.61", "elev.61", "hvel.64")
PROCS = (1, 2, 3, 4)


def outputs(r):
    """The global stacks and the station files of a finished run."""
    got = {name: read_stack.read_global(r.path("outputs"), name) for name in STACKS}
    for f in sorted(glob.glob(os.path.join(r.path("outputs"), "staout_*"))):
        with open(f) as h:
            got[os.path.basename(f)] = h.read()
    return got


# (bed-update method, further "dod2i.in" keys): the node method, the
# element method, and three classes in layers under bedforms with the bed
# filters after every bed update.
MOVING_BEDS = ((1, {}), (2, {}),
               (1, dict(restart_case.THREE_CLASSES, IROUGH="2", IFILT="3")))


class SmoothedTransport(unittest.TestCase):
    def test_same_results_on_any_number_of_processes(self):
        for imeth, keys in MOVING_BEDS:
            files = basin_case.basin(11, imeth)
            files["dod2i.in"] = restart_case.set_dod2i(
                files["dod2i.in"], dict(keys, QFILTER="1", UFILTER="2"))
            # Stations every 3 steps, between the stacks' every 5; the
            # whole state at the end.
            files["param.in"] = rh.set_params(files["param.in"], {
                "elev.61": "1", "hvel.64": "1", "nspool_sta": "3", "hotout": "1",
                "hotout_write": str(basin_case.STEPS)})
            first = None
            for np in PROCS:
                with self.subTest(imeth=imeth, keys=keys, np=np), rh.RunDir(files) as rd:
                    r = rd.run(np)
                    self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
                    got = outputs(r)
                    state = ch.combine(r.path("outputs"), basin_case.STEPS)
                    self.assertEqual(state.mismatches[:3], [], "copies of one value differ")
                    self.assertTrue(any(k.startswith("staout_") for k in got))
                    # The bed moved: the smoothing had a rate to smooth.
                    last = got["DOD2I_depth.61"][-1][2]
                    self.assertGreater(max(abs(v[1][0]) for v in last.values()), 0)
                    if first is None:
                        first = got, state
                        continue
                    for name in got:
                        self.assertTrue(got[name] == first[0][name], (imeth, keys, np, name))
                    worst, count = repro.largest_difference(first[1], state)
                    self.assertEqual(count, 0, "%d state values differ from 1 process, "
                                     "largest by %.3g" % (count, worst))
                    # The sediment drag, bed layers and roughness carried by
                    # the hot start.
                    sed, ref = state.sediment, first[1].sediment
                    self.assertEqual(sed[0], ref[0])
                    for part, what in ((1, "element"), (2, "node")):
                        differ = [g for g in sorted(ref[part]) if sed[part][g] != ref[part][g]]
                        self.assertEqual(differ[:5], [], "sediment state of these %ss" % what)


# The bed of the filter runs: a closed channel of 50 x 3 cells of 10 m,
# 10 m deep, with a feature at every inner node of rows 1 and 2 where the
# features stay apart, so that every partition has some on its interfaces.
NX, NY, CELL, BASE = 50, 3, 10.0, 10.0


def feature(i, j):
    """The depth added at node column i, row j: on row 1 deep pits (3 m,
    slopes of 0.3 around them) and shallow pits (0.5 m, slopes of 0.05)
    by turns at the even columns, on row 2 bumps (0.5 m) at the odd ones."""
    if j == 1 and 0 < i < NX and i % 2 == 0:
        return 3.0 if i % 4 == 0 else 0.5
    if j == 2 and 0 < i < NX and i % 2 == 1:
        return -0.5
    return 0.0


def bed_case(imeth, ifilt, wave=0.0):
    """Still water over the featured bed; the transport factor 0 leaves the
    bed to the filter, which runs at both steps.  With a wave, a standing
    wave of that amplitude (m) moves the bed under the filter as well."""
    files = rh.example_files("channel", "--length", str(NX * CELL), "--width", str(NY * CELL),
                             "--nx", str(NX), "--ny", str(NY), "--depth", str(BASE),
                             "--open", "none", "--vgrid", "sigma", "--nvrt", "3")
    files["bctides.in"] = basin_case.NO_OPEN_BOUNDARY
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    for k in range(np_):
        w = lines[2 + k].split()
        i, j = round(float(w[1]) / CELL), round(float(w[2]) / CELL)
        lines[2 + k] = "%s %s %s %.6f" % (w[0], w[1], w[2], BASE + feature(i, j))
    files["hgrid.gr3"] = "\n".join(lines) + "\n"
    files["param.in"] = rh.set_params(files["param.in"], {
        "rnday": repr(2 * 10.0 / 86400.0), "dt": "10.", "nspool": "1", "ihfskip": "2",
        "hotout": "1", "hotout_write": "2", "nspool_sta": "1", "nramp": "0"})
    files["dod2i.in"] = rh.set_params(files["dod2i.in"], {
        "IMORPHO": "1", "ITRANS": "1", "IDRAG": "2", "TRANSFAC": "0.", "IFILT": str(ifilt),
        "IMETH": str(imeth)})
    if wave:
        files["elev.ic"] = "initial elevation\n%d %d\n" % (ne, np_) + "".join(
            "%s %s %s %.10e\n" % (w[0], w[1], w[2], wave * math.cos(math.pi * float(w[1]) / (NX * CELL)))
            for w in (l.split() for l in lines[2:2 + np_]))
        files["param.in"] = rh.set_params(files["param.in"], {
            "ic_elev": "1", "dtb_min": "5.", "dtb_max": "10."})
        files["dod2i.in"] = rh.set_params(files["dod2i.in"], {"TRANSFAC": "200."})
    return files


def grid_tables(hgrid):
    """Node coordinates and initial depths, triangles, and the node
    neighbours, by global number."""
    lines = hgrid.splitlines()
    ne, np_ = (int(w) for w in lines[1].split()[:2])
    xy, dp = {}, {}
    for l in lines[2:2 + np_]:
        w = l.split()
        xy[int(w[0])] = (float(w[1]), float(w[2]))
        dp[int(w[0])] = float(w[3])
    tris = [tuple(int(v) for v in l.split()[2:5]) for l in lines[2 + np_:2 + np_ + ne]]
    nbrs = {n: set() for n in xy}
    for t in tris:
        for a in t:
            nbrs[a].update(b for b in t if b != a)
    return xy, dp, tris, nbrs


def slope(xy, h, t):
    """The bed slope of triangle t: the gradient of the plane through its
    three nodes."""
    (x1, y1), (x2, y2), (x3, y3) = (xy[n] for n in t)
    h1, h2, h3 = (h[n] for n in t)
    det = (x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1)
    gx = ((h2 - h1) * (y3 - y1) - (h3 - h1) * (y2 - y1)) / det
    gy = ((x2 - x1) * (h3 - h1) - (x3 - x1) * (h2 - h1)) / det
    return math.hypot(gx, gy)


class BedFilters(unittest.TestCase):
    def test_filters_keep_the_volume_on_any_number_of_processes(self):
        # (method, filter, wave): the filters are those of both methods; the
        # element method runs them on its own period.  Under a wave the
        # transport moves the bed of every node in the same steps.
        for imeth, ifilt, wave in ((1, 1, 0), (1, 2, 0), (1, 3, 0), (2, 3, 0), (1, 3, 0.3), (2, 3, 0.3)):
            files = bed_case(imeth, ifilt, wave)
            xy, dp0, tris, nbrs = grid_tables(files["hgrid.gr3"])
            vc = basin_case.control_volumes(files["hgrid.gr3"])
            volume0 = sum(vc[n] * dp0[n] for n in vc)
            first = None
            for np in PROCS:
                with self.subTest(imeth=imeth, ifilt=ifilt, wave=wave, np=np), rh.RunDir(files) as rd:
                    r = rd.run(np)
                    self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
                    state = ch.combine(r.path("outputs"), 2)
                    self.assertEqual(state.mismatches[:3], [], "copies of one depth differ")
                    h = state.depths
                    changed = {n for n in h if h[n] != dp0[n]}
                    self.assertTrue(changed, "the filter changed nothing")
                    if wave:
                        self.assertEqual(len(changed), len(h), "the transport left nodes alone")
                        # Both filters found something to do.
                        log = r.read("dod2i.out")
                        self.assertIn("Nb of extrema:", log)
                        self.assertIn("# of iter. in slope filter:", log)
                    if np > 1:
                        # Some change falls on a node that two processes hold.
                        self.assertTrue(changed & repro.interface_nodes(r.path("outputs")))
                    # Merges and slope limits move depth between nodes only.
                    volume = sum(vc[n] * h[n] for n in vc)
                    self.assertLess(abs(volume - volume0), 1e-10 * volume0)
                    if ifilt != 2:
                        # No node is left deeper or shallower than all its
                        # neighbours by more than 0.1 m.
                        for n, nb in nbrs.items():
                            self.assertFalse(all(h[n] - h[k] > 0.1 for k in nb), n)
                            self.assertFalse(all(h[k] - h[n] > 0.1 for k in nb), n)
                    else:
                        # Every triangle is within 0.01 of the critical
                        # slope of wet nodes, 0.2.
                        self.assertLessEqual(max(slope(xy, h, t) for t in tris), 0.21 + 1e-9)
                    if first is None:
                        first = h
                    else:
                        self.assertEqual(h, first)


if __name__ == "__main__":
    unittest.main(verbosity=2)
