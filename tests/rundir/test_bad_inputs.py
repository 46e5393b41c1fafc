"""Inputs that parse but cannot give a sound run end it at set-up, on 1 and 2
processes, with a non-zero exit and a message that names the file and the
line, record or key: a value that is not a finite number in any input file
(text or binary), and values of "param.in" and "hydraulics.in" and of a
structure series that no formula can use.

One small fixture (a channel of 8 elements, 3 levels); every case changes
one file of it.  test_refused_setups.py holds the header counts, hot starts
and option pairs that are refused, on the same fixture.
"""
import concurrent.futures
import unittest

import make_hotstart as mh
import rundir_harness as rh
from test_hot_start import grid_items

GRID = ("channel", "--length", "400", "--width", "100", "--nx", "4", "--ny", "1",
        "--depth", "10.0", "--open", "west", "--vgrid", "sigma", "--nvrt", "3",
        "--tide", "1.0")
NE, NP, NVRT, NTR = 8, 10, 3, 2
DT = 100.0
# The first time step of a run: reached only by a case that passes set-up.
FIRST_STEP = "TIME STEP=            1;"


def base_files(steps=1, **params):
    files = rh.example_files(*GRID)
    files["param.in"] = rh.set_params(files["param.in"],
                                      dict(rnday=repr(steps * DT / 86400.0), **params))
    return files


def changed(files, name, old, new):
    """A copy of `files` with the first `old` of file `name` replaced."""
    out = dict(files)
    assert old in out[name], (name, old)
    out[name] = out[name].replace(old, new, 1)
    return out


def with_line(files, name, line_no, text):
    """A copy of `files` with line `line_no` (from 1) of file `name` replaced."""
    out = dict(files)
    lines = out[name].split("\n")
    lines[line_no - 1] = text
    out[name] = "\n".join(lines)
    return out


def not_finite(name, where):
    return 'READ: value not finite in "%s", %s' % (name, where)


# --- Fixtures of the optional inputs ----------------------------------------------

# One open boundary of 2 nodes with its elevation from "elev.th".
BCTIDES_ELEV_TH = "elevation history\n0 0.\n0\n1\n2 1 0 0 0\n"
ELEV_TH = "0. 0.1\n100. 0.2\n200. 0.3\n300. 0.4\n"


def gr3(files, values):
    """A node property file on the grid: node lines of hgrid.gr3 with the
    given values."""
    lines = files["hgrid.gr3"].split("\n")
    nodes = lines[2:2 + NP]
    body = ["%s %s %s %s" % (tuple(l.split()[:3]) + (v,)) for l, v in zip(nodes, values)]
    return "\n".join(["property", "%d %d" % (NE, NP)] + body) + "\n"


def hotstart(files, time=0.0, step=0, stack=1, bad=None):
    """A hot-start file of water at rest; `bad` (section, global number,
    value index) puts a NaN there: section "elem" value 0 is w of level 1,
    "node" value -1 is the elevation, "node" value 0 the first tracer of
    level 1, "depth" the depth."""
    nodes, elems, ns = grid_items(files)
    nan = float("nan")
    tr = [10.0, 0.0]

    def elem(ie):
        vals = ([0.0] + tr) * NVRT
        if bad and bad[0] == "elem" and bad[1] == ie:
            vals[bad[2]] = nan
        return 0, vals

    def node(ip):
        vals = (tr + tr + [0.0] * 7) * NVRT
        eta = 0.0
        if bad and bad[0] == "node" and bad[1] == ip:
            if bad[2] < 0:
                eta = nan
            else:
                vals[bad[2]] = nan
        return eta, 0, vals

    def depth(ip):
        return nan if bad and bad[0] == "depth" and bad[1] == ip else nodes[ip - 1][2]

    data = mh.hotstart_bytes(time, step, stack, len(elems), ns, len(nodes), NVRT, NTR,
                             elem, lambda isd: (0, [0.0] * (4 * NVRT)), node, depth)
    return ns, data


def continued(steps=1, time=600.0, step=6):
    """A continued run (ihot 2) from `step` at `time`, stacks of 6 steps,
    with the station series of the earlier run."""
    files = base_files(steps=steps, ihot="2", nspool="6", ihfskip="6", hotout_write="6",
                       nspool_sta="6")
    files["hotstart.in"] = hotstart(files, time=time, step=step, stack=2)[1]
    for j in range(1, 10):
        files["outputs/staout_%d" % j] = " 6.000000E+02 0.000000E+00\n"
    return files


