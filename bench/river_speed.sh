#!/usr/bin/env bash
# Wall time of the time step of the river benchmark (bench/river_case.py: 10
# 000 equilateral triangles of 100 m, 10 m deep, 20 layers, dt 5 s, a river
# at the west end and the level held at the east end, a hot start at 1 m/s,
# the Mellor-Yamada closure with Galperin's stability functions, temperature
# and salinity transported, the Shapiro filter on, no outputs), on 1, 2, 4
# and 8 processes.  Each count runs N1 and N2 steps; the difference over
# N2 - N1 is the time of one step, set-up and the end of the run cancelling.
# Printed: seconds per step, seconds per cell-layer-step (the step time
# times the process count over elements x layers), the parallel efficiency
# against the first count, and the peak resident memory of the processes
# (largest and mean, from /usr/bin/time on every rank) of the longer run.
#
# Usage: bench/river_speed.sh [talvex executable] [process counts...]
#   env NI, NJ (cells along and across, 2 triangles per cell; default 100 x
#   50), NVRT (levels, default 21), N1, N2 (default 10 and 60 steps),
#   REPEAT (runs per length, the fastest kept; default 1), KEEP=1 keeps the
#   run directories, MPIRUN_OPTS (placement options of mpirun, default
#   "--bind-to none").
#
# On a machine loaded beyond its cores, ranks that wait in MPI spin and
# take the CPU from the ranks they wait for, so a step can take ten times
# longer: MPIRUN_OPTS="--bind-to none --mca mpi_yield_when_idle 1" makes
# waiting ranks give up the processor (a setting of the run, not of the
# model; on a quiet machine spinning is the faster).  bench/river_indep.sh
# gives the ceiling of the machine: the time per cell of P independent
# one-process runs at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench_name=talvex_river_speed
. "$top/bench/river_common.sh" "$@"
repeat=${REPEAT:-1}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 1; }

ne=$((2 * ni * nj))
echo "grid: ${ne} equilateral triangles, $((nvrt - 1)) layers; steps $n1 and $n2, best of $repeat; mpirun ${mpiopts[*]}"
for n in "$n1" "$n2"; do
  "$py" "$top/bench/river_case.py" "$work/case$n" --ni "$ni" --nj "$nj" --nvrt "$nvrt" --steps "$n"
done

run_once() {  # <dir> <np> -> seconds
  local dir=$1 np=$2 start end
  start=$(date +%s.%N)
  (cd "$dir" && mpirun --oversubscribe "${mpiopts[@]}" -np "$np" \
     sh -c 'exec /usr/bin/time -f "%M" -o "maxrss.${OMPI_COMM_WORLD_RANK:-0}" "$0"' "$exe" \
     >stdout.txt 2>stderr.txt) ||
    { echo "run on $np processes failed:" >&2
      tail "$dir/stdout.txt" "$dir/stderr.txt" >&2
      exit 1; }
  end=$(date +%s.%N)
  "$py" -c "print($end - $start)"
}

best() {  # <case steps> <np> -> fastest of $repeat runs
  local n=$1 np=$2 b="" t d
  for r in $(seq "$repeat"); do
    d="$work/np${np}_$n"
    rm -rf "$d"
    cp -r "$work/case$n" "$d"
    t=$(run_once "$d" "$np")
    b=$("$py" -c "print(min($t, ${b:-1e30}))")
  done
  echo "$b"
}

echo "  procs  set-up+end s  s per step  s per cell-layer-step  efficiency  peak MB max/mean"
ref=""
for np in "${nps[@]}"; do
  t1=$(best "$n1" "$np")
  t2=$(best "$n2" "$np")
  "$py" - "$work/np${np}_$n2" "$np" "$t1" "$t2" "$n1" "$n2" "$ne" "$nvrt" "${ref:-0}" <<'PY'
import glob, sys
d, np_, t1, t2, n1, n2, ne, nvrt, ref = sys.argv[1:]
np_, n1, n2, ne, nvrt = int(np_), int(n1), int(n2), int(ne), int(nvrt)
t1, t2, ref = float(t1), float(t2), float(ref)
step = (t2 - t1) / (n2 - n1)
cost = step * np_ / (ne * (nvrt - 1))
eff = ref / cost if ref > 0 else 1.0
rss = [int(open(f).read().split()[-1]) / 1024 for f in glob.glob(d + "/maxrss.*")]
setup = t1 - n1 * step
print("  %5d  %12.2f  %10.4f  %21.3e  %10.2f  %7.1f / %.1f"
      % (np_, setup, step, cost, eff, max(rss), sum(rss) / len(rss)))
with open(d + "/cost", "w") as f:
    f.write(repr(cost))
PY
  [ -n "$ref" ] || ref=$(cat "$work/np${np}_$n2/cost")
done
