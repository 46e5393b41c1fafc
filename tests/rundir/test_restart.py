"""Restarts: a run of 12 steps equals a run of 6 steps followed by a hot start
(ihot = 2) from its step-6 hot-start output, combined into one "hotstart.in"
by tools/combine_hotstart.py, and 6 more steps.

Every value of the final per-process hot-start files (mapped to global
numbers) and every result stack file of the last stack are compared: to the
bit when both halves run on the process count of the straight run (1, 2 and
4), to round-off when the second half runs on another count than the first
(the elevation solve sums in another order there).  The station series of
the continued run, which keep the earlier run's lines, equal the straight
run's.  A second case drives the run by every kind of history whose records
straddle the restart time (boundary elevation, wind, sources and sinks), with
tracers transported from varying initial fields and a moving bed; a third
moves a wet/dry front across the restart, with many layers and with one.

Also: ihot = 1 restarts from the stored state at time 0 and writes its first
hot start; and the combining tool refuses files that do not make one state.
"""
import os
import re
import struct
import subprocess
import sys
import unittest

import combine_hotstart as ch
import read_stack
import rundir_harness as rh

DT = 100.0
STEPS = 12
HALF = STEPS // 2
# Results, stacks, station lines and hot starts every 6 steps.
OUTPUT_EVERY = {"nspool": "6", "ihfskip": "6", "hotout": "1", "hotout_write": "6",
                "nspool_sta": "6"}
LAST_STACK = 2   # the stack written by steps 7..12

# Cross-count agreement: the distributed elevation solve reduces in another
# order on another process count, which moves the last bits (about 4e-14
# relative on this grid).  Flags and counts must still agree exactly.
RTOL, ATOL = 1e-9, 1e-12
# Result stacks hold 4-byte reals: a value that differs in its last bits may
# round to the neighbouring single-precision number.
RTOL_STACK, ATOL_STACK = 1e-6, 1e-9


def node_field(files, name, fn):
    """A node file (".gr3" layout) of the grid with value fn(x, y)."""
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(v) for v in lines[1].split()[:2])
    body = []
    for line in lines[2:2 + np_]:
        i, x, y = line.split()[:3]
        body.append("%s %s %s %r" % (i, x, y, fn(float(x), float(y))))
    return "%s\n%d %d\n%s\n" % (name, ne, np_, "\n".join(body))


def history(interval, n, *values):
    """A text history: n records `interval` apart, values(i) per record."""
    return "".join(" ".join("%r" % v for v in [interval * i] + [f(i) for f in values]) + "\n"
                   for i in range(n))


def example_case():
    return rh.example_files(), {}


def forced_case():
    """Every history of the run has records that straddle the restart time
    (600 s): none of their intervals divides it."""
    files = rh.example_files()
    lines = files["bctides.in"].splitlines()
    # The open boundary takes elevation type 1 (elev.th) in place of the tide.
    files["bctides.in"] = "\n".join([lines[0], lines[1], "0 ! nbfr", "1 ! nope",
                                     lines[6].split("!")[0].replace(" 3 0 0 0", " 1 0 0 0", 1)]) + "\n"
    files["elev.th"] = history(250.0, 20, lambda i: 0.1 * ((i * 7) % 5))
    files["wind.th"] = history(400.0, 20, lambda i: 3.0 + (i * 3) % 4, lambda i: -2.0 + i % 3)
    files["source_sink.in"] = "1\n100\n\n1\n300\n"
    files["vsource.th"] = history(350.0, 20, lambda i: 5.0 + i % 3)
    files["msource.th"] = history(450.0, 20, lambda i: 15.0 + i % 2, lambda i: 1.0 + i % 4)
    files["vsink.th"] = history(700.0, 20, lambda i: -2.0 - i % 2)
    files["temp.ic"] = node_field(files, "temp", lambda x, y: 10 + x / 1000 + y / 300)
    files["salt.ic"] = node_field(files, "salt", lambda x, y: 30 - x / 500)
    # The bed moves over the first 10 steps, across the restart.
    files["bdef.gr3"] = node_field(files, "bdef", lambda x, y: 0.05 + x / 1e5)
    return files, {"ibcc": "0", "nws": "1", "wtiminc": "400", "if_source": "1",
                   "imm": "1", "ibdef": "10"}


def drying_case():
    """A bed that rises above the water towards the closed end, and the tide
    at full strength from the start: the wet/dry front moves across the
    restart."""
    args = list(rh.SMALL_CHANNEL)
    args[args.index("--depth") + 1] = "2.0 - 0.001*x"
    return rh.example_files(*args), {"nramp": "0"}


