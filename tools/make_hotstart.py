#!/usr/bin/env python3
"""Writes a whole-grid hot-start file "hotstart.in" for the model.

The file is unformatted sequential: every record is framed by its length in
bytes as a 4-byte little-endian integer before and after.  Integers are 4
bytes, reals 8 bytes, little-endian.  Records, in order:

  1. time (s), step, output stack number;
  2. one per element: global number, dry flag, then per level 1..nvrt the
     vertical velocity and the ntracers tracer values of the prism;
  3. one per side: global number, dry flag, then per level su2, sv2 and two
     values that the model reads and does not use;
  4. one per node: global number, elevation, dry flag, then per level the
     tracers, the initial tracers, q2, xl, dfv, dfh, dfq1, dfq2, qnon;
  5. one per node: global number, depth;

and, when the sediment model carries state from step to step (IDRAG below
-1, IROUGH 2, or several classes), its state behind them:

  6. one record: class count, layer count, reals per element, reals per
     node (four integers);
  7. one per element: global number, then z0cr, z0wr, z0sw;
  8. one per node: global number, then cdsed and, with several classes,
     h2, d50moy per layer, d90moy per layer, and the class fractions of
     layer 1, of layer 2, ...

As a command, it writes a state at rest on the grid of an "hgrid.gr3":

  make_hotstart.py --hgrid hgrid.gr3 --nvrt 21 [--ntracers 2] [--time T]
                   [--step N] [--stack S] [--temp 10] [--salt 0]
                   [--pattern] [--out hotstart.in]

--pattern writes instead values made from the global numbers of the items
(pattern_* below), so that a test can recognise every value where it lands.
Standard library only.
"""
import argparse
import struct


def read_hgrid(path):
    """Nodes [(x, y, depth)] and elements [[global nodes]] of an hgrid.gr3."""
    with open(path) as f:
        f.readline()
        ne, np_ = (int(v) for v in f.readline().split()[:2])
        nodes = []
        for _ in range(np_):
            v = f.readline().split()
            nodes.append((float(v[1]), float(v[2]), float(v[3])))
        elems = []
        for _ in range(ne):
            v = f.readline().split()
            k = int(v[1])
            elems.append([int(x) for x in v[2:2 + k]])
    return nodes, elems


def count_sides(elems):
    """Number of distinct element sides of the grid."""
    sides = set()
    for e in elems:
        for j in range(len(e)):
            a, b = e[j], e[(j + 1) % len(e)]
            sides.add((min(a, b), max(a, b)))
    return len(sides)


def _record(f, payload):
    f.write(struct.pack("<i", len(payload)))
    f.write(payload)
    f.write(struct.pack("<i", len(payload)))


def hotstart_bytes(time, step, stack, ne, ns, np_, nvrt, ntracers,
                   element, side, node, depth, order=None, sediment=None):
    """The whole file as bytes.

    element(ie) -> (dry, [nvrt * (1 + ntracers) reals, level by level]);
    side(isd) -> (dry, [4 * nvrt reals]); node(ip) -> (eta, dry,
    [nvrt * (2 * ntracers + 7) reals]); depth(ip) -> real.  order(n) gives
    the global numbers of a section in the order they are written (1..n by
    default).  sediment, when given, is (shape, element, node): shape the
    four integers of record 6, element(ie) and node(ip) the lists of reals
    of records 7 and 8.
    """
    order = order or (lambda n: range(1, n + 1))
    out = bytearray()

    class Buf:
        def write(self, b):
            out.extend(b)

    f = Buf()
    _record(f, struct.pack("<dii", time, step, stack))
    for ie in order(ne):
        dry, vals = element(ie)
        assert len(vals) == nvrt * (1 + ntracers)
        _record(f, struct.pack("<ii%dd" % len(vals), ie, dry, *vals))
    for isd in order(ns):
        dry, vals = side(isd)
        assert len(vals) == 4 * nvrt
        _record(f, struct.pack("<ii%dd" % len(vals), isd, dry, *vals))
    for ip in order(np_):
        eta, dry, vals = node(ip)
        assert len(vals) == nvrt * (2 * ntracers + 7)
        _record(f, struct.pack("<idi%dd" % len(vals), ip, eta, dry, *vals))
    for ip in order(np_):
        _record(f, struct.pack("<id", ip, depth(ip)))
    if sediment is not None:
        shape, sed_element, sed_node = sediment
        _record(f, struct.pack("<4i", *shape))
        for ie in order(ne):
            vals = sed_element(ie)
            assert len(vals) == shape[2]
            _record(f, struct.pack("<i%dd" % len(vals), ie, *vals))
        for ip in order(np_):
            vals = sed_node(ip)
            assert len(vals) == shape[3]
            _record(f, struct.pack("<i%dd" % len(vals), ip, *vals))
    return bytes(out)


def write_hotstart(path, *args, **kw):
    """Writes hotstart_bytes(*args, **kw) to path."""
    with open(path, "wb") as f:
        f.write(hotstart_bytes(*args, **kw))


# --- Values made from global numbers ------------------------------------------

def pattern_element(ntracers, nvrt):
    def f(ie):
        vals = []
        for k in range(1, nvrt + 1):
            vals.append(ie + k / 128.0)
            vals += [1000.0 * m + ie + k / 128.0 for m in range(1, ntracers + 1)]
        return ie % 2, vals
    return f


def pattern_side(nvrt):
    def f(isd):
        vals = []
        for k in range(1, nvrt + 1):
            vals += [isd + k / 256.0, -isd - k / 256.0, 7777.0, 8888.0]
        return int(isd % 3 == 0), vals
    return f


def pattern_node(ntracers, nvrt):
    def f(ip):
        vals = []
        for k in range(1, nvrt + 1):
            vals += [100.0 * m + ip + k / 64.0 for m in range(1, ntracers + 1)]
            vals += [200.0 * m + ip + k / 64.0 for m in range(1, ntracers + 1)]
            vals += [1e4 * j + ip + k / 64.0 for j in range(1, 8)]
        return ip / 16.0, ip % 2, vals
    return f


def pattern_depth(ip):
    return 5.0 + ip / 32.0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--hgrid", default="hgrid.gr3")
    ap.add_argument("--nvrt", type=int, required=True)
    ap.add_argument("--ntracers", type=int, default=2)
    ap.add_argument("--time", type=float, default=0.0)
    ap.add_argument("--step", type=int, default=0)
    ap.add_argument("--stack", type=int, default=1)
    ap.add_argument("--temp", type=float, default=10.0)
    ap.add_argument("--salt", type=float, default=0.0)
    ap.add_argument("--pattern", action="store_true")
    ap.add_argument("--out", default="hotstart.in")
    a = ap.parse_args()

    nodes, elems = read_hgrid(a.hgrid)
    ne, np_, ns = len(elems), len(nodes), count_sides(elems)
    nt, nv = a.ntracers, a.nvrt
    if a.pattern:
        fns = (pattern_element(nt, nv), pattern_side(nv), pattern_node(nt, nv), pattern_depth)
    else:
        tr = [a.temp, a.salt] + [0.0] * max(nt - 2, 0)
        tr = tr[:nt]
        fns = (lambda ie: (0, ([0.0] + tr) * nv),
               lambda isd: (0, [0.0] * (4 * nv)),
               lambda ip: (0.0, 0, (tr + tr + [0.0] * 7) * nv),
               lambda ip: nodes[ip - 1][2])
    write_hotstart(a.out, a.time, a.step, a.stack, ne, ns, np_, nv, nt, *fns)


if __name__ == "__main__":
    main()
