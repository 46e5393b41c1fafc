#!/usr/bin/python3
"""Convergence of wetting and drying on Thacker's planar oscillation in a
paraboloid bowl (tests/rundir/wetdry_cases.py describes the case).

For each grid spacing and wet/dry method the run goes `periods` periods of
100 steps, writing the elevation every `every` steps, and the script prints
the errors of wetdry_cases.metrics: volume change, lowest depth at a dry
node, centre elevation, surface, shoreline counted in whole nodes (in
grid spacings), shoreline where the linear surface meets the bed (in m)
and the range of the east shoreline in the last period.

Usage: bench/thacker_bowl.py [--dx 100,50] [--inunfl 0,1] [--periods 3]
       [--np 4] [--h0 0.01] [--every 5] [--steps-per-period 100] [--canal]
       [--exe build/talvex] [--keep DIR]
       [--param KEY=VALUE ...]
"""
import argparse
import os
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(TOP, "tests", "rundir"), os.path.join(TOP, "tools")]

import rundir_harness as rh  # noqa: E402
import wetdry_cases as wd  # noqa: E402


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--dx", default="100,50")
    p.add_argument("--inunfl", default="0,1")
    p.add_argument("--periods", type=float, default=3)
    p.add_argument("--np", type=int, default=4)
    p.add_argument("--h0", type=float, default=0.01)
    p.add_argument("--every", type=int, default=5)
    p.add_argument("--thetai", type=float, default=0.5)
    p.add_argument("--steps-per-period", type=int, default=100)
    p.add_argument("--canal", action="store_true",
                   help="one element wide across a parabolic canal (same closed form on the axis)")
    p.add_argument("--exe", default=os.path.join(TOP, "build", "talvex"))
    p.add_argument("--keep", default=None, help="copy run directories under this folder")
    p.add_argument("--param", action="append", default=[], metavar="KEY=VALUE",
                   help="another run parameter (param.in), e.g. iupwind_mom=1")
    o = p.parse_args(argv)
    os.environ.setdefault("TALVEX_EXE", os.path.abspath(o.exe))
    os.environ.setdefault("TALVEX_SOURCE_DIR", TOP)
    steps = int(round(o.steps_per_period * o.periods))
    print("dx  inunfl  volume     neg(m)   centre   surface  shore(dx) line(m) amp   time(s)")
    for dx in (float(v) for v in o.dx.split(",")):
        for inunfl in (int(v) for v in o.inunfl.split(",")):
            files = wd.bowl_files(dx, inunfl, steps, h0=o.h0, output_every=o.every,
                                  thetai=o.thetai, steps_per_period=o.steps_per_period,
                                  canal=o.canal)
            if o.param:
                files["param.in"] = rh.set_params(
                    files["param.in"], dict(kv.split("=", 1) for kv in o.param))
                if "nadv=0" in o.param:  # no momentum advection anywhere
                    lines = files["hgrid.gr3"].splitlines()
                    n = int(lines[1].split()[1])
                    files["adv.gr3"] = "\n".join(
                        lines[:2] + [" ".join(l.split()[:3] + ["0"]) for l in lines[2:2 + n]]) + "\n"
            with rh.RunDir(files) as rd:
                t0 = time.time()
                r = rd.run(o.np, timeout=7200)
                el = time.time() - t0
                if r.returncode != 0:
                    print("dx %g inunfl %d failed:\n%s%s" % (dx, inunfl, r.stdout[-2000:],
                                                             r.stderr[-2000:]))
                    continue
                m = wd.metrics(files, r, dx, steps, o.h0)
                print("%-4g %d  %10.3e %8.4f %8.4f %8.4f %8.2f %7.1f %6.3f %7.1f"
                      % ((dx, inunfl) + tuple(m[k] for k in ("volume", "neg", "centre", "surface",
                                                             "shore", "shoreline", "amp")) + (el,)))
                sys.stdout.flush()
                if o.keep:
                    import shutil
                    shutil.copytree(rd.dir, os.path.join(o.keep, "dx%g_inunfl%d" % (dx, inunfl)),
                                    dirs_exist_ok=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
