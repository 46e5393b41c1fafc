#!/usr/bin/env bash
# Runs the bundled example run directory (examples/tidal_channel) on NP MPI
# processes in a fresh copy under build/demo_run, and says where the outputs are.
set -euo pipefail
exe=$(readlink -f "$1")
np=${2:-4}
top=$(cd "$(dirname "$0")/.." && pwd)
src="$top/examples/tidal_channel"
run="$top/build/demo_run"
rm -rf "$run"
mkdir -p "$run/outputs"
cp -r "$src"/. "$run"/
cd "$run"
# The grid is generated, not stored: see the example's README.
if [ -x "$run/make_grid.sh" ]; then bash "$run/make_grid.sh" "$top"; fi
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
echo "running talvex on $np processes in $run"
mpirun --oversubscribe --bind-to none -np "$np" "$exe"
echo "done: run log $run/mirror.out, per-process outputs in $run/outputs/"