def drying_one_layer_case():
    """The drying channel with a single layer: its sides carry their water
    with the depth of mid-step, which a continued run rebuilds from the
    state it starts from."""
    args = list(rh.SMALL_CHANNEL)
    args[args.index("--depth") + 1] = "2.0 - 0.001*x"
    args[args.index("--nvrt") + 1] = "2"
    return rh.example_files(*args), {"nramp": "0"}


CASES = {"example": example_case, "forced": forced_case, "drying": drying_case,
         "drying_one_layer": drying_one_layer_case}


def case_files(case, steps, ihot):
    files, params = CASES[case]()
    files["param.in"] = rh.set_params(files["param.in"], dict(
        OUTPUT_EVERY, **params, rnday=repr(steps * DT / 86400.0), ihot=str(ihot)))
    return files


# --- Runs, kept for the tests of the module ------------------------------------

_runs = rh.KeptRuns()


def _kept(key, make):
    return _runs.get(key, make)


def straight(case, nproc):
    return _kept((case, "straight", nproc), lambda: case_files(case, STEPS, 0))


def first_half(case, nproc):
    return _kept((case, "first", nproc), lambda: case_files(case, HALF, 0))


def add_hot_start(files, first, step, ihot=2):
    """Adds to `files` the hot-start file combined from the run `first`'s
    output at `step` and, for a continued run (ihot 2), its station series
    (a continued run appends to them)."""
    combined = ch.combine(first.path("outputs"), step)
    assert not combined.mismatches, combined.mismatches
    path = first.path("hotstart.in")
    combined.write(path)
    with open(path, "rb") as f:
        files["hotstart.in"] = f.read()
    if ihot == 2:
        for name in first.listdir("outputs"):
            if name.startswith("staout_"):
                files["outputs/" + name] = first.read("outputs/" + name)
    return files


def continued_files(case, first, ihot=2, steps=STEPS):
    """The inputs of the second half, hot-started from the first half's
    step-6 output."""
    return add_hot_start(case_files(case, steps, ihot), first, HALF, ihot)


def restarted(case, nproc_first, nproc_second):
    first = first_half(case, nproc_first)
    return _kept((case, "restarted", nproc_first, nproc_second),
                 lambda: continued_files(case, first))


def tearDownModule():
    _runs.close()


# --- Comparison --------------------------------------------------------------

def flat(value):
    return ch._flat(value if isinstance(value, tuple) else (value,))


def state_of(r, step):
    return ch.combine(r.path("outputs"), step)


