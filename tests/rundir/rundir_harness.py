"""Run-directory harness: lay out a fixture run directory in a temporary
folder, run the talvex executable in it under mpirun, and hand back the exit
status, the standard output and the files the run left.

Environment (set by ctest): TALVEX_EXE, the executable; TALVEX_MPIEXEC, the
MPI launcher.  Standard-library Python only.
"""
import os
import shutil
import subprocess
import tempfile


class RunResult:
    """Outcome of one run: exit status, output, and the run directory."""

    def __init__(self, returncode, stdout, stderr, rundir):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.dir = rundir

    def path(self, name):
        return os.path.join(self.dir, name)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def read(self, name):
        with open(self.path(name), encoding="latin-1") as f:
            return f.read()

    def first_line(self, name):
        return self.read(name).split("\n", 1)[0]

    def listdir(self, name="."):
        return sorted(os.listdir(self.path(name)))


class RunDir:
    """A temporary run directory; use as a context manager.

    files: {relative name: text or bytes} written before the run.
    outputs: create the "outputs/" subdirectory (a run needs it).
    """

    def __init__(self, files=None, outputs=True):
        self._tmp = tempfile.TemporaryDirectory(prefix="talvex_rundir_")
        self.dir = self._tmp.name
        for name, content in (files or {}).items():
            self.write(name, content)
        if outputs:
            os.makedirs(os.path.join(self.dir, "outputs"), exist_ok=True)

    def write(self, name, content):
        p = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(p, mode) as f:
            f.write(content)

    def copy_from(self, src_dir):
        """Copies every file of a fixture folder into the run directory."""
        for name in os.listdir(src_dir):
            s = os.path.join(src_dir, name)
            if os.path.isfile(s):
                shutil.copy(s, os.path.join(self.dir, name))

    def run(self, np=1, timeout=300):
        exe = os.environ["TALVEX_EXE"]
        mpiexec = os.environ.get("TALVEX_MPIEXEC", "mpirun")
        env = dict(os.environ)
        env.setdefault("OMPI_ALLOW_RUN_AS_ROOT", "1")
        env.setdefault("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1")
        cmd = [mpiexec, "-np", str(np), "--oversubscribe", exe]
        p = subprocess.run(cmd, cwd=self.dir, env=env, capture_output=True,
                           text=True, timeout=timeout)
        return RunResult(p.returncode, p.stdout, p.stderr, self.dir)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._tmp.cleanup()
        return False



class KeptRuns:
    """Runs kept for the tests of a module, each made once by its key; the
    last item of a key is the process count.  close() removes them."""

    def __init__(self):
        self._runs = {}

    def get(self, key, make):
        if key not in self._runs:
            rd = RunDir(make())
            r = rd.run(key[-1])
            r._keep = rd
            if r.returncode != 0:
                rd.__exit__(None, None, None)
                raise AssertionError("run %s failed:\n%s%s" % (key, r.stdout[-3000:], r.stderr[-2000:]))
            self._runs[key] = r
        return self._runs[key]

    def close(self):
        for r in self._runs.values():
            r._keep.__exit__(None, None, None)
        self._runs.clear()

def source_path(*parts):
    """A path in the source tree (TALVEX_SOURCE_DIR, set by ctest)."""
    top = os.environ.get("TALVEX_SOURCE_DIR",
                         os.path.join(os.path.dirname(__file__), "..", ".."))
    return os.path.join(top, *parts)


def grid_files(*gridgen_args):
    """hgrid.gr3, hgrid.ll and vgrid.in from the grid generator, e.g.
    grid_files("channel", "--nx", "40", "--ny", "6", "--open", "west"), and
    bctides.in when the arguments hold "--tide"."""
    py = os.environ.get("TALVEX_PYTHON", "/usr/bin/python3")
    with tempfile.TemporaryDirectory(prefix="talvex_grid_") as d:
        subprocess.run([py, source_path("tools", "gridgen.py"), *gridgen_args,
                        "--out", d], check=True, capture_output=True)
        out = {}
        for name in sorted(os.listdir(d)):
            with open(os.path.join(d, name)) as f:
                out[name] = f.read()
        return out


# A small channel, open at its west end, with 21 S-levels and an M2 tide of
# 1 m at the open boundary.
SMALL_CHANNEL = ("channel", "--length", "4000", "--width", "600", "--nx", "40",
                 "--ny", "6", "--depth", "10.0", "--open", "west",
                 "--vgrid", "sigma", "--nvrt", "21", "--tide", "1.0")


# Node property files of the example run, constant over the grid, as its
# make_grid.sh writes them: the bottom drag coefficient (bfric = 0).
EXAMPLE_FIELDS = (("drag.gr3", "0.0025"),)


# Run length of the test runs made from the example (days): six steps of
# 100 s.
TEST_RNDAY = "0.006944444444"


def example_files(*gridgen_args):
    """The inputs of a small valid run: the example's "param.in",
    "station.in" and "dod2i.in", a generated grid with its "bctides.in" (SMALL_CHANNEL unless
    other generator arguments are given; those need "--tide" for the
    boundary conditions) and the property files the example's options read
    (EXAMPLE_FIELDS)."""
    files = {}
    for name in ("param.in", "station.in", "dod2i.in"):
        with open(source_path("examples", "tidal_channel", name)) as f:
            files[name] = f.read()
    # A field the caller gives keeps the caller's value: the example's
    # constant fields fill in only the files the caller does not write.
    given = {a.split("=", 1)[0] for a in gridgen_args if "=" in a}
    fields = [a for name, value in EXAMPLE_FIELDS if name not in given
              for a in ("--field", name + "=" + value)]
    files.update(grid_files(*(gridgen_args or SMALL_CHANNEL), *fields))
    # The example runs two days; a test needs a few steps of it.
    files["param.in"] = set_params(files["param.in"], {"rnday": TEST_RNDAY})
    return files


def set_params(text, changes):
    """A copy of a "param.in" text with the values of some keys replaced."""
    out = []
    for line in text.splitlines():
        key = line.split("=", 1)[0].strip() if "=" in line and not line.lstrip().startswith("!") else None
        if key in changes:
            line = "%s = %s" % (key, changes[key])
        out.append(line)
    return "\n".join(out) + "\n"


def run(np=1, files=None, outputs=True, timeout=300):
    """Lays out a run directory, runs in it, and returns the result.  The
    directory lives until the result is dropped."""
    rd = RunDir(files, outputs)
    res = rd.run(np, timeout)
    res._keep = rd  # the temporary folder goes with the result
    return res
