"""Hot starts of the example channel on 1, 2, 3 and 4 processes: the state read
from "hotstart.in" comes back, by global number, in the per-process hot-start
files that the run writes (mapped through outputs/local_to_global_*), with
the restart time, step and stack; refused hot-start files end the run with
a message naming the file and the record.
"""
import os
import re
import struct
import tempfile
import unittest

import make_hotstart as mh
import rundir_harness as rh

NVRT, NTR = 21, 2
NE, NP = 480, 287
DT = 100.0
# 12 steps of 100 s; results, stacks and hot starts every 6 steps.
SHORT_RUN = {"rnday": repr(1200.0 / 86400.0), "nspool": "6", "ihfskip": "6",
             "hotout": "1", "hotout_write": "6", "nspool_sta": "6"}


def example(ihot, extra=None):
    files = rh.example_files()
    files["param.in"] = rh.set_params(files["param.in"], dict(SHORT_RUN, ihot=str(ihot),
                                                              **(extra or {})))
    return files


def grid_items(files):
    """The nodes, the elements and the number of sides of the grid of
    `files`."""
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, "hgrid.gr3")
        with open(p, "w") as f:
            f.write(files["hgrid.gr3"])
        nodes, elems = mh.read_hgrid(p)
    return nodes, elems, mh.count_sides(elems)


def pattern_file(files, time, step, stack, nvrt=NVRT, order=None, ntracers=NTR):
    """hotstart.in with values made from the global numbers, its sections
    written in reverse global order unless `order` says otherwise."""
    nodes, elems, ns = grid_items(files)
    return ns, mh.hotstart_bytes(
        time, step, stack, len(elems), ns, len(nodes), nvrt, ntracers,
        mh.pattern_element(ntracers, nvrt), mh.pattern_side(nvrt),
        mh.pattern_node(ntracers, nvrt), mh.pattern_depth,
        order=order or (lambda n: range(n, 0, -1)))


def rest_file(files, time, step, stack):
    """hotstart.in of water at rest (10 deg C, fresh) over depths made from
    the global node numbers, its sections in reverse global order: a state
    the steps keep, whose depths show where each record went."""
    nodes, elems, ns = grid_items(files)
    tr = [10.0, 0.0]
    return ns, mh.hotstart_bytes(
        time, step, stack, len(elems), ns, len(nodes), NVRT, NTR,
        lambda ie: (0, ([0.0] + tr) * NVRT), lambda isd: (0, [0.0] * (4 * NVRT)),
        lambda ip: (0.0, 0, (tr + tr + [0.0] * 7) * NVRT), mh.pattern_depth,
        order=lambda n: range(n, 0, -1))


def local_to_global(text):
    """Global numbers of the resident elements, nodes and sides."""
    lines = text.splitlines()
    at = 2
    out = []
    for _ in range(3):
        n = int(lines[at])
        out.append([int(l.split()[1]) for l in lines[at + 1:at + 1 + n]])
        at += 1 + n
    return out


def parse_hot_output(data, ne, ns, np_):
    """The per-process hot-start file: header, then the state by local index."""
    nv, nt = NVRT, NTR
    words = ((nt + 1) * nv + 1) * ne + (2 * nv + 1) * ns + ((2 * nt + 7) * nv + 2) * np_ + 7
    assert len(data) == 8 * (words + np_), (len(data), words, np_)
    head = struct.unpack_from("<4idii", data, 0)
    at = 32
    elems, sides, nodes = [], [], []
    for _ in range(ne):
        dry, = struct.unpack_from("<i", data, at)
        vals = struct.unpack_from("<%dd" % (nv * (1 + nt)), data, at + 4)
        at += 4 + 8 * len(vals)
        elems.append((dry, list(vals)))
    for _ in range(ns):
        dry, = struct.unpack_from("<i", data, at)
        vals = struct.unpack_from("<%dd" % (2 * nv), data, at + 4)
        at += 4 + 8 * len(vals)
        sides.append((dry, list(vals)))
    for _ in range(np_):
        eta, dry = struct.unpack_from("<di", data, at)
        vals = struct.unpack_from("<%dd" % (nv * (2 * nt + 7)), data, at + 12)
        at += 12 + 8 * len(vals)
        nodes.append((eta, dry, list(vals)))
    assert not any(data[at:8 * words]), "record 1 is zero-filled behind its data"
    depths = struct.unpack_from("<%dd" % np_, data, 8 * words)
    return head, elems, sides, nodes, list(depths)


