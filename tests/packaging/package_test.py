"""The Debian packages that the build's debian_packages target made from the source package
(debian/, with dpkg-buildpackage): their fields and files, the programs run from them, lintian
on the .changes, and the same bytes from a second build."""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

from blackbox import EMULATOR, needs, run_tests

BUILD = sys.argv[1]
SOURCE = sys.argv[2]
PACKAGES = os.path.join(BUILD, "debian")
# Debian's name for the processor the packages are for: the build's own, or this machine's.
ARCHITECTURE = os.environ.get("TRILIB_DEBIAN_ARCHITECTURE") or subprocess.run(
    ["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
CROSS = ARCHITECTURE != subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                       text=True).stdout.strip()


def field(deb, name):
    return subprocess.run(["dpkg-deb", "--field", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def debs(folder):
    return {field(deb, "Package"): deb for deb in glob.glob(os.path.join(folder, "*.deb"))}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@needs("dpkg-deb")
class DebianPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = debs(PACKAGES)
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def unpack(self, package):
        root = os.path.join(self.folder.name, package)
        subprocess.run(["dpkg-deb", "-x", self.debs[package], root], check=True)
        return root

    def test_fields(self):
        self.assertEqual(sorted(self.debs), ["libtrilib-dev", "trilib"], PACKAGES)
        for package, section, multiarch in (("trilib", "utils", "foreign"),
                                            ("libtrilib-dev", "libdevel", "same")):
            with self.subTest(package=package):
                deb = self.debs[package]
                self.assertEqual(field(deb, "Version"), "1.0.0")
                self.assertEqual(field(deb, "Section"), section)
                self.assertEqual(field(deb, "Multi-Arch"), multiarch)
                self.assertTrue(field(deb, "Maintainer").startswith("The trilib project <"))
                description = field(deb, "Description").split("\n")
                self.assertGreater(len(description), 1)
                self.assertTrue(all(len(line) < 80 for line in description), description)
                self.assertEqual(field(deb, "Architecture"), ARCHITECTURE)
        # The programs are linked dynamically, with their libraries as dependencies, named as
        # the target's own packages.
        depends = field(self.debs["trilib"], "Depends")
        self.assertRegex(depends, r"(^|, )libc6 \(>= [0-9.]+\)(,|$)")
        self.assertNotRegex(depends, r":|-cross\b")
        # Only the source package's build made them: the source itself is beside them for this
        # machine, the binaries alone for another processor.
        self.assertEqual(bool(glob.glob(os.path.join(PACKAGES, "trilib_1.0.0.dsc"))), not CROSS)

    def test_programs_run_from_the_package(self):
        root = self.unpack("trilib")
        files = sorted(os.path.relpath(os.path.join(folder, name), root)
                       for folder, _, names in os.walk(root) for name in names)
        self.assertEqual(files, ["usr/bin/spanlist", "usr/bin/trirows",
                                 "usr/share/doc/trilib/changelog.gz",
                                 "usr/share/doc/trilib/copyright",
                                 "usr/share/doc/trilib/memory.md",
                                 "usr/share/man/man1/spanlist.1.gz",
                                 "usr/share/man/man1/trirows.1.gz"])
        trirows = subprocess.run([*EMULATOR, os.path.join(root, "usr/bin/trirows"), "4"],
                                 capture_output=True)
        self.assertEqual((trirows.returncode, trirows.stderr), (0, b""))
        self.assertEqual(trirows.stdout, b"[1]\n[1 1]\n[1 2 1]\n[1 3 3 1]\n")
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
        # The SIMD loops are in the library for amd64 alone.
        members = subprocess.run(["ar", "t", os.path.join(libdir, "libtrilib.a")],
                                 capture_output=True, text=True, check=True).stdout.split()
        self.assertIn("rows.cpp.o", members)
        for simd in ("limbs_avx2.cpp.o", "limbs_avx512.cpp.o"):
            self.assertEqual(simd in members, ARCHITECTURE == "amd64", members)


@needs("dpkg-deb", "dpkg-buildpackage")
class Reproducible(unittest.TestCase):
    def test_a_second_build_gives_the_same_bytes(self):
        # Built again from a fresh copy of the tree, in another folder and without the suite:
        # the times in the archives are the changelog's, the build's folder is mapped away.
        first = {package: digest(deb) for package, deb in debs(PACKAGES).items()}
        self.assertEqual(len(first), 2)
        with tempfile.TemporaryDirectory() as folder:
            arch = [f"-DHOST_ARCH={ARCHITECTURE}"] if CROSS else []
            subprocess.run(["cmake", f"-DSOURCE={SOURCE}", f"-DOUTPUT={folder}", "-DCHECK=OFF",
                            *arch, "-P", os.path.join(SOURCE, "cmake", "DebianPackages.cmake")],
                           check=True, stdout=subprocess.DEVNULL)
            second = {package: digest(deb) for package, deb in debs(folder).items()}
        self.assertEqual(first, second)


@needs("dpkg-deb", "lintian")
class Lintian(unittest.TestCase):
    def test_lintian_finds_nothing_in_the_changes(self):
        # The .changes names the binary packages and, for this machine, the source package.
        changes = glob.glob(os.path.join(PACKAGES, "*.changes"))
        self.assertEqual(len(changes), 1, PACKAGES)
        result = subprocess.run(["lintian", "--fail-on", "none", changes[0]],
                                capture_output=True, text=True)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])


if __name__ == "__main__":
    run_tests(sys.argv[3:])
