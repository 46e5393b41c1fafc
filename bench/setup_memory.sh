#!/usr/bin/env bash
# Peak resident memory per process of set-up, from a real talvex run on a
# generated run directory (a channel of right triangles, 500k elements by
# default), on 1 and on 4 processes.
#
# Each rank runs under /usr/bin/time, which reports its maximum resident set
# size.  The figure is set beside the bytes of the state catalogue that
# set-up allocates for that rank's subdomain (computed from the subdomain
# sizes the run writes to "mirror.out") and beside the whole-grid lists that
# every process keeps by design (global-to-local chains, element owners).
# What remains is the local grid, the partitioner, the MPI library and the
# program itself; it should shrink with the process count like the local
# grid does, apart from a constant, if no process keeps a whole-grid copy.
#
# Usage: bench/setup_memory.sh [talvex executable] [process counts...]
#   env NX, NY (cells along and across the channel, 2 triangles per cell;
#   default 500 x 500 = 500000 elements), NVRT (levels, default 21),
#   VGRID (sigma or sz, default sigma), KEEP=1 keeps the run directories.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/rundir.sh"
bench_setup 500 500 21 talvex_setup_mem "$@"
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 1; }

echo "grid: channel ${nx} x ${ny} cells ($((2 * nx * ny)) elements), vgrid $vgrid, nvrt $nvrt"
make_rundir "$work/grid" 0  # set-up and the end of the run, no step

for np in "${nps[@]}"; do
  run="$work/np$np"
  mkdir -p "$run/outputs"
  cp -r "$work"/grid/. "$run"/
  start=$(date +%s.%N)
  # One /usr/bin/time per rank; its report goes to a file named by the rank.
  (cd "$run" && mpirun --oversubscribe --bind-to none -np "$np" \
     sh -c 'exec /usr/bin/time -f "%M" -o "maxrss.${OMPI_COMM_WORLD_RANK:-0}" "$0"' "$exe" \
     >stdout.txt 2>stderr.txt) || { echo "run on $np processes failed:"; tail "$run/stdout.txt" "$run/stderr.txt"; exit 1; }
  end=$(date +%s.%N)
  "$py" - "$run" "$np" "$nvrt" "$start" "$end" <<'EOF'
import os, re, sys
run, nproc, nvrt = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wall = float(sys.argv[5]) - float(sys.argv[4])
log = open(os.path.join(run, "mirror.out")).read()
ne_g, np_g, ns_g, _ = map(int, re.search(
    r"Global Grid Size \(ne,np,ns,nvrt\): +(\d+) +(\d+) +(\d+) +(\d+)", log).groups())
nt = int(re.search(r"Total # of tracers= *(\d+)", log).group(1))
m = re.search(r"mnei, mnei_p = +(\d+) +(\d+)", log)
mnei_p = int(m.group(2)) if m else 7        # printed only with several processes
nope_g, neta_g = map(int, re.search(
    r"Global Boundary Sizes\*+\n +nope +neta.*\n +(\d+) +(\d+)", log).groups())
mnond_g = neta_g                           # one open segment in the channel
rows = re.findall(r"^ +(\d+)" + r" +(\d+)" * 15 + r"\s*$",
                  log.split("Augmented Subdomain Sizes")[1], re.M)[:nproc]

def catalogue(nea, ne, nea2, npa, np_, nsa, ns):
    """Bytes of the state arrays that set-up allocates (groups A to H)."""
    v, n1, nt_ = nvrt, max(1, nope_g), nt
    # (bytes per value, value count) of every array, group by group.
    arrays = [
        # B
        (4, nea * 5), (4, nea2), (8, v * nea), (8, 4 * 2 * nea), (8, npa),
        (4, npa * 3), (4, np_), (4, npa), (8, npa), (8, v * npa), (4, nsa * 2),
        (4, 4 * ns), (8, v * nsa), (8, ns), (8, 9 * npa), (8, v * npa),
        (8, 4 * 2 * nea), (8, nsa * 2),
        # C
        (8, npa * 2), (8, v * nea), (8, v * nsa * 2),
        (8, v * npa * 4), (8, npa * 3), (8, v * npa * 2), (8, npa), (8, v * npa),
        (8, nt_ * v * nea), (8, nt_ * nea * 2), (8, v * nt_ * nea), (8, nt_), (8, npa),
        # D
        (4, n1 * 2), (4, 10 * n1), (8, 10 * nope_g), (8, nope_g * 2),
        (8, mnond_g * nope_g), (8, nope_g * 3), (8, nt_ * 5), (8, nt_ * 10),
        (8, v * nsa * 2), (8, nope_g * nt_ * 10), (4, nt_ * v * neta_g * 10),
        (8, v * mnond_g * nope_g * 2), (8, npa), (8, nt_ * v * mnond_g * n1),
        # E
        (8, 2 * v * nsa), (8, 2 * v * nsa * 2), (8, 2 * v * nea),
        (8, (mnei_p + 1) * np_), (8, 2 * npa * 2), (8, npa * 2), (8, v * nea * 2),
        (8, npa), (8, v * npa * 4), (8, npa * 2), (8, nsa), (4, npa), (8, nsa * 2),
        (8, npa * 3), (8, 10 * npa), (4, npa), (8, nt_ * v * nea2),
        (8, nt_ * v * npa * 2), (8, npa * 6), (8, 2 * npa), (8, npa),
        (8, npa * 7), (8, npa * 6), (8, npa * 4), (8, nsa), (8, 3 * npa), (8, npa * 2),
        # F, G, H (ihydro counted although only a non-hydrostatic run has it)
        (4, nt_ * v * npa * 3), (4, nt_ * v), (8, v * npa), (4, npa),
    ]
    return sum(b * n for b, n in arrays)

# Kept on every process by design: the global-to-local chain heads of every
# global element, node and side (16 bytes each), the element owners and the
# second-tier map (12 bytes per element).
whole = 16 * (ne_g + np_g + ns_g) + 12 * ne_g
mb = 1 / 1048576
print(f"{nproc} process(es): ne {ne_g} np {np_g} ns {ns_g} nvrt {nvrt} ntracers {nt}, "
      f"wall {wall:.1f} s")
print("  rank  peak RSS MB  catalogue MB  whole-grid lists MB  rest MB")
for r in rows:
    rank = int(r[0])
    nea, ne, _, nea2, _, npa, np_, _, _, _, nsa, ns = map(int, r[1:13])
    peak = int(open(os.path.join(run, f"maxrss.{rank}")).read().split()[-1]) * 1024
    cat = catalogue(nea, ne, nea2, npa, np_, nsa, ns)
    print(f"  {rank:4d} {peak * mb:12.1f} {cat * mb:13.1f} {whole * mb:20.1f} "
          f"{(peak - cat - whole) * mb:8.1f}")
EOF
done
