#!/usr/bin/python3
"""Reader of the per-process result stacks in "outputs/" (standard library).

A stack file "outputs/<stack>_<rank>_<name>.6N" holds records back to back,
little-endian, without framing: time (4-byte real, s), step (4-byte
integer), the elevation of the process's resident nodes (4-byte reals),
then the output's values at those nodes:
  .61 one value per node, .62 a pair per node,
  .63 the levels max(1, kbp00)..nvrt of each node, .64 a pair per level.
The mapping file "outputs/local_to_global_<rank>" gives the counts, the
global numbers of the resident nodes and each node's first bottom level
kbp00, so the values map back to global node numbers.

Usage: read_stack.py OUTPUTS_DIR NAME [STACK]   (e.g. outputs elev.61 1)
prints, per record, the time, the step and the values by global node.
"""
import os
import struct
import sys


def read_mapping(path):
    """The counts and maps of one mapping file: ne, np, ns, nvrt, nproc,
    ielg, iplg, islg (lists, local number i at [i-1]) and kbp00."""
    with open(path) as f:
        lines = f.read().split("\n")
    head = lines[0].split()
    m = {"ne_global": int(head[0]), "np_global": int(head[1]),
         "nvrt": int(head[2]), "nproc": int(head[3])}
    pos = 2
    for key, cnt in (("ielg", "ne"), ("iplg", "np"), ("islg", "ns")):
        n = int(lines[pos])
        m[cnt] = n
        m[key] = [int(lines[pos + 1 + i].split()[1]) for i in range(n)]
        pos += 1 + n
    h = lines.index(" Header:", pos)
    # Three 48-character texts, the record line, the level line, then the
    # resident grid: np ne, then x y dp00 kbp00 per node.
    grid = lines[h + 6].split()
    npl = int(grid[0])
    if npl != m["np"]:
        raise ValueError("%s: node count %d in the grid, %d in the map" % (path, npl, m["np"]))
    m["kbp00"] = [int(grid[2 + 4 * i + 3]) for i in range(npl)]
    return m


def values_per_node(name, mapping):
    """Reals of one node in a record of output `name`."""
    kind = name.rsplit(".", 1)[1]
    nvrt = mapping["nvrt"]
    if kind == "61":
        return [1] * mapping["np"]
    if kind == "62":
        return [2] * mapping["np"]
    per = 1 if kind == "63" else 2
    if kind not in ("63", "64"):
        raise ValueError("not a result stack: " + name)
    return [per * (nvrt - max(1, kb) + 1) for kb in mapping["kbp00"]]


def read_stack(path, mapping, name=None):
    """Records of one stack file: a list of (time, step, eta, values) with
    eta and values lists by local node (values[i] a list of reals)."""
    name = name or os.path.basename(path).split("_", 2)[2]
    counts = values_per_node(name, mapping)
    npl = mapping["np"]
    size = 8 + 4 * npl + 4 * sum(counts)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % size:
        raise ValueError("%s: %d bytes is not a whole number of %d-byte records"
                         % (path, len(data), size))
    out = []
    for off in range(0, len(data), size):
        time, step = struct.unpack_from("<fi", data, off)
        eta = list(struct.unpack_from("<%df" % npl, data, off + 8))
        flat = struct.unpack_from("<%df" % sum(counts), data, off + 8 + 4 * npl)
        vals, k = [], 0
        for c in counts:
            vals.append(list(flat[k:k + c]))
            k += c
        out.append((time, step, eta, vals))
    return out


def read_global(outputs_dir, name, stack=1):
    """The records of output `name` of one stack over all processes, by
    global node: a list of (time, step, {global node: (eta, values)})."""
    first = read_mapping(os.path.join(outputs_dir, "local_to_global_0000"))
    merged = None
    for rank in range(first["nproc"]):
        mp = read_mapping(os.path.join(outputs_dir, "local_to_global_%04d" % rank))
        recs = read_stack(os.path.join(outputs_dir, "%d_%04d_%s" % (stack, rank, name)), mp, name)
        if merged is None:
            merged = [(t, s, {}) for t, s, _, _ in recs]
        if len(recs) != len(merged):
            raise ValueError("rank %d has %d records, rank 0 %d" % (rank, len(recs), len(merged)))
        for (t, s, eta, vals), (t0, s0, by_node) in zip(recs, merged):
            if (t, s) != (t0, s0):
                raise ValueError("rank %d record (%g, %d) against (%g, %d)" % (rank, t, s, t0, s0))
            for i, g in enumerate(mp["iplg"]):
                by_node[g] = (eta[i], vals[i])
    return merged or []


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    stack = int(argv[3]) if len(argv) > 3 else 1
    for t, s, by_node in read_global(argv[1], argv[2], stack):
        print("time %g step %d" % (t, s))
        for g in sorted(by_node):
            print(g, by_node[g][0], " ".join("%g" % v for v in by_node[g][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