class Restart(unittest.TestCase):
    def assert_same_state(self, a, b, exact):
        """Two whole-grid states: header, and every flag and value of every
        element, side and node (mapped to global numbers)."""
        self.assertEqual((a.time, a.step, a.stack), (b.time, b.step, b.stack))
        self.assertEqual((a.ne_global, a.ns_global, a.np_global, a.nvrt, a.ntracers),
                         (b.ne_global, b.ns_global, b.np_global, b.nvrt, b.ntracers))
        sections = [(sec, getattr(a, sec), getattr(b, sec))
                    for sec in ("elements", "sides", "nodes", "depths")]
        # The sediment state, when the runs carry one.
        self.assertEqual(a.sediment and a.sediment[0], b.sediment and b.sediment[0])
        if a.sediment:
            sections += [("sediment elements", a.sediment[1], b.sediment[1]),
                         ("sediment nodes", a.sediment[2], b.sediment[2])]
        for sec, A, B in sections:
            self.assertEqual(sorted(A), sorted(B), sec)
            bad = []
            for g in A:
                x, y = flat(A[g]), flat(B[g])
                if exact:
                    ok = ch._bits(tuple(x)) == ch._bits(tuple(y))
                else:
                    ok = all(type(u) is type(v) and (u == v if isinstance(u, int) else
                             abs(u - v) <= RTOL * max(abs(u), abs(v)) + ATOL)
                             for u, v in zip(x, y))
                if not ok:
                    bad.append("%s %d: %s" % (sec, g, ch._first_difference(tuple(x), tuple(y))))
            self.assertEqual(bad[:5], [], "%d %s differ" % (len(bad), sec))

    def stack_files(self, r, stack):
        return [n for n in r.listdir("outputs") if n.startswith("%d_" % stack)
                and not n.endswith("_hotstart")]

    def assert_same_stack_bytes(self, a, b, stack):
        names = self.stack_files(a, stack)
        self.assertTrue(names)
        self.assertEqual(names, self.stack_files(b, stack))
        for name in names:
            with open(a.path("outputs/" + name), "rb") as f, open(b.path("outputs/" + name), "rb") as g:
                self.assertTrue(f.read() == g.read(), "outputs/%s differs" % name)

    def assert_same_stack_values(self, a, b, stack):
        """Stacks of runs on different process counts, by global node."""
        kinds = sorted({n.split("_", 2)[2] for n in self.stack_files(a, stack)})
        self.assertTrue(kinds)
        self.assertEqual(kinds, sorted({n.split("_", 2)[2] for n in self.stack_files(b, stack)}))
        for name in kinds:
            if not re.search(r"\.6[1-4]$", name):
                continue  # a non-standard output has no reader by global number
            ra = read_stack.read_global(a.path("outputs"), name, stack)
            rb = read_stack.read_global(b.path("outputs"), name, stack)
            self.assertEqual([(t, s) for t, s, _ in ra], [(t, s) for t, s, _ in rb], name)
            for (_, s, na), (_, _, nb) in zip(ra, rb):
                self.assertEqual(sorted(na), sorted(nb))
                for g in na:
                    x = [na[g][0]] + na[g][1]
                    y = [nb[g][0]] + nb[g][1]
                    self.assertEqual(len(x), len(y))
                    for u, v in zip(x, y):
                        self.assertLessEqual(abs(u - v), RTOL_STACK * max(abs(u), abs(v)) + ATOL_STACK,
                                             "%s step %d node %d: %r against %r" % (name, s, g, u, v))

    def test_continued_run_equals_the_straight_run(self):
        for case in CASES:
            for nproc in (1, 2, 3, 4):
                with self.subTest(case=case, np=nproc):
                    a, b = straight(case, nproc), restarted(case, nproc, nproc)
                    self.assertRegex(b.read("mirror.out"),
                                     r"hot start at time=\s+600\.\s+6\s+; stack #=\s+%d\n" % LAST_STACK)
                    sa, sb = state_of(a, STEPS), state_of(b, STEPS)
                    self.assertEqual(sa.mismatches + sb.mismatches, [])
                    self.assert_same_state(sa, sb, exact=True)
                    self.assert_same_stack_bytes(a, b, LAST_STACK)
                    stations = [n for n in a.listdir("outputs") if n.startswith("staout_")]
                    self.assertTrue(stations)
                    for name in stations:
                        self.assertEqual(a.read("outputs/" + name), b.read("outputs/" + name), name)

    def test_the_cases_change_across_the_restart(self):
        """The comparisons above are not between states that stand still:
        elevations and tracers move over steps 7..12, and the front moves."""
        for case in CASES:
            with self.subTest(case=case):
                a6, a12 = state_of(straight(case, 2), HALF), state_of(straight(case, 2), STEPS)
                # Dry land keeps its elevation; every other node moves.
                self.assertTrue(all(a6.nodes[g][0] != a12.nodes[g][0] for g in a6.nodes
                                    if a6.nodes[g][1] == 0 or a12.nodes[g][1] == 0))
                if case == "forced":
                    self.assertTrue(all(a6.elements[g] != a12.elements[g] for g in a6.elements))
                if case.startswith("drying"):
                    self.assertTrue(any(a6.nodes[g][1] != a12.nodes[g][1] for g in a6.nodes))

    def test_restart_on_another_process_count(self):
        for case in CASES:
            for first, second in ((2, 4), (4, 1)):
                with self.subTest(case=case, first=first, second=second):
                    a, b = straight(case, second), restarted(case, first, second)
                    self.assert_same_state(state_of(a, STEPS), state_of(b, STEPS), exact=False)
                    self.assert_same_stack_values(a, b, LAST_STACK)

    def test_time_reset_restart_writes_its_first_hot_start(self):
        """ihot = 1: the stored state at time 0, step 0, results from stack 1;
        after 6 steps the run writes its hot start of step 6 (600 s, stack 2)
        with the stored depths."""
        first = first_half("forced", 2)
        for nproc in (2, 4):
            with self.subTest(np=nproc), rh.RunDir(continued_files("forced", first, 1, HALF)) as rd:
                r = rd.run(nproc)
                self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-2000:])
                log = r.read("mirror.out")
                self.assertRegex(log, r"hot start at time=\s+0\.\s+0\s+; stack #=\s+2\n")
                self.assertRegex(log, r"hot start written\s+6\s+600\.")
                self.assertIn("1_0000_elev.61", r.listdir("outputs"))
                c = state_of(r, HALF)
                self.assertEqual((c.time, c.step, c.stack, c.mismatches), (600.0, 6, 2, []))
                stored = state_of(first, HALF)
                self.assertEqual(c.depths, stored.depths)
                self.assertNotEqual(flat(c.nodes[1]), flat(stored.nodes[1]))