class HotStartRuns(unittest.TestCase):
    def check_state(self, r, nproc, ns_global, step, time, stack):
        """The hot-start output of every rank carries the step, time and stack
        and the depths of the hot-start input by global number; every global
        item is resident somewhere.  (The other values move with the steps;
        their mapping by global number is checked in-process.)"""
        seen = [set(), set(), set()]
        for k in range(nproc):
            ielg, iplg, islg = local_to_global(r.read("outputs/local_to_global_%04d" % k))
            with open(r.path("outputs/%d_%04d_hotstart" % (step, k)), "rb") as f:
                head, elems, sides, nodes, depths = parse_hot_output(
                    f.read(), len(ielg), len(islg), len(iplg))
            self.assertEqual(head, (0, 1, 0, 0, time, step, stack))
            self.assertEqual(depths, [mh.pattern_depth(g) for g in iplg])
            for s, l in zip(seen, (ielg, islg, iplg)):
                s.update(l)
        self.assertEqual(seen, [set(range(1, NE + 1)), set(range(1, ns_global + 1)),
                                set(range(1, NP + 1))])

    def test_restart_from_time_zero(self):
        """ihot = 1: the stored time and step are dropped, the stack too
        (the result files start at stack 1); hot-start files at 6 and 12."""
        files = example(1)
        ns, data = rest_file(files, 86400.0, 864, 9)
        files["hotstart.in"] = data
        for nproc in (1, 2, 3, 4):
            with self.subTest(np=nproc), rh.RunDir(files) as rd:
                r = rd.run(nproc)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                log = r.read("mirror.out")
                self.assertRegex(log, r"hot start at time=\s+0\.\s+0\s+; stack #=\s+9\n")
                self.assertIn("1_0000_elev.61", r.listdir("outputs"))
                for step in (6, 12):
                    self.assertRegex(log, r"hot start written\s+%d\s+%s" % (step, int(step * DT)))
                    # The result stacks move on every 6 steps, before the hot start.
                    self.check_state(r, nproc, ns, step, step * DT, 1 + step // 6)

    def test_continued_run(self):
        """ihot = 2: the run goes on after the stored step with the stored
        stack; the station series of the earlier run keep their lines."""
        files = example(2)
        ns, data = rest_file(files, 600.0, 6, 3)
        files["hotstart.in"] = data
        earlier = "".join(" %13.6E %13.6E\n" % (t, 0.0) for t in (600.0, 1200.0))
        for j in range(1, 10):
            files["outputs/staout_%d" % j] = earlier
        for nproc in (1, 2, 3, 4):
            with self.subTest(np=nproc), rh.RunDir(files) as rd:
                r = rd.run(nproc)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                log = r.read("mirror.out")
                self.assertRegex(log, r"hot start at time=\s+600\.\s+6\s+; stack #=\s+3\n")
                self.assertEqual(re.search(r"TIME STEP=\s+(\d+);", log).group(1), "7")
                self.assertNotIn("6_0000_hotstart", r.listdir("outputs"))
                self.assertIn("3_0000_elev.61", r.listdir("outputs"))
                self.check_state(r, nproc, ns, 12, 1200.0, 4)
                # The series keep the earlier run's lines up to the restart
                # time and go on from there.
                sta = r.read("outputs/staout_1").splitlines()
                self.assertEqual(sta[0], earlier.splitlines()[0])
                self.assertEqual([float(l.split()[0]) for l in sta[1:]],
                                 [t * DT for t in range(7, 13) if t % 6 == 0])


class RefusedHotStarts(unittest.TestCase):
    def refused(self, data, nproc, *patterns):
        files = example(1)
        files["hotstart.in"] = data
        r = rh.run(nproc, files)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("ABORT", r.stdout)
        for p in patterns:
            self.assertRegex(r.stdout, p)
        return r

    def test_refused_files(self):
        files = example(1)
        ns, good = pattern_file(files, 0.0, 0, 1)
        elem_rec = 8 + 8 + 8 * NVRT * (1 + NTR)
        first = 8 + 16
        side_start = first + NE * elem_rec
        cases = [
            # Cut inside element record 5 (record 6 of the file).
            ("cut in an element", good[:first + 4 * elem_rec + 100], 2,
             r"hotstart\.in is truncated in record 6 \(element records, 5 of 480\)"),
            # The last depth record missing.
            ("no last depth", good[:-20], 1,
             r"hotstart\.in is truncated in record %d \(depth records, 287 of 287\)"
             % (1 + NE + ns + 2 * NP)),
            ("empty", b"", 4, r"hotstart\.in is truncated in record 1 \(time record"),
            # Written for 20 levels: every record shorter.
            ("other nvrt", pattern_file(files, 0.0, 0, 1, nvrt=20)[1], 2,
             r"hotstart\.in is truncated"),
            # Written for 3 tracers: longer.
            ("other ntracers", pattern_file(files, 0.0, 0, 1, ntracers=3)[1], 1,
             r"hotstart\.in holds \d+ bytes, more than"),
            ("record behind the last", good + good[:20], 1, r"hotstart\.in holds \d+ bytes"),
        ]
        # A side number out of range, in the first side record.
        bad = bytearray(good)
        struct.pack_into("<i", bad, side_start + 4, ns + 1)
        cases.append(("side number", bytes(bad), 2,
                      r"hotstart\.in record %d: side %d outside 1\.\.%d" % (2 + NE, ns + 1, ns)))
        # Element 480 twice (the file is written in reverse order: the first
        # element record holds 480, the second 479).
        bad = bytearray(good)
        struct.pack_into("<i", bad, first + elem_rec + 4, NE)
        cases.append(("element twice", bytes(bad), 1,
                      r"hotstart\.in record 3: element 480 given twice"))
        # Record framing that does not match, with the total size unchanged.
        bad = bytearray(good)
        struct.pack_into("<i", bad, first, elem_rec - 8 - 8)
        cases.append(("framing", bytes(bad), 1, r"hotstart\.in\", record 2"))
        for name, data, nproc, pattern in cases:
            with self.subTest(name):
                self.refused(data, nproc, pattern)

    def test_missing_file(self):
        r = rh.run(1, example(1))
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("hotstart.in", r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
