"""A test that cannot run for want of a tool is listed by ctest as skipped, and fails in CI: in
a private mount namespace where a file without its run bit lies over each of pkg-config,
lintian, prlimit and readelf, ctest runs the tests of this build that need them."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from blackbox import needs, run_tests

BUILD = sys.argv[1]
TOOLS = ("pkg-config", "lintian", "prlimit", "readelf")
# The tests that need them, where this build has them.
NEEDING = ("install.PkgConfig", "package.Lintian", "faults.Limits", "hardening.Hardening")


@needs("a mount namespace", "mount", "ctest")
class UnusableTools(unittest.TestCase):
    def ctest(self, tests, ci):
        with tempfile.NamedTemporaryFile() as blank:
            paths = {os.path.realpath(path) for tool in TOOLS if (path := shutil.which(tool))}
            mounts = "".join(f"mount --bind {blank.name} {shlex.quote(path)}\n" for path in paths)
            pattern = "^(" + "|".join(re.escape(test) for test in tests) + ")$"
            env = dict(os.environ, CI="true" if ci else "")
            return subprocess.run(
                ["unshare", "--mount", "--propagation", "private", "sh", "-ec",
                 f"{mounts}exec ctest --test-dir {shlex.quote(BUILD)} -R '{pattern}'"],
                env=env, capture_output=True, text=True, timeout=300)

    def test_skipped_and_failed_in_ci(self):
        listed = subprocess.run(["ctest", "--test-dir", BUILD, "-N"], capture_output=True,
                                text=True, check=True).stdout
        tests = [test for test in NEEDING if re.search(rf": {re.escape(test)}$", listed, re.M)]
        self.assertIn("faults.Limits", tests)
        result = self.ctest(tests, ci=False)
        self.assertEqual(result.returncode, 0, result.stdout)
        for test in tests:
            self.assertRegex(result.stdout, rf" {re.escape(test)} \.+\*+Skipped", test)
        result = self.ctest(tests, ci=True)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        for test in tests:
            self.assertRegex(result.stdout, rf" {re.escape(test)} \.+\*+Failed", test)


if __name__ == "__main__":
    run_tests(sys.argv[2:])
