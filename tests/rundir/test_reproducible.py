"""Reproducibility across decompositions: one run of a small case on 1, 2, 3
and 4 processes leaves, after its last step, the same whole-grid state to
the bit, and the same station series and whole-domain totals (elevation
in the run log, tracer masses in "total_TR.dat"), to the last digit.

The state compared is every flag and 8-byte value of the per-process
hot-start files of the last step, joined by global number
(tools/combine_hotstart.py): elevations, dry flags, velocities at sides and
elements, tracers, turbulence quantities, non-hydrostatic pressure and
depths.  A difference in any bit of any value fails the case.

Each case is one line of CASES: a name, a function that returns the inputs
and the "param.in" changes, the number of steps, and a bound.  A bound of None asks for bit
identity; a number allows that largest absolute difference, and is set only
where a cause outside these sums keeps the runs apart (the reason is given
at the case).
"""
import os
import threading
import unittest

import combine_hotstart as ch
import read_stack
import rundir_harness as rh
from test_restart import history, node_field

DT = 100.0
PROCS = (1, 2, 3, 4)
# Processes that may run at once (the test's share of the machine); the
# runs of all cases are spread over them.
SLOTS = 4


def steps_params(steps):
    return {"rnday": repr(steps * DT / 86400.0), "nspool": str(steps),
            "ihfskip": str(steps), "hotout": "1", "hotout_write": str(steps),
            "nspool_sta": "1"}


# Stations on grid nodes, on element edges and inside elements, many of
# them on the edges between subdomains of some decomposition; every
# variable but the wind.
STATIONS = "1 1 0 0 1 1 1 1 1\n%d\n" % 24 + "".join(
    "%d %r %r %r\n" % (i + 1, 75.0 + 162.5 * i, 200.0 if i % 3 else 150.0, -1.0 - i % 5)
    for i in range(24))


# A channel smaller than the harness's (20 x 4 cells of 100 m, 11 levels),
# which still gives every process of 4 an interface.
CHANNEL = ("channel", "--length", "2000", "--width", "400", "--nx", "20", "--ny", "4",
           "--depth", "10.0", "--open", "west", "--vgrid", "sigma", "--nvrt", "11",
           "--tide", "1.0")


def channel(vgrid="sigma", *fields):
    args = list(CHANNEL)
    args[args.index("--vgrid") + 1] = vgrid
    for f in fields:
        args += ["--field", f]
    return rh.example_files(*args)


def example():
    # No ramp: the tide works at full strength from the first step.
    return channel(), {"nramp": "0"}


def baroclinic():
    """A salinity and temperature front across the channel, with the GLS
    closure (which reads its diffusivity limits)."""
    files = channel("sigma", "diffmin.gr3=1e-6", "diffmax.gr3=1.0")
    params = {"nramp": "0"}
    files["temp.ic"] = node_field(files, "temp", lambda x, y: 10 + x / 1000 + y / 300)
    files["salt.ic"] = node_field(files, "salt", lambda x, y: 30 - 20 / (1 + 2 ** ((1000 - x) / 150)))
    params.update({"ibcc": "0", "itur": "3"})
    return files, params


def tvd_everywhere(files):
    """"tvd.prop": every element takes the TVD scheme."""
    ne = int(files["hgrid.gr3"].splitlines()[1].split()[0])
    files["tvd.prop"] = "".join("%d 1\n" % i for i in range(1, ne + 1))


def tvd():
    files, params = baroclinic()
    tvd_everywhere(files)
    params.update({"itr_met": "2", "h_tvd": "1."})
    return files, params


def tvd_implicit():
    files, params = baroclinic()
    tvd_everywhere(files)
    params.update({"itr_met": "3", "h_tvd": "1."})
    return files, params


def with_inputs(make_case, **changes):
    """A case with further "param.in" changes."""
    def make():
        files, params = make_case()
        params.update(changes)
        return files, params
    return make


def with_params(**changes):
    return with_inputs(example, **changes)


def nonhydrostatic():
    return channel("sz"), {"nramp": "0", "nonhydro": "1"}


def structures():
    """The structure of the structures test, on the harness's channel."""
    import test_structures
    files, _ = test_structures.structure_files()
    return files, {"nramp": "0"}


def wind():
    files, params = example()
    files["wind.th"] = history(400.0, 20, lambda i: 3.0 + (i * 3) % 4, lambda i: -2.0 + i % 3)
    params.update({"nws": "1", "wtiminc": "400"})
    return files, params


