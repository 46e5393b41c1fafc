#!/usr/bin/env bash
# Cost of the exact (order-invariant) global sums: the wall time of one time
# step with the exact sums against the same run with plain floating-point
# sums (TALVEX_PLAIN_SUMS=1, a switch for this comparison only), side by
# side, on 1 and on 8 processes by default.  Each count and kind runs with 0
# and with NSTEPS steps; the difference over NSTEPS is the time of a step.
# Every measurement is repeated REPS times, alternating the kinds, and the
# fastest is kept (the machine is shared).
#
# Usage: bench/exact_sum_speed.sh [talvex executable] [process counts...]
#   env NX, NY (cells, default 200 x 100), NVRT (default 11), VGRID,
#   NSTEPS (default 20), REPS (default 3), KEEP=1 keeps the run directories.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/rundir.sh"
bench_setup 200 100 11 talvex_exact_sum_speed "$@"
[ $# -gt 1 ] || nps=(1 8)
nsteps=${NSTEPS:-20}
reps=${REPS:-3}

ne=$((2 * nx * ny))
echo "grid: channel ${nx} x ${ny} cells ($ne elements), vgrid $vgrid, nvrt $nvrt, $nsteps steps, best of $reps"
rnday=$("$py" -c "print(repr($nsteps * 100 / 86400))")
make_rundir "$work/base" 0

echo "  procs  plain ms/step  exact ms/step  extra %"
for np in "${nps[@]}"; do
  step_pair "$np" "$nsteps" "$rnday"
  best_plain=1e30 best_exact=1e30
  for r in $(seq "$reps"); do
    for plain in 1 0; do
      t0=$(TALVEX_PLAIN_SUMS=$plain timed_run "$work/np${np}_0" "$np" -x TALVEX_PLAIN_SUMS)
      t1=$(TALVEX_PLAIN_SUMS=$plain timed_run "$work/np${np}_$nsteps" "$np" -x TALVEX_PLAIN_SUMS)
      step=$("$py" -c "print(1e3 * ($t1 - $t0) / $nsteps)")
      if [ $plain = 1 ]; then
        best_plain=$("$py" -c "print(min($best_plain, $step))")
      else
        best_exact=$("$py" -c "print(min($best_exact, $step))")
      fi
    done
  done
  "$py" -c "
p, e = $best_plain, $best_exact
print('  %5d  %13.1f  %13.1f  %7.1f' % ($np, p, e, 100 * (e - p) / p))"
done
