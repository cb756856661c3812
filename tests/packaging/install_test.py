"""Installs the build into an empty prefix, checks the layout, and builds and runs a separate
consumer program against the installed CMake package, against the installed pkg-config file,
and against the source tree added as a subdirectory."""
import glob
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

from blackbox import needs, run_tests

BUILD, SOURCE = sys.argv[1], sys.argv[2]
CONSUMER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consumer")
EXPECTED = ("1 \n1 1 \n1 2 1 \n1 3 3 1 \n1 4 6 4 1 \n" + str(math.comb(100, 50)) + "\n").encode()


def cmake(*args):
    subprocess.run(["cmake", *args], check=True, stdout=subprocess.DEVNULL)


def build_and_run(folder, *configure):
    cmake("-S", CONSUMER, "-B", folder, "-G", "Ninja", *configure)
    cmake("--build", folder)
    return subprocess.run([os.path.join(folder, "consumer")], capture_output=True, check=True).stdout


class Installed:
    """Installs the build into a temporary prefix for the tests of the class."""
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        cmake("--install", BUILD, "--prefix", cls.prefix)
        # lib, or lib/<multiarch triplet> where the build's prefix is /usr
        [archive] = glob.glob(os.path.join(cls.prefix, "lib*", "**", "libtrilib.a"),
                              recursive=True)
        cls.libdir = os.path.relpath(os.path.dirname(archive), cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class Install(Installed, unittest.TestCase):
    def test_layout(self):
        lib = self.libdir
        for path in ("bin/trirows", "bin/spanlist", "include/trilib/trilib.hpp",
                     f"{lib}/libtrilib.a", f"{lib}/cmake/trilib/trilibConfig.cmake",
                     f"{lib}/cmake/trilib/trilibConfigVersion.cmake",
                     f"{lib}/cmake/trilib/trilibTargets.cmake", f"{lib}/pkgconfig/trilib.pc",
                     "share/man/man1/trirows.1.gz", "share/man/man1/spanlist.1.gz",
                     "share/doc/trilib/copyright", "share/doc/libtrilib-dev/copyright",
                     "share/doc/trilib/memory.md"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), path)
        with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
            licence = f.read()
        for package in ("trilib", "libtrilib-dev"):
            with open(os.path.join(self.prefix, "share/doc", package, "copyright"), "rb") as f:
                self.assertEqual(f.read(), licence, package)
        result = subprocess.run([os.path.join(self.prefix, "bin/trirows"), "3"],
                                capture_output=True)
        self.assertEqual(result.stdout, b"[1]\n[1 1]\n[1 2 1]\n")

    def test_cmake_package(self):
        out = build_and_run(os.path.join(self.folder.name, "cmake-consumer"),
                            f"-DCMAKE_PREFIX_PATH={self.prefix}")
        self.assertEqual(out, EXPECTED)

    def test_subdirectory(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(build_and_run(folder, f"-DTRILIB_SOURCE_DIR={SOURCE}"), EXPECTED)
            # As a subproject, neither its programs nor its tests are configured.
            for part in ("tests", "trirows", "spanlist"):
                self.assertFalse(os.path.exists(os.path.join(folder, "trilib", part)), part)
            # It sees the public header and no other header of the project.
            for header in ("common/listline.hpp", "trilib/limbs.hpp", "trirows/budget/budget.hpp",
                           "tests/support/emulated_intrinsics.hpp"):
                with self.subTest(header=header):
                    cmake("-S", CONSUMER, "-B", folder, f"-DPROBE={header}")
                    result = subprocess.run(["cmake", "--build", folder], capture_output=True,
                                            text=True)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertRegex(result.stdout,
                                     rf"{re.escape(header)}'?:? (No such file|file not found)")


class SharedLibraries(unittest.TestCase):
    def test_a_build_that_asks_for_shared_libraries(self):
        # The library is static whatever BUILD_SHARED_LIBS says, so such a build links its
        # static programs, and a consumer of what it installs builds and runs.
        with tempfile.TemporaryDirectory() as folder:
            build, prefix = os.path.join(folder, "build"), os.path.join(folder, "prefix")
            cmake("-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                  "-DBUILD_SHARED_LIBS=ON")
            cmake("--build", build)
            cmake("--install", build, "--prefix", prefix)
            result = subprocess.run([os.path.join(prefix, "bin", "trirows"), "3"],
                                    capture_output=True)
            self.assertEqual(result.stdout, b"[1]\n[1 1]\n[1 2 1]\n")
            self.assertEqual(glob.glob(os.path.join(prefix, "lib*", "**", "*.so*"),
                                       recursive=True), [])
            out = build_and_run(os.path.join(folder, "consumer"), f"-DCMAKE_PREFIX_PATH={prefix}",
                                "-DBUILD_SHARED_LIBS=ON")
            self.assertEqual(out, EXPECTED)


@needs("pkg-config")
class PkgConfig(Installed, unittest.TestCase):
    def test_pkg_config(self):
        folder = os.path.join(self.prefix, self.libdir, "pkgconfig")
        env = dict(os.environ, PKG_CONFIG_PATH=folder)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "trilib"], env=env,
                               capture_output=True, text=True, check=True).stdout.split()
        # The file names the prefix the install was given, in full.
        with open(os.path.join(folder, "trilib.pc")) as f:
            self.assertIn(f"prefix={self.prefix}\n", f.read())
        self.assertEqual(flags, [f"-I{self.prefix}/include",
                                 f"-L{os.path.join(self.prefix, self.libdir)}", "-ltrilib"])
        program = os.path.join(self.folder.name, "pkg-config-consumer")
        subprocess.run(["c++", "-std=c++20", os.path.join(CONSUMER, "main.cpp"), "-o", program,
                        *flags], check=True)
        self.assertEqual(subprocess.run([program], capture_output=True, check=True).stdout,
                         EXPECTED)
        version = subprocess.run(["pkg-config", "--modversion", "trilib"], env=env,
                                 capture_output=True, text=True, check=True).stdout.strip()
        with open(os.path.join(self.prefix, self.libdir,
                               "cmake/trilib/trilibConfigVersion.cmake")) as f:
            self.assertIn(f'set(PACKAGE_VERSION "{version}")', f.read())


if __name__ == "__main__":
    run_tests(sys.argv[3:])
