"""A state that is no longer finite: an initial elevation far beyond any
physical value (1e200 m over the eastern half of the channel) overflows in
the first free-surface solve.  The run ends in that step, before the step's
results are written, naming the step and the first node (by global number)
whose elevation is not finite: the same node on 1, 2, 3 and 4 processes.
"""
import os
import re
import unittest

import rundir_harness as rh


def elevation_file(hgrid, value_at):
    lines = hgrid.splitlines()
    ne, np_ = (int(v) for v in lines[1].split()[:2])
    body = []
    for line in lines[2:2 + np_]:
        i, x, y = line.split()[:3]
        body.append("%s %s %s %r" % (i, x, y, value_at(float(x), float(y))))
    return "elev.ic\n%d %d\n%s\n" % (ne, np_, "\n".join(body)), np_


class NonFiniteElevation(unittest.TestCase):
    def test_run_ends_in_the_step_naming_the_first_node(self):
        files = rh.example_files()
        # Results at every step: the first step would write a record.
        files["param.in"] = rh.set_params(files["param.in"],
                                          {"ic_elev": "1", "nspool": "1", "ihfskip": "6"})
        files["elev.ic"], np_global = elevation_file(
            files["hgrid.gr3"], lambda x, y: 1e200 if x > 2000 else 0.0)
        nodes = set()
        for np in (1, 2, 3, 4):
            with self.subTest(np=np), rh.RunDir(files) as rd:
                r = rd.run(np)
                text = r.stdout + r.stderr
                self.assertNotEqual(r.returncode, 0, text)
                m = re.search(r"STEP: the elevation is not finite at step 1 ; "
                              r"first at global node (\d+)", text)
                self.assertIsNotNone(m, text)
                node = int(m.group(1))
                self.assertTrue(1 <= node <= np_global, node)
                nodes.add(node)
                log = r.read("mirror.out")
                self.assertNotIn("TIME STEP=", log)
                self.assertNotIn("done outputting", log)
                # No record of the step reached the result stacks.
                out = os.path.join(rd.dir, "outputs")
                for name in os.listdir(out):
                    if re.match(r"1_\d{4}_.*\.6\d$", name):
                        self.assertEqual(os.path.getsize(os.path.join(out, name)), 0, name)
        self.assertEqual(len(nodes), 1, nodes)


if __name__ == "__main__":
    unittest.main(verbosity=2)
