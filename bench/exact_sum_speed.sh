#!/usr/bin/env bash
# Cost of the exact (order-invariant) global sums: the wall time of one time
# step with the exact sums against the same run with plain floating-point
# sums (TALVEX_PLAIN_SUMS=1, a switch for this comparison only), side by
# side, on 1 and on 8 processes by default.  Each count and kind runs with 0
# and with NSTEPS steps; the difference over NSTEPS is the time of a step.
# Every measurement is repeated REPS times, alternating the kinds; the
# median and the fastest of the step times are shown (the machine is shared).
#
# Usage: bench/exact_sum_speed.sh [talvex executable] [process counts...]
#   env NX, NY (cells, default 200 x 100), NVRT (default 11), VGRID,
#   NSTEPS (default 20), REPS (default 5), KEEP=1 keeps the run directories.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/rundir.sh"
bench_setup 200 100 11 talvex_exact_sum_speed "$@"
[ $# -gt 1 ] || nps=(1 8)
nsteps=${NSTEPS:-20}
reps=${REPS:-5}

ne=$((2 * nx * ny))
echo "grid: channel ${nx} x ${ny} cells ($ne elements), vgrid $vgrid, nvrt $nvrt, $nsteps steps, $reps repeats"
rnday=$("$py" -c "print(repr($nsteps * 100 / 86400))")
make_rundir "$work/base" 0

echo "  procs  plain ms/step  exact ms/step  extra %   (median; fastest)"
for np in "${nps[@]}"; do
  step_pair "$np" "$nsteps" "$rnday"
  plain_steps="" exact_steps=""
  for r in $(seq "$reps"); do
    for plain in 1 0; do
      t0=$(TALVEX_PLAIN_SUMS=$plain timed_run "$work/np${np}_0" "$np" -x TALVEX_PLAIN_SUMS)
      t1=$(TALVEX_PLAIN_SUMS=$plain timed_run "$work/np${np}_$nsteps" "$np" -x TALVEX_PLAIN_SUMS)
      step=$("$py" -c "print(1e3 * ($t1 - $t0) / $nsteps)")
      if [ $plain = 1 ]; then plain_steps="$plain_steps$step,"; else exact_steps="$exact_steps$step,"; fi
    done
  done
  "$py" -c "
import statistics as st
p, e = [$plain_steps], [$exact_steps]
mp, me, bp, be = st.median(p), st.median(e), min(p), min(e)
print('  %5d  %13.1f  %13.1f  %7.1f   (%.1f, %.1f, %+.1f %%)' % ($np, mp, me, 100 * (me - mp) / mp,
      bp, be, 100 * (be - bp) / bp))"
done
