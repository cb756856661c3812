"""The programs build and run on a machine with only a compiler, CMake and Ninja: in a private
mount namespace where empty folders hide the headers and CMake files of GoogleTest, GoogleMock,
SIMDe and Google Benchmark, a copy of the source tree builds with the README's run command and
with a plain CMake build, and configuring the tests there stops with a message that names the
package to install."""
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from blackbox import SPANLIST_LINES, comb_lines, needs, run_tests

SOURCE = sys.argv[1]
HIDDEN = ("/usr/include/gtest", "/usr/include/gmock", "/usr/include/simde",
          "/usr/include/benchmark", "/usr/lib/*/cmake/GTest", "/usr/lib/*/cmake/benchmark")


@needs("a mount namespace", "mount")
class BareMachine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.source = os.path.join(cls.folder.name, "source")
        # The source as a fresh clone has it: none of the builds that the tree may hold.
        top = os.path.abspath(SOURCE)
        shutil.copytree(top, cls.source, symlinks=True, ignore=lambda folder, names: [
            name for name in names
            if os.path.abspath(folder) == top and name in ("build", "out", ".git")])
        cls.empty = os.path.join(cls.folder.name, "empty")
        os.mkdir(cls.empty)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def hidden(self, script):
        """Runs the shell `script` in the copy of the source, with the test packages hidden."""
        folders = [path for pattern in HIDDEN for path in glob.glob(pattern)]
        mounts = "".join(f"mount --bind {shlex.quote(self.empty)} {shlex.quote(folder)}\n"
                         for folder in folders)
        check = "".join(f"! [ -e {shlex.quote(folder)}/* ]\n" for folder in folders)
        return subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-ec",
             f"{mounts}{check}cd {shlex.quote(self.source)}\n{script}"],
            capture_output=True, timeout=600)

    def test_the_run_preset_builds_and_runs_both_programs(self):
        result = self.hidden("cmake --workflow --preset run")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn(comb_lines(10) + SPANLIST_LINES, result.stdout)

    def test_a_plain_build_builds_both_programs(self):
        result = self.hidden("cmake -S . -B plain -G Ninja >/dev/null\n"
                             "cmake --build plain >/dev/null\n"
                             "plain/trirows/trirows 70\n"
                             "plain/spanlist/spanlist\n")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stdout, comb_lines(70) + SPANLIST_LINES)

    def test_the_tests_name_the_package_they_need(self):
        # Each stops at the first that it misses.
        cases = [("TESTS", "libgtest-dev libgmock-dev"), ("BENCHMARKS", "libbenchmark-dev")]
        for option, package in cases:
            with self.subTest(option=option):
                result = self.hidden(f"cmake -S . -B {option} -G Ninja -DTRILIB_BUILD_{option}=ON")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(f"sudo apt-get install {package}", result.stderr.decode())


if __name__ == "__main__":
    run_tests(sys.argv[2:])
