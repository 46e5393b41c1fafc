"""Tracers entering through an open boundary: a channel fed at its west end
by a constant discharge (1 m/s) and held at level 0 at its east end is
flushed four times over; the water that fills it carries the concentration
that the west boundary's tracer type prescribes:

- type 1, the boundary history "TEM_1.th" at the time of the step;
- type 2, the constant of "bctides.in";
- type 3, the initial concentration of the boundary element, the mean over
  its nodes of the initial field (not the value at the boundary nodes);
- type 4, the per-node and per-level history "SAL_3D.th".

A nudging factor below 1 mixes the element's own value into the inflow; the
channel still fills with the prescribed value.  On 1 to 4 processes.
"""
import struct
import unittest

import read_stack
import rundir_harness as rh

LENGTH, WIDTH, NX, NY, DEPTH, NVRT = 2000.0, 200.0, 10, 2, 5.0, 5
DT, STEPS = 100.0, 40
DISCHARGE = 1000.0          # m3/s: 1 m/s through the 200 m x 5 m section
TEMP0 = lambda x: 7.0 + 0.002 * x   # initial temperature
SALT0 = 2.0                          # initial salinity

# West boundary nodes (boundary 2 of the generated grid, in segment order).
WEST_NODES = 3


def type_block(kind, value, nudge):
    """Lines of one tracer block of "bctides.in"."""
    if kind == 2:
        return "%r\n%r\n" % (value, nudge)
    return "%r\n" % nudge


def history_th(times_values):
    return "".join("%r %r\n" % tv for tv in times_values)


def tr3d_th(times_values):
    """A binary per-node history: per record the time, then for each west
    boundary node and level one value (4-byte reals)."""
    out = b""
    for t, v in times_values:
        out += struct.pack("<f", t) + struct.pack("<%df" % (WEST_NODES * NVRT), *([v] * (WEST_NODES * NVRT)))
    return out


def channel(tem, sal):
    """The channel with west tracer conditions tem = (type, value, nudge) for
    temperature and sal for salinity."""
    files = rh.example_files("channel", "--length", str(LENGTH), "--width", str(WIDTH),
                             "--nx", str(NX), "--ny", str(NY), "--depth", str(DEPTH),
                             "--open", "west,east", "--vgrid", "sigma", "--nvrt", str(NVRT),
                             "--tide", "0")
    # Boundary 1 is the east end (level 0), boundary 2 the west end (inflow,
    # negative along the outward normal).
    files["bctides.in"] = (
        "open channel\n0 0. ! no tidal potential\n0 ! no forcing frequencies\n2 ! open boundaries\n"
        "3 2 0 0 0 ! east: elevation constant, tracers as they come\n0.\n"
        "%d 0 2 %d %d ! west: constant discharge, tracer types\n%r\n" % (WEST_NODES, tem[0], sal[0], -DISCHARGE)
        + type_block(*tem) + type_block(*sal))
    lines = files["hgrid.gr3"].splitlines()
    ne, np_ = (int(v) for v in lines[1].split()[:2])
    nodes = [l.split()[:3] for l in lines[2:2 + np_]]
    # No bottom drag: the inflow moves every level alike, so that the bottom
    # water is flushed as fast as the surface water.
    for name, fn in (("temp.ic", lambda x: TEMP0(x)), ("salt.ic", lambda x: SALT0),
                     ("drag.gr3", lambda x: 0.0)):
        files[name] = "%s\n%d %d\n" % (name, ne, np_) + "".join(
            "%s %s %s %r\n" % (k, x, y, fn(float(x))) for k, x, y in nodes)
    files["param.in"] = rh.set_params(files["param.in"], {
        "itransport": "1", "nramp": "0", "rnday": repr(STEPS * DT / 86400.0), "nspool": "10",
        "ihfskip": str(STEPS), "hotout": "0", "temp.63": "1", "salt.63": "1", "itr_met": "1"})
    return files


# Records every 500 s, the first at 0 apart from the later ones: a run that
# kept the first record, or did not move on, would not fill with the later.
TEM_HISTORY = [(500.0 * i, 0.0 if i == 0 else 20.0) for i in range(11)]
SAL_HISTORY = [(500.0 * i, 30.0 if i == 0 else 15.0) for i in range(11)]

# The boundary element of each west side has two nodes at x = 0 and one at
# x = 200 m.
TYPE3_VALUE = (2 * TEMP0(0.0) + TEMP0(200.0)) / 3

CASES = [
    # (temperature condition, salinity condition, files, temperature, salinity)
    ("history and constant", (1, None, 1.0), (2, 12.0, 1.0), {"TEM_1.th": history_th(TEM_HISTORY)},
     20.0, 12.0),
    ("initial and 3-D history", (3, None, 1.0), (4, None, 1.0), {"SAL_3D.th": tr3d_th(SAL_HISTORY)},
     TYPE3_VALUE, 15.0),
    ("nudged", (3, None, 0.5), (2, 12.0, 0.5), {}, TYPE3_VALUE, 12.0),
]


class InflowingTracers(unittest.TestCase):
    def final_values(self, r, name):
        recs = read_stack.read_global(r.path("outputs"), name, 1)
        self.assertEqual(recs[-1][1], STEPS)
        return recs[-1][2]

    def test_channel_fills_with_the_boundary_value(self):
        for what, tem, sal, extra, t_in, s_in in CASES:
            files = channel(tem, sal)
            files.update(extra)
            for nproc in (1, 2, 3, 4):
                with self.subTest(case=what, np=nproc):
                    r = rh.run(nproc, files)
                    self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-2000:])
                    for name, want, start in (("temp.63", t_in, TEMP0(LENGTH)), ("salt.63", s_in, SALT0)):
                        values = self.final_values(r, name)
                        self.assertEqual(len(values), (NX + 1) * (NY + 1))
                        worst = max(abs(v - want) for _, levels in values.values() for v in levels)
                        # Four flushes leave nothing of the initial water
                        # (what remains is below the 4-byte output's
                        # resolution and the scheme's round-off).
                        self.assertLess(worst, 1e-4 * abs(want - start), (name, want, worst))


if __name__ == "__main__":
    unittest.main(verbosity=2)
