"""Builds the Debian packages with CPack, checks them with lintian, unpacks them with dpkg-deb
and runs the programs from them."""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest

from blackbox import EMULATOR, needs, run_tests

BUILD = sys.argv[1]
# Debian's name for the processor the packages are for: the build's own, or this machine's.
ARCHITECTURE = os.environ.get("TRILIB_DEBIAN_ARCHITECTURE") or subprocess.run(
    ["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()


def field(deb, name):
    return subprocess.run(["dpkg-deb", "--field", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


class Built:
    """Builds the packages into a temporary folder for the tests of the class."""
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.folder.name,
                        "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        cls.debs = {field(deb, "Package"): deb
                    for deb in glob.glob(os.path.join(cls.folder.name, "*.deb"))}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


@needs("dpkg-deb")
class DebianPackages(Built, unittest.TestCase):
    def unpack(self, package):
        root = os.path.join(self.folder.name, package)
        subprocess.run(["dpkg-deb", "-x", self.debs[package], root], check=True)
        return root

    def test_fields(self):
        self.assertEqual(sorted(self.debs), ["libtrilib-dev", "trilib"])
        for package, section in (("trilib", "utils"), ("libtrilib-dev", "libdevel")):
            with self.subTest(package=package):
                deb = self.debs[package]
                self.assertEqual(field(deb, "Version"), "1.0.0")
                self.assertEqual(field(deb, "Section"), section)
                self.assertTrue(field(deb, "Maintainer").startswith("The trilib project <"))
                description = field(deb, "Description").split("\n")
                self.assertGreater(len(description), 1)
                self.assertTrue(all(len(line) < 80 for line in description), description)
                self.assertEqual(field(deb, "Architecture"), ARCHITECTURE)
        # The programs are linked dynamically there, with their libraries as dependencies,
        # named as the target's own packages.
        depends = field(self.debs["trilib"], "Depends")
        self.assertRegex(depends, r"(^|, )libc6 \(>= [0-9.]+\)(,|$)")
        self.assertNotRegex(depends, r":|-cross\b")

    def test_programs_run_from_the_package(self):
        root = self.unpack("trilib")
        for path in ("usr/share/man/man1/trirows.1.gz", "usr/share/man/man1/spanlist.1.gz",
                     "usr/share/doc/trilib/copyright", "usr/share/doc/trilib/changelog.gz",
                     "usr/share/doc/trilib/memory.md"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        trirows = subprocess.run([*EMULATOR, os.path.join(root, "usr/bin/trirows"), "4"],
                                 capture_output=True)
        self.assertEqual((trirows.stdout, trirows.stderr, trirows.returncode),
                         (b"[1]\n[1 1]\n[1 2 1]\n[1 3 3 1]\n", b"", 0))
        spanlist = subprocess.run([*EMULATOR, os.path.join(root, "usr/bin/spanlist")],
                                  capture_output=True)
        self.assertEqual(spanlist.returncode, 0)
        self.assertEqual(spanlist.stdout.count(b"\n"), 13)
        self.assertTrue(spanlist.stdout.startswith(b"[0 1 2 3 4]\n"))

    def test_development_files(self):
        root = self.unpack("libtrilib-dev")
        libdir = os.path.dirname(glob.glob(os.path.join(root, "usr/lib/**/libtrilib.a"),
                                           recursive=True)[0])
        for path in (f"{libdir}/cmake/trilib/trilibConfig.cmake", f"{libdir}/pkgconfig/trilib.pc",
                     "usr/include/trilib/trilib.hpp", "usr/share/doc/libtrilib-dev/copyright",
                     "usr/share/doc/libtrilib-dev/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        # The AVX2 loops are in the library for amd64 alone.
        members = subprocess.run(["ar", "t", os.path.join(libdir, "libtrilib.a")],
                                 capture_output=True, text=True, check=True).stdout.split()
        self.assertIn("rows.cpp.o", members)
        self.assertEqual("limbs_avx2.cpp.o" in members, ARCHITECTURE == "amd64", members)



def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Reproducible(unittest.TestCase):
    def test_the_same_build_packs_to_the_same_bytes(self):
        # Packed twice a few seconds apart, as two clones of one commit would be: the times in
        # the archives are the commit's, not those of the packing.
        contents = []
        for _ in range(2):
            with tempfile.TemporaryDirectory() as folder:
                env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
                subprocess.run(["cpack", "-G", "DEB", "-B", folder,
                                "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                               check=True, stdout=subprocess.DEVNULL, env=env)
                contents.append({os.path.basename(deb): digest(deb)
                                 for deb in glob.glob(os.path.join(folder, "*.deb"))})
            time.sleep(1.1)  # the archives count whole seconds
        self.assertEqual(len(contents[0]), 2)
        self.assertEqual(contents[0], contents[1])


@needs("dpkg-deb", "lintian")
class Lintian(Built, unittest.TestCase):
    def test_lintian_finds_nothing(self):
        for package, deb in self.debs.items():
            with self.subTest(package=package):
                result = subprocess.run(["lintian", "--fail-on", "none", deb],
                                        capture_output=True, text=True)
                tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
                self.assertEqual(tags, [])


if __name__ == "__main__":
    run_tests(sys.argv[2:])
