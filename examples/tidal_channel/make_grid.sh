#!/usr/bin/env bash
# Generates the example's grids, boundary conditions and property fields into
# the current directory: a 20 km x 2 km channel of right triangles, 100 m
# resolution, 10 m deep, open to the sea at its west end, with 21 S-levels,
# an M2 tide of 1 m at the open boundary ("bctides.in"), with the surface slope
# across the mouth that the flow through it needs at 46 degrees north, and the
# bottom drag coefficient ("drag.gr3", bfric = 0) constant over the grid.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" "$top/tools/gridgen.py" channel --length 20000 --width 2000 --nx 200 --ny 20 \
  --depth "10.0" --open west --vgrid sigma --nvrt 21 --tide 1.0 --tide-slope-y 3.09e-6 \
  --field drag.gr3=0.0025 --out .
