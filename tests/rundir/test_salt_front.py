"""A salt front over a drying bed, upwind, TVD and implicit TVD, on 1, 2, 3
and 4 processes.

A salinity front and a temperature slope lie on a channel whose bed rises
out of the water towards its closed east end (the east part is land,
inunfl = 1), and the tide floods and dries the slope for 24 steps.  The
transport has no sources there, so every tracer of every element must stay
within the range of its initial values (an independent bound: an upwind
or a limited update is a weighted mean of the values it mixes).

At the front the fluxes of some columns once did not close with their
volume change: an element with a node that had just dried kept its levels
while its sides still carried the elevation solve's flow, and a node whose
ball held a dry element passed half the layer fluxes on unchanged.  The rest
of such a column's net inflow left through its free surface, which the
upwind column does not see, so the column took in more than its volume
held: the salinity overshot its neighbours, spread, and ended the run in
step 13 with "EQSTATE: Impossible dry (7)" (salinity -132 upwind, -105
TVD).  Uniform tracers hide this, as every term of the update is a
difference.  The state on 2, 3 and 4 processes must be the one-process
state to the bit.

A second, fast ebb (a 4 m tide over 90 steps) dries the slope so quickly
that some columns whose node has just dried would lose more than half
their height in one step: they shrink to half, and the rest enters
through their surface with the column's own values, which must keep them
within the initial range as well.

The implicit TVD scheme advances the side faces in sub-steps and then the
vertical faces over the whole step.  At the front a thin prism can pass out
through its sides more than it holds while the prism above feeds it through
the level between them (the flood), or its column loses more than half its
height (the ebb): split that way, the prism would run dry between the two
stages.  It once took the new volume instead and then put back what the
column seemed to lose where its values changed most, so that the salinity
rose to 1 psu above the initial range in the flood and 5 psu in the ebb.
"""
import itertools
import unittest

import combine_hotstart as ch
import rundir_harness as rh
import test_reproducible as tr

PROCESSES = (1, 2, 3, 4)
# (tide amplitude in m, steps): the flood of the front, and a fast ebb.
TIDES = ((1.0, 24), (4.0, 90))


def salt_front_files(itr_met, tide, steps):
    files = tr.channel()
    args = list(tr.CHANNEL)
    args[args.index("--depth") + 1] = "1.0 - 0.0015*x"
    args[args.index("--tide") + 1] = repr(tide)
    files.update(rh.grid_files(*args, "--field", "drag.gr3=0.0025"))
    files["temp.ic"] = tr.node_field(files, "temp", lambda x, y: 10 + x / 1000 + y / 300)
    files["salt.ic"] = tr.node_field(
        files, "salt", lambda x, y: 30 - 20 / (1 + 2 ** ((1000 - x) / 150)))
    params = {"nramp": "0", "inunfl": "1", "ibcc": "1", "itransport": "1",
              "itr_met": str(itr_met)}
    if itr_met >= 2:
        tr.tvd_everywhere(files)
        params["h_tvd"] = "1."
    files["param.in"] = rh.set_params(files["param.in"], dict(params, **tr.steps_params(steps)))
    return files


def initial_range(ic):
    """(min, max) of the node values of a ".ic" file."""
    lines = ic.splitlines()
    n = int(lines[1].split()[1])
    vals = [float(l.split()[3]) for l in lines[2:2 + n]]
    return min(vals), max(vals)


class SaltFrontOverDryingBed(unittest.TestCase):
    def test_tracers_stay_within_their_initial_range(self):
        for (tide, steps), itr_met in itertools.product(TIDES, (1, 2, 3)):
            files = salt_front_files(itr_met, tide, steps)
            bounds = [initial_range(files["temp.ic"]), initial_range(files["salt.ic"])]
            ref = None
            for nproc in PROCESSES:
                with self.subTest(tide=tide, itr_met=itr_met, np=nproc), rh.RunDir(files) as rd:
                    r = rd.run(nproc)
                    self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-1000:])
                    s = ch.combine(r.path("outputs"), steps)
                    # The fluxes of the front columns do not depend on the
                    # decomposition: the state is the one-process state to the bit.
                    if ref is None:
                        ref = s
                    else:
                        self.assertEqual(tr.largest_difference(ref, s), (0.0, 0))
                    # Element records: per level the vertical velocity, then each tracer.
                    out = []
                    for g, (dry, vals) in sorted(s.elements.items()):
                        for k in range(s.nvrt):
                            for m, (lo, hi) in enumerate(bounds):
                                v = vals[k * (1 + s.ntracers) + 1 + m]
                                if not lo - 1e-9 <= v <= hi + 1e-9:
                                    out.append((g, k + 1, m + 1, v))
                    self.assertEqual(out[:5], [], "%d values outside" % len(out))


if __name__ == "__main__":
    unittest.main()