def source_files(vsource="0. 1.\n100. 1.\n200. 1.\n", vsink="0. -1.\n100. -1.\n200. -1.\n"):
    files = base_files(if_source="1")
    files["source_sink.in"] = "1\n1\n\n1\n2\n"  # a source in element 1, a sink in 2
    files["vsource.th"] = vsource
    files["vsink.th"] = vsink
    files["msource.th"] = "0. 10. 0.\n100. 10. 0.\n200. 10. 0.\n"
    return files


def structure_files(body="transfer\n1\n5.\n0 ! series\n", series=None, nudge="0.5"):
    """A transfer (or `body`) across the cells between x = 100 and 200 m,
    its levels taken at nodes 1 and 5."""
    files = base_files(ihydraulics="1")
    text = "1 ! structures\n%s ! block_nudge\n1 gate\n2 1 5\n2 3\n7 8\n" % nudge
    files["hydraulics.in"] = text + body
    if series is not None:
        files["gate.th"] = series
    return files


WEIR = "weir\n%s\n-1. %s\n0.6 %s 1.\n%d ! series\n"


def weir(n="1", width="10.", fwd="1.", series=0):
    return WEIR % (n, width, fwd, series)


# --- The table of refused inputs ------------------------------------------------

def refused_cases():
    """(name, files, [parts of the message])."""
    b = base_files()
    tide = b["bctides.in"]
    assert tide.split("\n")[4].startswith("1.4051890274e-04 1. 0.")
    cases = [
        # bctides.in: line 5 holds frequency, nodal factor and argument;
        # lines 9 and 10 the amplitude and phase of the two boundary nodes.
        ("bctides frequency", with_line(b, "bctides.in", 5, "nan 1. 0."),
         [not_finite("bctides.in", "line 5")]),
        ("bctides nodal factor", with_line(b, "bctides.in", 5, "1.4051890274e-04 NaN 0."),
         [not_finite("bctides.in", "line 5")]),
        ("bctides amplitude", with_line(b, "bctides.in", 9, "nan 0"),
         [not_finite("bctides.in", "line 9")]),
        ("bctides phase", with_line(b, "bctides.in", 10, "1 inf"),
         [not_finite("bctides.in", "line 10")]),
        # Node values: line 3 holds node 1.
        ("drag.gr3", with_line(b, "drag.gr3", 4, "2 100. 0. nan"),
         [not_finite("drag.gr3", "line 4")]),
        ("hgrid depth", with_line(b, "hgrid.gr3", 4, "2 100. 0. nan"),
         [not_finite("hgrid.gr3", "line 4")]),
        ("hgrid coordinate", with_line(b, "hgrid.gr3", 5, "3 nan 0. 10."),
         [not_finite("hgrid.gr3", "line 5")]),
        ("vgrid sigma", with_line(b, "vgrid.in", 5, "3 1 -1.0 nan 0.0"),
         [not_finite("vgrid.in", "line 5")]),
    ]
    # Initial and nudging fields.
    ic = dict(b, **{"elev.ic": gr3(b, ["0."] + ["nan"] + ["0."] * (NP - 2))})
    ic["param.in"] = rh.set_params(ic["param.in"], {"ic_elev": "1"})
    cases.append(("elev.ic", ic, [not_finite("elev.ic", "line 4")]))
    nu = dict(b, **{"elev_nudge.gr3": gr3(b, ["0."] * (NP - 1) + ["nan"])})
    nu["param.in"] = rh.set_params(nu["param.in"], {"inu_elev": "1"})
    cases.append(("elev_nudge.gr3", nu, [not_finite("elev_nudge.gr3", "line %d" % (NP + 2))]))
    # Time histories read at set-up.
    et = dict(b, **{"bctides.in": BCTIDES_ELEV_TH,
                    "elev.th": ELEV_TH.replace("0.2", "nan")})
    cases.append(("elev.th record 2", et, [not_finite("elev.th", "line 2")]))
    cases.append(("vsource.th", source_files(vsource="0. nan\n100. 1.\n"),
                  [not_finite("vsource.th", "line 1")]))
    cases.append(("vsink.th", source_files(vsink="0. -1.\n100. -nan\n"),
                  [not_finite("vsink.th", "line 2")]))
    wind = base_files(nws="1", wtiminc="100.")
    wind["wind.th"] = "0. 1. 2.\n100. nan 2.\n200. 1. 2.\n"
    cases.append(("wind.th", wind, [not_finite("wind.th", "line 2")]))
    # hotstart.in: record 1 the time; records 2..9 the elements, then the
    # sides, the nodes and the depths.
    ns, _ = hotstart(b)
    node1 = 1 + NE + ns + 1
    for what, bad, rec in [("w", ("elem", 1, 0), 2),
                           ("elevation", ("node", 1, -1), node1),
                           ("tracer", ("node", 4, 0), node1 + 3),
                           ("depth", ("depth", 10, 0), node1 + NP + 9)]:
        h = base_files(ihot="1")
        h["hotstart.in"] = hotstart(h, bad=bad)[1]
        cases.append(("hotstart " + what, h, [not_finite("hotstart.in", "record %d" % rec)]))
    # hydraulics.in.
    cases += [
        ("block_nudge", structure_files(nudge="nan"), [not_finite("hydraulics.in", "line 2")]),
        ("nduplicate", structure_files(weir(n="0")),
         ["nduplicate must be at least 1", "hydraulics.in", "line 8"]),
        ("fraction", structure_files(weir(fwd="1.5")),
         ["flow fractions must be within 0..1", "hydraulics.in", "line 10"]),
        ("width", structure_files(weir(width="-3.")),
         ["negative width", "hydraulics.in", "line 10"]),
        ("coefficient", structure_files("weir\n1\n-1. 10.\n-0.6 1. 1.\n0\n"),
         ["negative coefficient", "hydraulics.in", "line 10"]),
        ("series time", structure_files(weir(series=1),
                                        series="0. 1 1 1. 1. -1. 10.\n300. 1 1 1. 1. -1. 10.\n"
                                               "200. 1 1 1. 1. -1. 10.\n"),
         ["structure series must not decrease", "gate.th", "line 3"]),
        ("series fraction", structure_files(weir(series=1),
                                            series="0. 1 1 1. 1. -1. 10.\n300. 1 1 2. 1. -1. 10.\n"),
         ["flow fractions must be within 0..1", "gate.th", "line 2"]),
        ("series value", structure_files(weir(series=1),
                                         series="0. 1 1 1. 1. -1. 10.\n300. 1 1 1. 1. nan 10.\n"),
         [not_finite("gate.th", "line 2")]),
    ]
    # param.in: keys that parse but cannot give a sound run (the unit tests
    # of the reader hold every such key; these show the whole run ends).
    for key, value, extra, msg in [
            ("thetai", "0.", {}, "INIT: thetai in param.in must be within 0.5..1"),
            ("mxitn", "0", {}, "INIT: mxitn in param.in must be at least 1"),
            ("drampwind", "-1.", {"nws": "1", "wtiminc": "100."},
             "INIT: drampwind in param.in must be positive"),
            ("nws", "5", {}, "readers are not called by the time step"),
            # 0.5e9 records per side and level pass the reader; with the
            # sides and 3 levels of the grid the buffer count passes 2^31.
            ("s1_mxnbt", "0.5e9", {}, "INIT: s1_mxnbt in param.in too large for the backtracking"),
    ]:
        p = base_files(**extra)
        p["param.in"] = rh.set_params(p["param.in"], {key: value})
        cases.append(("param %s = %s" % (key, value), p, [msg]))
    return cases


