#!/usr/bin/python3
"""Outputs of the time step on 1, 2, 3 and 4 processes: the result stacks,
mapped back to global nodes with tools/read_stack.py, hold the same records
whatever the process count; stacks are replaced every ihfskip steps; the
station series and the budget lines agree too.
"""
import unittest

import read_stack
import rundir_harness as rh

# The example's channel with a sloping bed and a hybrid vertical grid.
GRID = ("channel", "--length", "4000", "--width", "600", "--nx", "40", "--ny", "6",
        "--depth", "5+x/400+y/200", "--open", "west", "--vgrid", "sz", "--nvrt", "21",
        "--kz", "6", "--h-s", "8", "--tide", "1.0")
NSTEPS = 12
# 12 steps of 100 s; records every 2 steps, a new stack every 4.
PARAMS = {"rnday": repr(NSTEPS * 100 / 86400), "nspool": "2", "ihfskip": "4",
          "hotout_write": "8", "nspool_sta": "2", "zcor.63": "1", "consv_check": "1"}
OUTPUTS = ("elev.61", "dahv.62", "zcor.63", "hvel.64")
# Stack s holds the steps (s-1)*4+2 and s*4; step 12 opens stack 4.
STACK_STEPS = {1: [2, 4], 2: [6, 8], 3: [10, 12]}


def example():
    files = rh.example_files(*GRID)
    files["param.in"] = rh.set_params(files["param.in"], PARAMS)
    # Flux regions: bands of 1000 m along the channel.
    lines = []
    ne = int(files["hgrid.gr3"].split("\n")[1].split()[0])
    npt = int(files["hgrid.gr3"].split("\n")[1].split()[1])
    rows = files["hgrid.gr3"].split("\n")
    xs = {}
    for r in rows[2:2 + npt]:
        f = r.split()
        xs[int(f[0])] = float(f[1])
    for r in rows[2 + npt:2 + npt + ne]:
        f = r.split()
        nodes = [int(v) for v in f[2:2 + int(f[1])]]
        xc = sum(xs[n] for n in nodes) / len(nodes)
        lines.append("%s %d" % (f[0], min(3, int(xc // 1000))))
    files["fluxflag.prop"] = "\n".join(lines) + "\n"
    return files


class StacksAgreeAcrossProcessCounts(unittest.TestCase):
    def test_stacks_stations_and_budgets_on_1_2_4_processes(self):
        files = example()
        ref = None
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                got = self.collect(r, np)
                if ref is None:
                    ref = got
                else:
                    self.assert_same_stacks(got["stacks"], ref["stacks"])
                    self.assertEqual(got["stations"], ref["stations"])
                    for a, b in zip(got["total"], ref["total"]):
                        for x, y in zip(a, b):
                            self.assertAlmostEqual(x, y, delta=1e-9 * max(1.0, abs(y)))
                    self.assertEqual(got["flux"], ref["flux"])

    def assert_same_stacks(self, got, ref):
        """Same records, times and nodes; values equal up to round-off (sums
        over an element's or a node's neighbours run in another order where
        a subdomain boundary cuts them)."""
        self.assertEqual(sorted(got), sorted(ref))
        for key in ref:
            self.assertEqual(len(got[key]), len(ref[key]), key)
            for (t, st, by_node), (t0, st0, by_node0) in zip(got[key], ref[key]):
                self.assertEqual((t, st, sorted(by_node)), (t0, st0, sorted(by_node0)), key)
                for g, (eta, vals) in by_node.items():
                    eta0, vals0 = by_node0[g]
                    self.assertEqual(eta, eta0, (key, st, g))
                    self.assertEqual(len(vals), len(vals0), (key, st, g))
                    for v, v0 in zip(vals, vals0):
                        self.assertLessEqual(abs(v - v0), 1e-9 + 1e-6 * abs(v0), (key, st, g))

    def collect(self, r, np):
        out = r.path("outputs")
        stacks = {}
        for name in OUTPUTS:
            for s, steps in STACK_STEPS.items():
                recs = read_stack.read_global(out, name, s)
                self.assertEqual([st for _, st, _ in recs], steps, (name, s))
                self.assertEqual([t for t, _, _ in recs], [100.0 * st for st in steps])
                for _, _, by_node in recs:
                    self.assertEqual(sorted(by_node), list(range(1, 288)))
                stacks[(name, s)] = recs
            # The stack opened at the last step exists, empty.
            for k in range(np):
                self.assertEqual(r.read("outputs/4_%04d_%s" % (k, name)), "")
        # Values per node: a pair for dahv, a pair per level from the
        # node's first bottom level for hvel.
        kbp00 = {}
        for k in range(np):
            mp = read_stack.read_mapping(r.path("outputs/local_to_global_%04d" % k))
            self.assertEqual(mp["nvrt"], 21)
            kbp00.update(zip(mp["iplg"], mp["kbp00"]))
        for g, (_, v) in stacks[("dahv.62", 1)][0][2].items():
            self.assertEqual(len(v), 2)
        for g, (_, v) in stacks[("hvel.64", 1)][0][2].items():
            self.assertEqual(len(v), 2 * (21 - max(1, kbp00[g]) + 1))
        stations = {j: r.read("outputs/staout_%d" % j) for j in range(1, 10)}
        for j in (1, 7, 8):
            lines = stations[j].splitlines()
            self.assertEqual(len(lines), NSTEPS // 2)
            self.assertEqual(lines[0].split()[0], "0.200000E+03")
            self.assertEqual(len(lines[0].split()), 4)
        for j in (2, 3, 4, 5, 6, 9):
            self.assertEqual(stations[j], "")
        total = [[float(v) for v in l.split()] for l in r.read("total.dat").splitlines()[1:]]
        self.assertEqual(len(total), NSTEPS)
        self.assertAlmostEqual(total[0][0], 100 / 86400, places=12)
        self.assertGreater(total[0][1], 0)  # the volume of the channel
        flux = r.read("flux.dat").splitlines()
        self.assertEqual(len(flux), NSTEPS)
        self.assertEqual(len(flux[0].split()), 4)  # time and regions 1..3
        log = r.read("mirror.out")
        self.assertEqual(log.count("done outputting surface elevation"), NSTEPS // 2)
        self.assertEqual(log.count(" done station outputs..."), NSTEPS)
        self.assertEqual(log.count(" done computing fluxes..."), NSTEPS)
        return {"stacks": stacks, "stations": stations, "total": total, "flux": flux}


if __name__ == "__main__":
    unittest.main(verbosity=2)
