#!/usr/bin/python3
"""Convergence of wetting and drying on Thacker's planar oscillation in a
paraboloid bowl (tests/rundir/wetdry_cases.py describes the case).

For each grid spacing and wet/dry method the run goes `periods` periods of
100 steps, writing the elevation every `every` steps, and the script prints

  volume   the relative change of the water volume (the integral of the
           elevation plus depth, 8-byte hot-start state at the end);
  neg      the deepest elevation below the bed at a dry node (m);
  centre   the largest error of the elevation at the bowl centre, relative
           to the analytic |zeta(0)| = eta^2 D / a^2;
  surface  the largest RMS error of the wet elevations over the records,
           relative to the surface amplitude 2 eta D / a;
  shore    the largest error of the two shoreline positions on the axis, in
           grid spacings;
  amp      the range of the east shoreline in the last period over its
           analytic range.

Usage: bench/thacker_bowl.py [--dx 100,50] [--inunfl 0,1] [--periods 3]
       [--np 4] [--h0 0.01] [--every 5] [--exe build/talvex] [--keep DIR]
"""
import argparse
import math
import os
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(TOP, "tests", "rundir"), os.path.join(TOP, "tools")]

import combine_hotstart  # noqa: E402
import read_stack  # noqa: E402
import rundir_harness as rh  # noqa: E402
import wetdry_cases as wd  # noqa: E402


def metrics(files, r, dx, steps, h0):
    nodes, elems = wd.grid_of(files)
    eta0 = wd.initial_elevation(files)
    dp = {g: v[2] for g, v in nodes.items()}
    vol0 = wd.integral(nodes, elems, {g: eta0[g] + dp[g] for g in nodes})
    c = combine_hotstart.combine(r.path("outputs"), steps)
    eta = {g: c.nodes[g][0] for g in nodes}
    vol = wd.integral(nodes, elems, {g: eta[g] + dp[g] for g in nodes})
    neg = min(min(eta[g] + dp[g] for g in nodes if c.nodes[g][1] == 1), 0.0)
    centre = min(nodes, key=lambda g: nodes[g][0] ** 2 + nodes[g][1] ** 2)
    axis = sorted((g for g in nodes if nodes[g][1] == 0.0), key=lambda g: nodes[g][0])
    zc0 = abs(wd.surface(0.0, 0.0))
    ecentre = esurf = eshore = 0.0
    east = []
    for t, _, by in read_stack.read_global(r.path("outputs"), "elev.61", 1):
        z = {g: by[g][0] for g in by}
        ecentre = max(ecentre, abs(z[centre] - wd.surface(nodes[centre][0], t)) / zc0)
        wet = [g for g in nodes if z[g] + dp[g] > h0 and wd.surface(nodes[g][0], t) + dp[g] > 0]
        rms = math.sqrt(sum((z[g] - wd.surface(nodes[g][0], t)) ** 2 for g in wet) / len(wet))
        esurf = max(esurf, rms / (2 * wd.ETA * wd.D / wd.A))
        wetx = [nodes[g][0] for g in axis if z[g] + dp[g] > h0]
        xw, xe = wd.shoreline(t)
        eshore = max(eshore, abs(min(wetx) - xw) / dx, abs(max(wetx) - xe) / dx)
        if t > (steps / 100 - 1) * wd.PERIOD:
            east.append(max(wetx))
    amp = (max(east) - min(east)) / (2 * wd.ETA) if east else float("nan")
    return (vol - vol0) / vol0, neg, ecentre, esurf, eshore, amp


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--dx", default="100,50")
    p.add_argument("--inunfl", default="0,1")
    p.add_argument("--periods", type=float, default=3)
    p.add_argument("--np", type=int, default=4)
    p.add_argument("--h0", type=float, default=0.01)
    p.add_argument("--every", type=int, default=5)
    p.add_argument("--thetai", type=float, default=0.5)
    p.add_argument("--exe", default=os.path.join(TOP, "build", "talvex"))
    p.add_argument("--keep", default=None, help="copy run directories under this folder")
    o = p.parse_args(argv)
    os.environ.setdefault("TALVEX_EXE", os.path.abspath(o.exe))
    os.environ.setdefault("TALVEX_SOURCE_DIR", TOP)
    steps = int(round(100 * o.periods))
    print("dx  inunfl  volume     neg(m)   centre   surface  shore(dx) amp   time(s)")
    for dx in (float(v) for v in o.dx.split(",")):
        for inunfl in (int(v) for v in o.inunfl.split(",")):
            files = wd.bowl_files(dx, inunfl, steps, h0=o.h0, output_every=o.every,
                                  thetai=o.thetai)
            with rh.RunDir(files) as rd:
                t0 = time.time()
                r = rd.run(o.np, timeout=7200)
                el = time.time() - t0
                if r.returncode != 0:
                    print("dx %g inunfl %d failed:\n%s%s" % (dx, inunfl, r.stdout[-2000:],
                                                             r.stderr[-2000:]))
                    continue
                m = metrics(files, r, dx, steps, o.h0)
                print("%-4g %d  %10.3e %8.4f %8.4f %8.4f %8.2f %6.3f %7.1f"
                      % ((dx, inunfl) + m + (el,)))
                sys.stdout.flush()
                if o.keep:
                    import shutil
                    shutil.copytree(rd.dir, os.path.join(o.keep, "dx%g_inunfl%d" % (dx, inunfl)),
                                    dirs_exist_ok=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