def sources():
    files, params = baroclinic()
    files["source_sink.in"] = "1\n50\n\n1\n130\n"  # a source and a sink element
    files["vsource.th"] = history(350.0, 20, lambda i: 5.0 + i % 3)
    files["msource.th"] = history(450.0, 20, lambda i: 15.0 + i % 2, lambda i: 1.0 + i % 4)
    files["vsink.th"] = history(700.0, 20, lambda i: -2.0 - i % 2)
    params.update({"if_source": "1"})
    return files, params


def wetting_drying():
    """The tide floods a bed that rises above the water towards the closed
    end (inunfl 1): the shore starts near x = 900 m, where the bed leaves
    the still water, and the front climbs to about x = 1400 m in 24 steps,
    across interfaces of every decomposition of 2, 3 and 4 processes."""
    files = channel()
    depth = "1.5 - x/600"
    files.update(rh.grid_files(*[depth if a == "10.0" else a for a in CHANNEL],
                               "--field", "drag.gr3=0.0025"))
    return files, {"nramp": "0", "inunfl": "1"}


def sediment():
    """The sediment model moves the bed under the tide (Engelund-Hansen, no
    threshold, log-law drag driving the flow), with the slope and extrema bed
    filters, so bed changes on interfaces are filtered too."""
    files, params = example()
    n = int(files["hgrid.gr3"].splitlines()[1].split()[1])
    lines = files["drag.gr3"].splitlines()
    files["rough.gr3"] = "\n".join(lines[:2] + [" ".join(l.split()[:3] + ["0.001"])
                                                for l in lines[2:2 + n]]) + "\n"
    files["dod2i.in"] = rh.set_params(files["dod2i.in"], {
        "IMORPHO": "1", "ITRANS": "1", "IDRAG": "-2", "TRANSFAC": "200.", "IFILT": "3"})
    params.update({"bfric": "1"})
    return files, params


def interface_nodes(outputs_dir):
    """Global numbers of the nodes resident on more than one process."""
    first = read_stack.read_mapping(os.path.join(outputs_dir, "local_to_global_0000"))
    seen = {}
    for r in range(first["nproc"]):
        m = read_stack.read_mapping(os.path.join(outputs_dir, "local_to_global_%04d" % r))
        for g in m["iplg"]:
            seen[g] = seen.get(g, 0) + 1
    return {g for g, n in seen.items() if n > 1}


def front_crossed_an_interface(state):
    """A node that two processes hold, whose bed stands above the still
    water of the start (so it began dry), is wet at the end."""
    return any(state.nodes[g][1] == 0 and state.depths[g] < 0 for g in state.interface)


def bed_moved_at_an_interface(state):
    """The bed, 10 m deep at the start, has moved at a node that two
    processes hold."""
    return any(state.depths[g] != 10.0 for g in state.interface)


# What a case must show on every decomposition of several processes, so
# that it exercises what it is there for.
SHOWS = {"wetting_drying": front_crossed_an_interface,
         "wetting_drying_midpoint": front_crossed_an_interface,
         "sediment": bed_moved_at_an_interface}


# name, inputs, steps, bound (None: identical to the bit)
CASES = [
    ("barotropic", example, 24, None),
    # Without the Shapiro filter every process computes its ghost sides'
    # velocities itself, as no refresh follows.
    ("no_shapiro_filter", with_params(ishapiro="0"), 12, None),
    ("baroclinic_tvd_gls", tvd, 12, None),
    ("baroclinic_tvd_implicit_gls", tvd_implicit, 12, None),
    # Feet in ghost Kriging elements are kriged by the element's owner at the
    # point where they were found.
    ("elad_kriging", with_params(inter_mom="1"), 24, None),
    ("upwind_momentum", with_params(iupwind_mom="1"), 12, None),
    ("laplacian_viscosity", with_params(ihorcon="1"), 12, None),
    ("bilaplacian_viscosity", with_params(ihorcon="2"), 12, None),
    ("nonhydrostatic", nonhydrostatic, 6, None),
    ("structures", structures, 6, None),
    ("wind", wind, 12, None),
    ("sources", sources, 12, None),
    # Backtracked paths slide along the dry bed and cross subdomain edges.
    ("wetting_drying", wetting_drying, 24, None),
    # The midpoint backtracking on the same bed: half steps that leave a
    # subdomain are walked on by its neighbours, and the full step is made
    # where the sub-step began.
    ("wetting_drying_midpoint", with_inputs(wetting_drying, nadv="2"), 24, None),
    ("sediment", sediment, 12, None),
]


