"""Failed writes: a run whose "outputs/" directory lies on a disk that fills
up ends with a non-zero exit and a message naming the file it could not
write, on 1, 2, 3 and 4 processes; it never reports a hot start or the end of
the run as done when the files are not whole.

The disk is a small tmpfs mounted over "outputs/" (this needs root; the test
is skipped where mounting is not allowed).  A reference run on an ordinary
disk gives the space the outputs take; the runs under test get none of it,
half of it, room that runs out in the hot start, and all of it but one page,
so the last flush of the run fails.
"""
import os
import re
import subprocess
import unittest

import rundir_harness as rh

PAGE = 4096
# Six steps of 100 s; results, stations and a hot start at step 6.
OUTPUT_EVERY = {"nspool": "6", "ihfskip": "6", "hotout": "1", "hotout_write": "6",
                "nspool_sta": "6"}


def pages_used(outputs):
    """Bytes the files of a folder take on a tmpfs: whole pages per file."""
    total = 0
    for name in os.listdir(outputs):
        size = os.path.getsize(os.path.join(outputs, name))
        total += -(-size // PAGE) * PAGE
    return total


def mount_tmpfs(path, size):
    p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path],
                       capture_output=True, text=True)
    return p.returncode == 0, p.stderr.strip()


def umount(path):
    subprocess.run(["umount", path], check=True, capture_output=True)


class FullDisk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = rh.example_files()
        files["param.in"] = rh.set_params(files["param.in"], OUTPUT_EVERY)
        cls.files = files
        # May this process mount a file system at all?
        with rh.RunDir() as rd:
            ok, why = mount_tmpfs(os.path.join(rd.dir, "outputs"), PAGE)
            if not ok:
                raise unittest.SkipTest("cannot mount a tmpfs here (%s)" % why)
            umount(os.path.join(rd.dir, "outputs"))

    def reference(self, np):
        with rh.RunDir(self.files) as rd:
            r = rd.run(np)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("hot start written", r.read("mirror.out"))
            out = os.path.join(rd.dir, "outputs")
            sizes = {n: os.path.getsize(os.path.join(out, n)) for n in os.listdir(out)}
            return pages_used(out), sizes

    def test_a_full_disk_ends_the_run_naming_the_file(self):
        for np in (1, 2, 3, 4):
            need, sizes = self.reference(np)
            hot = sorted(n for n in sizes if n.endswith("_hotstart"))
            self.assertEqual(len(hot), np)
            # Room that runs out half-way through the hot start of step 6:
            # only the maxima files come after it.
            later = sum(-(-sizes[n] // PAGE) * PAGE for n in sizes if n.startswith("max"))
            in_hot = need - later - (sum(sizes[n] for n in hot) // 2 // PAGE * PAGE)
            for what, room in (("no room", PAGE), ("half the room", need // 2 // PAGE * PAGE),
                               ("short in the hot start", in_hot),
                               ("one page short", need - PAGE)):
                with self.subTest(np=np, room=what), rh.RunDir(self.files) as rd:
                    out = os.path.join(rd.dir, "outputs")
                    ok, why = mount_tmpfs(out, room)
                    self.assertTrue(ok, why)
                    try:
                        if what == "no room":
                            with open(os.path.join(out, "filler"), "wb") as f:
                                f.write(b"\0" * PAGE)
                        r = rd.run(np)
                        written = {n: os.path.getsize(os.path.join(out, n))
                                   for n in os.listdir(out)}
                    finally:
                        umount(out)
                    text = r.stdout + r.stderr
                    self.assertNotEqual(r.returncode, 0, text)
                    m = re.search(r'write error on file "outputs/([^"]+)": No space left on device',
                                  text)
                    self.assertIsNotNone(m, text)
                    self.assertIn(m.group(1), sizes)
                    log = r.read("mirror.out") if r.exists("mirror.out") else ""
                    self.assertNotIn("Run completed successfully", log)
                    if what == "short in the hot start" and np == 1:
                        self.assertEqual(m.group(1), hot[0], text)
                        self.assertNotIn("hot start written", log)
                    # A hot start is reported only when every process's file
                    # is whole.
                    if "hot start written" in log:
                        for n in hot:
                            self.assertEqual(written.get(n), sizes[n], n)


if __name__ == "__main__":
    unittest.main(verbosity=2)
