# Shared by the run benchmarks: lays out a run directory of the example's
# inputs on a generated channel (M2 tide at its west end, the example's
# drag) of NX x NY cells and NVRT levels.  Source it, then call
#   make_rundir <dir> <rnday>
# (needs $top, $py, $nx, $ny, $nvrt, $vgrid).
make_rundir() {
  local dir=$1 rnday=$2
  mkdir -p "$dir/outputs"
  "$py" "$top/tools/gridgen.py" channel --length $((100 * nx)) --width $((100 * ny)) \
    --nx "$nx" --ny "$ny" --depth 10.0 --open west --vgrid "$vgrid" --nvrt "$nvrt" \
    --tide 1.0 --field drag.gr3=0.0025 --out "$dir" >/dev/null
  cp "$top/examples/tidal_channel/station.in" "$top/examples/tidal_channel/dod2i.in" "$dir"/
  # The example's parameters with the run length replaced; no hot starts.
  sed -e "s/^rnday *=.*/rnday = $rnday/" -e "s/^hotout *=.*/hotout = 0/" \
    "$top/examples/tidal_channel/param.in" >"$dir/param.in"
}
