"""Installs the build into an empty prefix, checks the layout, and builds and runs a separate
consumer project against the installed CMake package, and against the source tree added as a
subdirectory."""
import math
import os
import subprocess
import sys
import tempfile
import unittest

BUILD, SOURCE = sys.argv[1], sys.argv[2]
CONSUMER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consumer")
EXPECTED = ("1 \n1 1 \n1 2 1 \n1 3 3 1 \n1 4 6 4 1 \n" + str(math.comb(100, 50)) + "\n").encode()


def cmake(*args):
    subprocess.run(["cmake", *args], check=True, stdout=subprocess.DEVNULL)


def build_and_run(folder, *configure):
    cmake("-S", CONSUMER, "-B", folder, "-G", "Ninja", *configure)
    cmake("--build", folder)
    return subprocess.run([os.path.join(folder, "consumer")], capture_output=True, check=True).stdout


class Install(unittest.TestCase):
    def test_installed_package(self):
        with tempfile.TemporaryDirectory() as prefix:
            cmake("--install", BUILD, "--prefix", prefix)
            for path in ("bin/trirows", "bin/spanlist", "include/trilib/trilib.hpp",
                         "lib/libtrilib.a", "lib/cmake/trilib/trilibConfig.cmake",
                         "lib/cmake/trilib/trilibConfigVersion.cmake",
                         "lib/cmake/trilib/trilibTargets.cmake",
                         "share/man/man1/trirows.1", "share/man/man1/spanlist.1"):
                self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
            result = subprocess.run([os.path.join(prefix, "bin/trirows"), "3"], capture_output=True)
            self.assertEqual(result.stdout, b"[1]\n[1 1]\n[1 2 1]\n")
            out = build_and_run(os.path.join(prefix, "consumer-build"),
                                f"-DCMAKE_PREFIX_PATH={prefix}")
            self.assertEqual(out, EXPECTED)

    def test_subdirectory(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(build_and_run(folder, f"-DTRILIB_SOURCE_DIR={SOURCE}"), EXPECTED)
            # As a subproject, its tests are not configured.
            self.assertFalse(os.path.exists(os.path.join(folder, "trilib", "tests")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
