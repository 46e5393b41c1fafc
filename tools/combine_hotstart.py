#!/usr/bin/env python3
"""Combines the per-process hot-start files of one step into one whole-grid
"hotstart.in" that set-up reads for a hot start.

Every process of a run writes, at a hot-start step, the state of its
resident elements, sides and nodes in its own local numbering into
"outputs/<step>_<rank>_hotstart" (direct access, little-endian, 4-byte
integers and 8-byte reals):

  record 1 (8 * ihot_len bytes, zero-filled behind the data):
    four integers 0 1 0 0; time (real); step; output stack number;
    per resident element: dry flag, then per level 1..nvrt the vertical
      velocity and the ntracers tracer values;
    per resident side: dry flag, then per level su2, sv2;
    per resident node: elevation (real), dry flag, then per level the
      tracers, the initial tracers, q2, xl, dfv, dfh, dfq1, dfq2, qnon;
  then the depth of every resident node, one 8-byte real each,
  with ihot_len = ((ntracers+1)*nvrt + 1)*ne + (2*nvrt + 1)*ns
                  + ((2*ntracers + 7)*nvrt + 2)*np + 7;
  then, when the sediment model carries state from step to step (IDRAG
  below -1, IROUGH 2, or several classes), its block: four integers (class
  count, layer count, reals per element pe, reals per node pn), pe reals
  per resident element (z0cr, z0wr, z0sw) and pn per resident node (cdsed
  and, with several classes, h2, d50moy and d90moy per layer, the class
  fractions layer by layer).

The mapping files "outputs/local_to_global_<rank>" give the global number
of every resident item.  An element is resident on one process; a node or
side on an interface between subdomains is resident on each process that
shares it, and those copies must agree to the last bit: a disagreement is
reported (and is fatal unless --allow-mismatch, which keeps the copy of the
lowest rank, the owner of the item).  Every global element, side and node
must be resident somewhere, and the ranks must agree on time, step and
stack.  The unused pair of reals per side level of "hotstart.in" is written
as zeros.  The sediment block, when the files hold one, becomes the
sediment records behind the depths of "hotstart.in" (--no-sediment leaves
them out, for a run whose sediment set-up has other classes or layers).

Usage:
  combine_hotstart.py OUTPUTS_DIR STEP [--out hotstart.in] [--ntracers N]
                      [--hgrid hgrid.gr3] [--allow-mismatch] [--no-sediment]

The number of tracers follows from the size of a file; give --ntracers when
no process has a resident element or node, and --hgrid to check the side
count against the grid (otherwise the highest side number found is taken).
Standard library only.
"""
import argparse
import os
import struct
import sys

import make_hotstart
import read_stack


class CombineError(Exception):
    """The per-process files do not make one whole-grid state."""


def hot_output_name(outputs_dir, step, rank):
    return os.path.join(outputs_dir, "%d_%04d_hotstart" % (step, rank))


def record_words(ne, ns, np_, nvrt, ntracers):
    """ihot_len: the length of record 1 in 8-byte words."""
    return (((ntracers + 1) * nvrt + 1) * ne + (2 * nvrt + 1) * ns
            + ((2 * ntracers + 7) * nvrt + 2) * np_ + 7)


def sediment_shape(data, at):
    """The four integers of a sediment block starting at byte `at`, or None
    when no plausible block starts there."""
    if len(data) < at + 16:
        return None
    shape = struct.unpack_from("<4i", data, at)
    nc, nl, pe, pn = shape
    if not (1 <= nc <= 10 and nl >= 1 and pe == 3
            and pn == 1 + (1 + 2 * nl + nc * nl if nc > 1 else 0)):
        return None
    return shape


def sediment_bytes(shape, ne, np_):
    return 16 + 8 * (shape[2] * ne + shape[3] * np_)


