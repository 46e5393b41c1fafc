# Set-up shared by the river benchmarks (bench/river_speed.sh and
# bench/river_indep.sh), sourced with the script's own arguments after it
# has set `top` and `bench_name`: the executable (first argument), the
# process counts (the rest; 1 2 4 8 by default), the grid and run lengths
# from NI, NJ, NVRT, N1 and N2, the mpirun placement from MPIRUN_OPTS, and a
# work folder under TMPDIR (/tmp by default) removed at exit unless KEEP=1.
exe=$(readlink -f "${1:-$top/build/talvex}")
nps=("${@:2}")
[ ${#nps[@]} -gt 0 ] || nps=(1 2 4 8)
ni=${NI:-100}
nj=${NJ:-50}
nvrt=${NVRT:-21}
n1=${N1:-10}
n2=${N2:-60}
read -r -a mpiopts <<<"${MPIRUN_OPTS:---bind-to none}"
py=/usr/bin/python3
[ -x "$exe" ] || { echo "no executable $exe (build Release first)" >&2; exit 1; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d "${TMPDIR:-/tmp}/$bench_name.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