class CombineTool(unittest.TestCase):
    """The tool on the 2-process output of step 6, whole and damaged."""

    def setUp(self):
        self.run2 = first_half("example", 2)
        self.out = self.run2.path("outputs")

    def command(self, outputs, *args):
        tool = rh.source_path("tools", "combine_hotstart.py")
        return subprocess.run([sys.executable, tool, outputs, str(HALF), *args],
                              capture_output=True, text=True)

    def copy_outputs(self, rd):
        for name in self.run2.listdir("outputs"):
            with open(os.path.join(self.out, name), "rb") as f:
                rd.write("outputs/" + name, f.read())
        return os.path.join(rd.dir, "outputs")

    def interface_node(self):
        """A node resident on both ranks, and its local number on rank 1."""
        m0 = read_stack.read_mapping(os.path.join(self.out, "local_to_global_0000"))
        m1 = read_stack.read_mapping(os.path.join(self.out, "local_to_global_0001"))
        shared = sorted(set(m0["iplg"]) & set(m1["iplg"]))
        self.assertTrue(shared)
        return shared[0], m1["iplg"].index(shared[0]) + 1, m1

    def test_whole_files_make_the_hotstart_read_by_set_up(self):
        """Through the command: every item once, the layout of hotstart.in
        (the size set-up checks), the time, step and stack of step 6."""
        c = ch.combine(self.out, HALF)
        with rh.RunDir() as rd:
            target = os.path.join(rd.dir, "hotstart.in")
            p = self.command(self.out, "--out", target, "--hgrid", self.run2.path("hgrid.gr3"))
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(target, "rb") as f:
                data = f.read()
        nv, nt = c.nvrt, c.ntracers
        size = (8 + 16) + c.ne_global * (8 + 8 + 8 * nv * (1 + nt)) + c.ns_global * (8 + 8 + 32 * nv) \
            + c.np_global * (8 + 16 + 8 * nv * (2 * nt + 7)) + c.np_global * (8 + 12)
        self.assertEqual(len(data), size)
        self.assertEqual(struct.unpack_from("<idii", data, 0), (16, 600.0, 6, 2))
        self.assertEqual((c.ne_global, c.np_global, len(c.sides)), (480, 287, c.ns_global))

    def test_damaged_files_are_refused(self):
        g, local, m1 = self.interface_node()
        nv = m1["nvrt"]
        nt = ch.combine(self.out, HALF).ntracers
        at = 32 + m1["ne"] * (4 + 8 * nv * (1 + nt)) + m1["ns"] * (4 + 16 * nv) \
            + (local - 1) * (12 + 8 * nv * (2 * nt + 7))
        with rh.RunDir() as rd:
            outputs = self.copy_outputs(rd)
            path = os.path.join(outputs, "%d_0001_hotstart" % HALF)
            with open(path, "r+b") as f:
                f.seek(at)
                eta, = struct.unpack("<d", f.read(8))
                f.seek(at)
                f.write(struct.pack("<d", eta + 1e-3))
            c = ch.combine(outputs, HALF)
            self.assertEqual(len(c.mismatches), 1)
            self.assertRegex(c.mismatches[0], r"^node %d: rank 1 differs from rank 0 \(value 1:" % g)
            target = os.path.join(rd.dir, "hotstart.in")
            p = self.command(outputs, "--out", target)
            self.assertEqual(p.returncode, 1)
            self.assertIn("mismatch: node %d" % g, p.stderr)
            self.assertFalse(os.path.exists(target))
            # Forced through, the owner's (rank 0's) copy is kept.
            p = self.command(outputs, "--out", target, "--allow-mismatch")
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(os.path.exists(target))

            cases = [
                ("cut file", lambda: _truncate(os.path.join(outputs, "%d_0000_hotstart" % HALF)),
                 r"%d_0000_hotstart is truncated: " % HALF),
                ("rank file missing", lambda: os.remove(path), r"0001_hotstart is missing"),
            ]
            for name, damage, pattern in cases:
                with self.subTest(name):
                    damage()
                    with self.assertRaisesRegex(ch.CombineError, pattern):
                        ch.combine(outputs, HALF)
        # A grid with one more side than the files cover.
        ns = len(ch.combine(self.out, HALF).sides)
        with self.assertRaisesRegex(ch.CombineError, r"^sides not covered: %d$" % (ns + 1)):
            ch.combine(self.out, HALF, ns_global=ns + 1)


def _truncate(path):
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) - 8)


if __name__ == "__main__":
    unittest.main(verbosity=2)
