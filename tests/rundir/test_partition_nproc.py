#!/usr/bin/python3
"""Element partition on 3 and 7 processes.

The MPI unit tests of the partition run on 1, 2, 3 and 4 processes; this
check runs the same test program on a count that does not divide the grids
evenly (3) in the run-directory suite as well, and on one that gives small
uneven blocks (7).
"""

import os
import subprocess
import sys


def main():
    exe = os.path.join(os.getcwd(), "PartitionMpiTest")
    if not os.path.exists(exe) and os.environ.get("TALVEX_EXE"):
        exe = os.path.join(os.path.dirname(os.environ["TALVEX_EXE"]), "tests", "PartitionMpiTest")
    if not os.path.exists(exe):
        print("PartitionMpiTest not built: " + exe)
        return 1
    mpiexec = os.environ.get("TALVEX_MPIEXEC", "mpirun")
    env = dict(os.environ)
    env.setdefault("TALVEX_PYTHON", "/usr/bin/python3")
    failed = 0
    for n in (3, 7):
        cmd = [mpiexec, "--oversubscribe", "--bind-to", "none", "-np", str(n), exe]
        r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=600)
        if r.returncode != 0:
            print(r.stdout)
            print("FAILED on %d processes (exit %d)" % (n, r.returncode))
            failed += 1
        else:
            print("passed on %d processes" % n)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
