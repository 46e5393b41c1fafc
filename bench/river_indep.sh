#!/usr/bin/env bash
# The machine's own ceiling for bench/river_speed.sh: for each count P, P
# independent one-process runs of the river case on a grid of 1/P of the
# cells (NI x NJ/P cells), all started at once, exchanging nothing.  Their
# time per cell-layer-step against that of one such run alone is the
# parallel efficiency the machine allows without any message: what shared
# caches, memory bandwidth, clock rates and other jobs take.  Printed per
# count: seconds per step of the slowest run, the time per cell-layer-step
# and that efficiency against the first count.
#
# Usage: bench/river_indep.sh [talvex executable] [process counts...]
#   env NI, NJ (whole-grid cells, default 100 x 50; NJ must divide by
#   every count), NVRT (default 21), N1, N2 (default 10 and 60 steps),
#   MPIRUN_OPTS (default "--bind-to none": several mpirun calls that bind
#   would all bind to the first cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench_name=talvex_river_indep
. "$top/bench/river_common.sh" "$@"

# Wall seconds of the slowest of <p> simultaneous runs of case <dir>.
slowest() {
  local dir=$1 p=$2 i
  for i in $(seq "$p"); do
    rm -rf "$work/run$i"
    cp -r "$dir" "$work/run$i"
  done
  for i in $(seq "$p"); do
    (cd "$work/run$i" && s=$(date +%s.%N) &&
       mpirun --oversubscribe "${mpiopts[@]}" -np 1 "$exe" >stdout.txt 2>stderr.txt &&
       e=$(date +%s.%N) && "$py" -c "print($e - $s)" >wall.txt) &
  done
  wait
  for i in $(seq "$p"); do
    [ -s "$work/run$i/wall.txt" ] || { echo "run $i of $p failed:" >&2
                                       tail "$work/run$i/stderr.txt" >&2; exit 1; }
    cat "$work/run$i/wall.txt"
  done | sort -g | tail -1
}

echo "independent runs of 2 x $ni x $nj / P triangles, $((nvrt - 1)) layers; steps $n1 and $n2"
echo "  runs  s per step  s per cell-layer-step  efficiency"
ref=""
for p in "${nps[@]}"; do
  [ $((nj % p)) -eq 0 ] || { echo "NJ=$nj does not divide by $p" >&2; exit 1; }
  for n in "$n1" "$n2"; do
    "$py" "$top/bench/river_case.py" "$work/case${p}_$n" --ni "$ni" --nj $((nj / p)) \
      --nvrt "$nvrt" --steps "$n" >/dev/null
  done
  t1=$(slowest "$work/case${p}_$n1" "$p")
  t2=$(slowest "$work/case${p}_$n2" "$p")
  line=$("$py" - "$p" "$t1" "$t2" "$n1" "$n2" $((2 * ni * nj)) "$nvrt" "${ref:-0}" <<'PY'
import sys
p, t1, t2, n1, n2, ne, nvrt, ref = sys.argv[1:]
p, n1, n2, ne, nvrt = int(p), int(n1), int(n2), int(ne), int(nvrt)
t1, t2, ref = float(t1), float(t2), float(ref)
step = (t2 - t1) / (n2 - n1)
cost = step * p / (ne * (nvrt - 1))
eff = ref / cost if ref > 0 else 1.0
print("  %4d  %10.4f  %21.3e  %10.2f %r" % (p, step, cost, eff, cost))
PY
)
  echo "${line% *}"
  [ -n "$ref" ] || ref=${line##* }
done