def infer_ntracers(data, ne, ns, np_, nvrt, path="hot-start file"):
    """The tracer count that gives the file `data` its size (with or without
    a sediment block behind the depths), or None when the size does not say
    (no resident element or node).  A size that fits no count is that of a
    file cut short while it was written."""
    size = len(data)
    base = 8 * (record_words(ne, ns, np_, nvrt, 0) + np_)
    per = 8 * (nvrt * ne + 2 * nvrt * np_)
    if per == 0:
        return None
    nt = 0
    while base + per * nt <= size:
        end = base + per * nt
        if end == size:
            return nt
        shape = sediment_shape(data, end)
        if shape and end + sediment_bytes(shape, ne, np_) == size:
            return nt
        nt += 1
    whole = base if size < base else base + per * ((size - base) // per + 1)
    raise CombineError("%s is truncated: %d bytes fit no tracer count for ne, ns, np, nvrt "
                       "= %d %d %d %d (a whole file has %d bytes or more)"
                       % (path, size, ne, ns, np_, nvrt, whole))


def parse_hot_output(data, ne, ns, np_, nvrt, ntracers, path="hot-start file"):
    """One per-process file: (time, step, stack), elements [(dry, reals)],
    sides [(dry, reals)], nodes [(eta, dry, reals)], depths [real], all by
    local number (entry i-1 for local item i).  A sediment block behind the
    depths is read by parse_sediment."""
    words = record_words(ne, ns, np_, nvrt, ntracers)
    want = 8 * (words + np_)
    if len(data) > want:
        shape = sediment_shape(data, want)
        if shape:
            want += sediment_bytes(shape, ne, np_)
    if len(data) != want:
        what = "is truncated" if len(data) < want else "is too long"
        raise CombineError("%s %s: %d bytes, %d expected for ne, ns, np, nvrt, ntracers = %d %d %d %d %d"
                           % (path, what, len(data), want, ne, ns, np_, nvrt, ntracers))
    head = struct.unpack_from("<4idii", data, 0)
    if head[:4] != (0, 1, 0, 0):
        raise CombineError("%s: header %s, not 0 1 0 0" % (path, head[:4]))
    at = 32
    ne_vals, ns_vals, np_vals = nvrt * (1 + ntracers), 2 * nvrt, nvrt * (2 * ntracers + 7)
    elems, sides, nodes = [], [], []
    for _ in range(ne):
        dry, = struct.unpack_from("<i", data, at)
        elems.append((dry, struct.unpack_from("<%dd" % ne_vals, data, at + 4)))
        at += 4 + 8 * ne_vals
    for _ in range(ns):
        dry, = struct.unpack_from("<i", data, at)
        sides.append((dry, struct.unpack_from("<%dd" % ns_vals, data, at + 4)))
        at += 4 + 8 * ns_vals
    for _ in range(np_):
        eta, dry = struct.unpack_from("<di", data, at)
        nodes.append((eta, dry, struct.unpack_from("<%dd" % np_vals, data, at + 12)))
        at += 12 + 8 * np_vals
    depths = list(struct.unpack_from("<%dd" % np_, data, 8 * words))
    return head[4:], elems, sides, nodes, depths


def parse_sediment(data, ne, ns, np_, nvrt, ntracers):
    """The sediment block of a whole per-process file (parse_hot_output
    checked its size): (shape, element reals [tuple], node reals [tuple]) by
    local number, or None when the file holds none."""
    at = 8 * (record_words(ne, ns, np_, nvrt, ntracers) + np_)
    if len(data) == at:
        return None
    shape = struct.unpack_from("<4i", data, at)
    pe, pn = shape[2], shape[3]
    at += 16
    elems = [struct.unpack_from("<%dd" % pe, data, at + 8 * pe * i) for i in range(ne)]
    at += 8 * pe * ne
    nodes = [struct.unpack_from("<%dd" % pn, data, at + 8 * pn * i) for i in range(np_)]
    return shape, elems, nodes


def _bits(value):
    """A record's values as bytes, so that copies compare bit by bit (also
    a NaN or a signed zero)."""
    out = bytearray()
    for v in value:
        if isinstance(v, tuple):
            out += struct.pack("<%dd" % len(v), *v)
        elif isinstance(v, float):
            out += struct.pack("<d", v)
        else:
            out += struct.pack("<i", v)
    return bytes(out)


class _Section:
    """The records of one kind of item by global number, first copy kept
    (ranks are read in ascending order, so that is the owner's)."""

    def __init__(self, what, shared):
        self.what, self.shared = what, shared
        self.value, self.rank = {}, {}
        self.mismatches = []

    def add(self, g, value, rank):
        if g not in self.value:
            self.value[g], self.rank[g] = value, rank
            return
        if not self.shared:
            raise CombineError("%s %d is resident on ranks %d and %d"
                               % (self.what, g, self.rank[g], rank))
        if _bits(value) != _bits(self.value[g]):
            self.mismatches.append("%s %d: rank %d differs from rank %d (%s)"
                                   % (self.what, g, rank, self.rank[g],
                                      _first_difference(self.value[g], value)))

    def check_cover(self, n):
        missing = [g for g in range(1, n + 1) if g not in self.value]
        extra = [g for g in self.value if not 1 <= g <= n]
        if missing or extra:
            raise CombineError("%ss not covered: %s%s" % (
                self.what, _few(missing), "; outside 1..%d: %s" % (n, _few(extra)) if extra else ""))


def _few(items, k=8):
    items = sorted(items)
    return " ".join(str(i) for i in items[:k]) + (" ... (%d)" % len(items) if len(items) > k else "")


def _first_difference(a, b):
    fa, fb = _flat(a), _flat(b)
    for i, (x, y) in enumerate(zip(fa, fb)):
        if _bits((x,)) != _bits((y,)):
            return "value %d: %r against %r" % (i + 1, x, y)
    return "lengths %d and %d" % (len(fa), len(fb))


def _flat(value):
    out = []
    for v in value:
        out.extend(v if isinstance(v, tuple) else (v,))
    return out


class Combined:
    """The whole-grid state of one hot-start step."""

    def __init__(self, time, step, stack, nvrt, ntracers, ne, ns, np_,
                 elements, sides, nodes, depths, mismatches, sediment=None):
        self.time, self.step, self.stack = time, step, stack
        self.nvrt, self.ntracers = nvrt, ntracers
        self.ne_global, self.ns_global, self.np_global = ne, ns, np_
        self.elements, self.sides, self.nodes, self.depths = elements, sides, nodes, depths
        self.mismatches = mismatches
        # (shape, {global element: reals}, {global node: reals}) or None.
        self.sediment = sediment

    def write(self, path, with_sediment=True):
        """Writes the state as "hotstart.in" (without the sediment records
        when with_sediment is false)."""
        nv = self.nvrt

        def side(g):
            dry, vals = self.sides[g]
            out = []
            for k in range(nv):
                out += [vals[2 * k], vals[2 * k + 1], 0.0, 0.0]
            return dry, out

        make_hotstart.write_hotstart(
            path, self.time, self.step, self.stack, self.ne_global, self.ns_global,
            self.np_global, nv, self.ntracers,
            lambda g: (self.elements[g][0], list(self.elements[g][1])), side,
            lambda g: (self.nodes[g][0], self.nodes[g][1], list(self.nodes[g][2])),
            lambda g: self.depths[g],
            sediment=(self.sediment[0], lambda g: list(self.sediment[1][g]),
                      lambda g: list(self.sediment[2][g]))
            if self.sediment and with_sediment else None)


def combine(outputs_dir, step, ntracers=None, ns_global=None):
    """Reads the files of every rank of one step: a Combined.  Raises
    CombineError when the files do not cover the grid once; interface
    copies that differ are listed in .mismatches (the owner's kept).
    ns_global, the side count of the grid, is the highest side number
    found unless given (the mapping files do not hold it)."""
    first = read_stack.read_mapping(os.path.join(outputs_dir, "local_to_global_0000"))
    nproc, nvrt = first["nproc"], first["nvrt"]
    maps = [first] + [read_stack.read_mapping(os.path.join(outputs_dir, "local_to_global_%04d" % r))
                      for r in range(1, nproc)]
    sizes = []
    for r, m in enumerate(maps):
        p = hot_output_name(outputs_dir, step, r)
        if not os.path.exists(p):
            raise CombineError("%s is missing (the run had %d processes)" % (p, nproc))
        sizes.append(os.path.getsize(p))
    if ntracers is None:
        # Every file gives its own count; a file cut short at a whole
        # number of tracers gives fewer than the others and is reported as
        # truncated when it is read below.
        for r, m in enumerate(maps):
            p = hot_output_name(outputs_dir, step, r)
            with open(p, "rb") as f:
                n = infer_ntracers(f.read(), m["ne"], m["ns"], m["np"], nvrt, p)
            if n is not None:
                ntracers = n if ntracers is None else max(ntracers, n)
    if ntracers is None:
        raise CombineError("no process holds an element or node: give the tracer count")

    elems, sides, nodes, depths = (_Section("element", False), _Section("side", True),
                                   _Section("node", True), _Section("node depth", True))
    sed_elems, sed_nodes = _Section("sediment element", False), _Section("sediment node", True)
    head = shape = None
    for r, m in enumerate(maps):
        p = hot_output_name(outputs_dir, step, r)
        with open(p, "rb") as f:
            data = f.read()
        h, el, sd, nd, dp = parse_hot_output(data, m["ne"], m["ns"], m["np"], nvrt, ntracers, p)
        sed = parse_sediment(data, m["ne"], m["ns"], m["np"], nvrt, ntracers)
        if head is None:
            head, shape = h, sed and sed[0]
        elif _bits(h) != _bits(head):
            raise CombineError("%s: time, step, stack %s, rank 0 has %s" % (p, h, head))
        elif (sed and sed[0]) != shape:
            raise CombineError("%s: sediment block %s, rank 0 has %s"
                               % (p, sed and sed[0], shape))
        if sed:
            for g, v in zip(m["ielg"], sed[1]):
                sed_elems.add(g, (v,), r)
            for g, v in zip(m["iplg"], sed[2]):
                sed_nodes.add(g, (v,), r)
        for g, v in zip(m["ielg"], el):
            elems.add(g, v, r)
        for g, v in zip(m["islg"], sd):
            sides.add(g, v, r)
        for g, v in zip(m["iplg"], nd):
            nodes.add(g, v, r)
        for g, v in zip(m["iplg"], dp):
            depths.add(g, (v,), r)
    if ns_global is None:
        ns_global = max(sides.value) if sides.value else 0
    elems.check_cover(first["ne_global"])
    sides.check_cover(ns_global)
    nodes.check_cover(first["np_global"])
    sediment = None
    if shape:
        sed_elems.check_cover(first["ne_global"])
        sed_nodes.check_cover(first["np_global"])
        sediment = (shape, {g: v[0] for g, v in sed_elems.value.items()},
                    {g: v[0] for g, v in sed_nodes.value.items()})
    return Combined(head[0], head[1], head[2], nvrt, ntracers, first["ne_global"], ns_global,
                    first["np_global"], elems.value, sides.value, nodes.value,
                    {g: v[0] for g, v in depths.value.items()},
                    sides.mismatches + nodes.mismatches + depths.mismatches + sed_nodes.mismatches,
                    sediment)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outputs_dir")
    ap.add_argument("step", type=int)
    ap.add_argument("--out", default="hotstart.in")
    ap.add_argument("--ntracers", type=int)
    ap.add_argument("--hgrid", help="hgrid.gr3 of the run, for its side count")
    ap.add_argument("--allow-mismatch", action="store_true",
                    help="keep the owner's copy where interface copies differ")
    ap.add_argument("--no-sediment", action="store_true",
                    help="leave the sediment state out of the file")
    a = ap.parse_args(argv)
    try:
        ns = None
        if a.hgrid:
            ns = make_hotstart.count_sides(make_hotstart.read_hgrid(a.hgrid)[1])
        c = combine(a.outputs_dir, a.step, a.ntracers, ns)
    except (CombineError, OSError, ValueError) as e:
        print("combine_hotstart: %s" % e, file=sys.stderr)
        return 1
    for line in c.mismatches:
        print("combine_hotstart: mismatch: %s" % line, file=sys.stderr)
    if c.mismatches and not a.allow_mismatch:
        print("combine_hotstart: %d interface copies differ; nothing written"
              % len(c.mismatches), file=sys.stderr)
        return 1
    c.write(a.out, with_sediment=not a.no_sediment)
    print("%s: time %r, step %d, stack %d; %d elements, %d sides, %d nodes%s"
          % (a.out, c.time, c.step, c.stack, c.ne_global, c.ns_global, c.np_global,
             "; sediment state" if c.sediment and not a.no_sediment else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
