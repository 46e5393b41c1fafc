#!/usr/bin/env bash
# Wall time of the time step on a generated run directory (the example's
# inputs on a channel of right triangles, 100k elements by default), on 1
# and on 4 processes.  Each count runs twice, with 0 steps and with NSTEPS
# steps; the difference over NSTEPS is the time of one step, set-up and the
# end of the run excluded.  Also printed: the step time per element and level
# summed over the processes (a cost that should stay flat as the grid grows
# and as processes are added, if the step scales).
#
# Usage: bench/step_speed.sh [talvex executable] [process counts...]
#   env NX, NY (cells, 2 triangles per cell; default 250 x 200), NVRT
#   (levels, default 11), VGRID (sigma or sz), NSTEPS (default 20), KEEP=1
#   keeps the run directories.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/rundir.sh"
bench_setup 250 200 11 talvex_step_speed "$@"
nsteps=${NSTEPS:-20}

ne=$((2 * nx * ny))
echo "grid: channel ${nx} x ${ny} cells ($ne elements), vgrid $vgrid, nvrt $nvrt, $nsteps steps"
# The example's 100 s step: rnday for nsteps steps.
rnday=$("$py" -c "print(repr($nsteps * 100 / 86400))")
make_rundir "$work/base" 0

echo "  procs  set-up+end s  step ms  ns per element-level (all procs)"
for np in "${nps[@]}"; do
  step_pair "$np" "$nsteps" "$rnday"
  t0=$(timed_run "$work/np${np}_0" "$np")
  t1=$(timed_run "$work/np${np}_$nsteps" "$np")
  "$py" -c "
step = ($t1 - $t0) / $nsteps
print('  %5d  %12.2f  %7.1f  %8.1f' % ($np, $t0, 1e3 * step, 1e9 * step * $np / ($ne * ($nvrt - 1))))"
done
