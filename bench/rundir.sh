# Shared by the run benchmarks.  Source it after setting $top, then call
#   bench_setup <default nx> <default ny> <default nvrt> <work name> "$@"
# to read the script's arguments ([talvex executable] [process counts...])
# and the environment (NX, NY, NVRT, VGRID, KEEP) into $exe, $nps, $nx, $ny,
# $nvrt, $vgrid, $py and a work folder $work (removed at exit unless KEEP=1),
# and
#   make_rundir <dir> <rnday>
# to lay out a run directory of the example's inputs on a generated channel
# (M2 tide at its west end, the example's drag) of nx x ny cells,
#   step_pair <np> <nsteps> <rnday>
# to copy $work/base to $work/np<np>_0 (no steps) and $work/np<np>_<nsteps>
# (run length <rnday>), and
#   timed_run <dir> <np> [mpirun options...]
# to run $exe in <dir> on <np> processes and print its wall time in seconds.
bench_setup() {
  local dnx=$1 dny=$2 dnvrt=$3 name=$4
  shift 4
  exe=$(readlink -f "${1:-$top/build/talvex}")
  shift || true
  nps=("$@")
  [ ${#nps[@]} -gt 0 ] || nps=(1 4)
  nx=${NX:-$dnx}
  ny=${NY:-$dny}
  nvrt=${NVRT:-$dnvrt}
  vgrid=${VGRID:-sigma}
  py=/usr/bin/python3
  [ -x "$py" ] || py=python3
  [ -x "$exe" ] || { echo "no executable $exe (build Release first)" >&2; exit 1; }
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  work=$(mktemp -d "/tmp/$name.XXXXXX")
  [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
}

make_rundir() {
  local dir=$1 rnday=$2
  mkdir -p "$dir/outputs"
  "$py" "$top/tools/gridgen.py" channel --length $((100 * nx)) --width $((100 * ny)) \
    --nx "$nx" --ny "$ny" --depth 10.0 --open west --vgrid "$vgrid" --nvrt "$nvrt" \
    --tide 1.0 --field drag.gr3=0.0025 --out "$dir" >/dev/null
  cp "$top/examples/tidal_channel/station.in" "$top/examples/tidal_channel/dod2i.in" "$dir"/
  # The example's parameters with the run length replaced; no hot starts and
  # no rotation (the boundary tide here is level across the mouth).
  sed -e "s/^rnday *=.*/rnday = $rnday/" -e "s/^hotout *=.*/hotout = 0/" \
    -e "s/^ncor *=.*/ncor = 0/" -e "s/^coriolis *=.*/coriolis = 0./" \
    "$top/examples/tidal_channel/param.in" >"$dir/param.in"
}

step_pair() {
  local np=$1 nsteps=$2 rnday=$3 n
  for n in 0 "$nsteps"; do
    rm -rf "$work/np${np}_$n"
    cp -r "$work/base" "$work/np${np}_$n"
    [ "$n" = 0 ] || sed -i "s/^rnday *=.*/rnday = $rnday/" "$work/np${np}_$n/param.in"
  done
}

timed_run() {
  local dir=$1 np=$2 start end
  shift 2
  start=$(date +%s.%N)
  (cd "$dir" && mpirun --oversubscribe --bind-to none "$@" -np "$np" "$exe" >stdout.txt 2>stderr.txt) ||
    { echo "run on $np processes failed:" >&2; tail "$dir/stdout.txt" "$dir/stderr.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  "$py" -c "print($end - $start)"
}