def run_all(cases):
    """Runs every case on 1 and 2 processes, four runs at a time (the runs
    mostly wait for their launcher); returns
    {(name, np): result}."""
    out = {}

    def one(case, np):
        name, files, _ = case
        return (name, np), rh.run(np, files, timeout=120)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        jobs = [pool.submit(one, c, np) for c in cases for np in (1, 2)]
        for j in jobs:
            key, r = j.result()
            out[key] = r
    return out


def check_refused(test, cases):
    """Every case ends on 1 and 2 processes before the first step, with a
    message that holds every part."""
    results = run_all(cases)
    for name, _, parts in cases:
        for np in (1, 2):
            r = results[(name, np)]
            with test.subTest(case=name, np=np):
                test.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
                aborts = [l for l in r.stdout.splitlines() if ": ABORT: " in l]
                test.assertTrue(aborts, r.stdout + r.stderr)
                for p in parts:
                    test.assertIn(p, r.stdout, r.stdout + r.stderr)
                test.assertNotIn(FIRST_STEP, r.stdout)
                # Another rank's abort may end rank 0 before it opens the log.
                if r.exists("mirror.out"):
                    test.assertNotIn("Run completed successfully", r.read("mirror.out"))


class RefusedAtSetUp(unittest.TestCase):
    def test_table_of_bad_values(self):
        check_refused(self, refused_cases())


if __name__ == "__main__":
    unittest.main(verbosity=2)