def run_case(name, make, steps, nproc):
    files, params = make()
    files["param.in"] = rh.set_params(files["param.in"], dict(params, **steps_params(steps)))
    files["station.in"] = STATIONS
    with rh.RunDir(files) as rd:
        r = rd.run(nproc)
        if r.returncode != 0:
            raise AssertionError("%s on %d processes failed:\n%s%s" % (
                name, nproc, r.stdout[-3000:], r.stderr[-2000:]))
        state = ch.combine(r.path("outputs"), steps)
        state.interface = interface_nodes(r.path("outputs")) if nproc > 1 else set()
        state.stations = {n: r.read("outputs/" + n) for n in r.listdir("outputs")
                          if n.startswith("staout_")}
        # Whole-domain totals of the run log and the tracer totals.
        state.stations["etatot"] = [l for l in r.read("mirror.out").splitlines() if "etatot" in l]
        state.stations["total_TR.dat"] = r.read("total_TR.dat")
    return state


def run_all(cases):
    """Every run of the cases, SLOTS processes at a time, largest first:
    {(name, nproc): state or the exception of a failed run}."""
    jobs = sorted(((name, make, steps, n) for name, make, steps, _ in cases for n in PROCS),
                  key=lambda j: -j[3])
    free = [SLOTS]
    cond = threading.Condition()
    out = {}

    def work(job):
        try:
            out[(job[0], job[3])] = run_case(*job)
        except Exception as e:  # reported by the case's comparison
            out[(job[0], job[3])] = e
        finally:
            with cond:
                free[0] += job[3]
                cond.notify_all()

    threads = []
    for job in jobs:
        with cond:
            cond.wait_for(lambda: free[0] >= job[3])
            free[0] -= job[3]
        t = threading.Thread(target=work, args=(job,))
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    return out


def largest_difference(a, b):
    """The largest absolute difference over every value of two states, and
    the number of values that differ in any bit (flags count by value)."""
    worst, count = 0.0, 0
    for sec in ("elements", "sides", "nodes", "depths"):
        A, B = getattr(a, sec), getattr(b, sec)
        assert sorted(A) == sorted(B), sec
        for g in A:
            x, y = ch._flat(A[g] if isinstance(A[g], tuple) else (A[g],)), \
                ch._flat(B[g] if isinstance(B[g], tuple) else (B[g],))
            if ch._bits(tuple(x)) == ch._bits(tuple(y)):
                continue
            for u, v in zip(x, y):
                if ch._bits((u,)) != ch._bits((v,)):
                    count += 1
                    worst = max(worst, abs(u - v) if not isinstance(u, int) else float("inf"))
    return worst, count


class Reproducible(unittest.TestCase):
    def test_same_state_on_any_process_count(self):
        only = os.environ.get("TALVEX_REPRO_CASES")
        cases = [c for c in CASES if not only or c[0] in only.split(",")]
        runs = run_all(cases)
        for name, make, steps, bound in cases:
            with self.subTest(case=name):
                states = {n: runs[(name, n)] for n in PROCS}
                for n in PROCS:
                    if isinstance(states[n], Exception):
                        raise states[n]
                ref = states[1]
                self.assertEqual(ref.mismatches, [])
                for n in PROCS[1:]:
                    s = states[n]
                    self.assertEqual(s.mismatches[:3], [], "%s on %d: copies differ" % (name, n))
                    self.assertEqual((s.time, s.step), (ref.time, ref.step))
                    if name in SHOWS:
                        self.assertTrue(SHOWS[name](s), "%s on %d: %s" % (name, n, SHOWS[name].__doc__))
                    worst, count = largest_difference(ref, s)
                    if os.environ.get("TALVEX_REPRO_VERBOSE"):
                        print("%s np=%d: %d values differ, largest %.3g" % (name, n, count, worst))
                    if bound is None:
                        self.assertEqual(s.stations, ref.stations, "%s on %d: station series" % (name, n))
                        self.assertEqual(count, 0, "%s on %d processes: %d values differ from "
                                         "1 process, largest by %.3g" % (name, n, count, worst))
                    else:
                        self.assertLessEqual(worst, bound, "%s on %d processes" % (name, n))


if __name__ == "__main__":
    unittest.main()
