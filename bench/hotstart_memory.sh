#!/usr/bin/env bash
# Peak resident memory of a run that writes a hot start, against the same
# run without one: the difference is what the hot-start output holds while
# it writes (a channel of right triangles, 80k elements and 21 levels by
# default, two steps of the example's physics, the hot start at step 2).
#
# Usage: bench/hotstart_memory.sh [talvex executable] [process counts...]
#   env NX, NY (cells along and across, 2 triangles per cell; default
#   400 x 100), NVRT (default 21), KEEP=1 keeps the run directories.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/rundir.sh"
bench_setup 400 100 21 talvex_hot_mem "$@"
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 1; }

echo "grid: channel ${nx} x ${ny} cells ($((2 * nx * ny)) elements), nvrt $nvrt"
make_rundir "$work/base" 0.0023148148148  # two steps of 100 s
sed -i -e "s/^nspool *=.*/nspool = 2/" -e "s/^ihfskip *=.*/ihfskip = 2/" \
  -e "s/^nspool_sta *=.*/nspool_sta = 2/" "$work/base/param.in"

for np in "${nps[@]}"; do
  for hot in 0 1; do
    run="$work/np${np}_hot$hot"
    rm -rf "$run"
    cp -r "$work/base" "$run"
    sed -i -e "s/^hotout *=.*/hotout = $hot/" -e "s/^hotout_write *=.*/hotout_write = 2/" "$run/param.in"
    (cd "$run" && mpirun --oversubscribe --bind-to none -np "$np" \
       sh -c 'exec /usr/bin/time -f "%M" -o "maxrss.${OMPI_COMM_WORLD_RANK:-0}" "$0"' "$exe" \
       >stdout.txt 2>stderr.txt) || { echo "run on $np processes failed:"; tail "$run/stdout.txt" "$run/stderr.txt"; exit 1; }
  done
  "$py" - "$work" "$np" <<'PY'
import os, sys
work, nproc = sys.argv[1], int(sys.argv[2])
mb = 1 / 1024
print(f"{nproc} process(es):")
print("  rank  peak RSS MB, no hot start  with hot start  difference  hot-start file MB")
for rank in range(nproc):
    peak = [int(open(os.path.join(work, f"np{nproc}_hot{h}", f"maxrss.{rank}")).read().split()[-1])
            for h in (0, 1)]
    f = os.path.join(work, f"np{nproc}_hot1", "outputs", "2_%04d_hotstart" % rank)
    print(f"  {rank:4d} {peak[0] * mb:26.1f} {peak[1] * mb:15.1f} {(peak[1] - peak[0]) * mb:11.1f}"
          f" {os.path.getsize(f) / 1048576:18.1f}")
PY
done
