"""The Debian packages that the build's debian_packages target made from the source package
(debian/, with dpkg-buildpackage): their fields and files, the programs run from them, the
flags they were built with, lintian on the .changes, and the same bytes from a second build;
and the source package built from a git checkout, and debian/rules run by hand there."""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

from blackbox import EMULATOR, needs, run_tests

BUILD = sys.argv[1]
SOURCE = sys.argv[2]
PACKAGES = os.path.join(BUILD, "debian")
NATIVE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                        text=True).stdout.strip()
# Debian's name for the processor the packages are for: the build's own, or this machine's.
ARCHITECTURE = os.environ.get("TRILIB_DEBIAN_ARCHITECTURE") or NATIVE
CROSS = ARCHITECTURE != NATIVE
VERSION, UPSTREAM = "1.0.0-1", "1.0.0"
PROGRAMS = ("trirows", "spanlist")


def field(deb, name):
    return subprocess.run(["dpkg-deb", "--field", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def debs(folder):
    return {field(deb, "Package"): deb for deb in glob.glob(os.path.join(folder, "*.deb"))}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def build_packages(output, *definitions, options=""):
    """The packages built again from a fresh copy of the tree into `output`, for the same
    processor; `options` are further DEB_BUILD_OPTIONS."""
    arch = [f"-DHOST_ARCH={ARCHITECTURE}"] if CROSS else []
    env = dict(os.environ, DEB_BUILD_OPTIONS=options)
    subprocess.run(["cmake", f"-DSOURCE={SOURCE}", f"-DOUTPUT={output}", *arch, *definitions,
                    "-P", os.path.join(SOURCE, "cmake", "DebianPackages.cmake")],
                   check=True, stdout=subprocess.DEVNULL, env=env)


def compile_lines(log):
    """The compiler's lines in a build's log that compile or link the library and programs:
    {"compile": [...], "link": [...]}, each a list of argument lists."""
    lines = {"compile": [], "link": []}
    for line in log.splitlines():
        args = line.split()
        if not any(re.search(r"(^|[/-])(c|g)\+\+(-[0-9]+)?$", arg) for arg in args[:4]):
            continue
        if "-c" in args and re.search(r"/trilib-[0-9.]+/(trilib|trirows|spanlist|common)/\S*"
                                      r"\.cpp$", line):
            lines["compile"].append(args)
        elif re.search(r" -o (trirows/trirows|spanlist/spanlist) ", line):
            lines["link"].append(args)
    return lines


@needs("dpkg-deb", "readelf")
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
        if not os.path.isdir(root):
            subprocess.run(["dpkg-deb", "-x", self.debs[package], root], check=True)
        return root

    def test_fields(self):
        self.assertEqual(sorted(self.debs), ["libtrilib-dev", "trilib", "trilib-dbgsym"],
                         PACKAGES)
        for package, section, multiarch in (("trilib", "utils", "foreign"),
                                            ("libtrilib-dev", "libdevel", "same"),
                                            ("trilib-dbgsym", "debug", "no")):
            with self.subTest(package=package):
                deb = self.debs[package]
                self.assertEqual(field(deb, "Version"), VERSION)
                self.assertEqual(field(deb, "Section"), section)
                self.assertEqual(field(deb, "Multi-Arch"), multiarch)
                self.assertTrue(field(deb, "Maintainer").startswith("The trilib project <"))
                description = field(deb, "Description").split("\n")
                self.assertGreater(len(description), package != "trilib-dbgsym")
                self.assertTrue(all(len(line) < 80 for line in description), description)
                self.assertEqual(field(deb, "Architecture"), ARCHITECTURE)
        # The programs are linked dynamically, with their libraries as dependencies, named as
        # the target's own packages.
        depends = field(self.debs["trilib"], "Depends")
        self.assertRegex(depends, r"(^|, )libc6 \(>= [0-9.]+\)(,|$)")
        self.assertNotRegex(depends, r":|-cross\b")
        # Only the source package's build made them: the source itself is beside them for this
        # machine, the binaries alone for another processor.
        sources = sorted(os.path.basename(path) for path in
                         glob.glob(os.path.join(PACKAGES, "trilib_*.dsc")) +
                         glob.glob(os.path.join(PACKAGES, "trilib_*.tar.*")))
        self.assertEqual(sources, [] if CROSS else [f"trilib_{VERSION}.debian.tar.xz",
                                                    f"trilib_{VERSION}.dsc",
                                                    f"trilib_{UPSTREAM}.orig.tar.xz"])

    def test_programs_run_from_the_package(self):
        root = self.unpack("trilib")
        files = sorted(os.path.relpath(os.path.join(folder, name), root)
                       for folder, _, names in os.walk(root) for name in names)
        self.assertEqual(files, ["usr/bin/spanlist", "usr/bin/trirows",
                                 "usr/share/doc/trilib/changelog.Debian.gz",
                                 "usr/share/doc/trilib/copyright",
                                 "usr/share/doc/trilib/memory.md",
                                 "usr/share/lintian/overrides/trilib",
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

    def test_debug_symbols(self):
        # The programs are stripped; their symbols are in trilib-dbgsym, under their build IDs.
        root, debug = self.unpack("trilib"), self.unpack("trilib-dbgsym")
        ids = []
        for program in PROGRAMS:
            path = os.path.join(root, "usr/bin", program)
            notes = subprocess.run(["readelf", "--notes", "--sections", "--wide", path],
                                   capture_output=True, text=True, check=True).stdout
            self.assertNotIn(".debug_info", notes, program)
            [build_id] = re.findall(r"Build ID: ([0-9a-f]+)", notes)
            ids.append(build_id)
            symbols = os.path.join(debug, "usr/lib/debug/.build-id", build_id[:2],
                                   build_id[2:] + ".debug")
            sections = subprocess.run(["readelf", "--sections", "--wide", symbols],
                                      capture_output=True, text=True, check=True).stdout
            self.assertIn(".debug_info", sections, program)
        self.assertEqual(sorted(field(self.debs["trilib-dbgsym"], "Build-Ids").split()),
                         sorted(ids))

    def test_development_files(self):
        root = self.unpack("libtrilib-dev")
        [archive] = glob.glob(os.path.join(root, "usr/lib/**/libtrilib.a"), recursive=True)
        libdir = os.path.relpath(os.path.dirname(archive), root)
        for path in (f"{libdir}/cmake/trilib/trilibConfig.cmake", f"{libdir}/pkgconfig/trilib.pc",
                     "usr/include/trilib/trilib.hpp", "usr/share/doc/libtrilib-dev/copyright",
                     "usr/share/doc/libtrilib-dev/changelog.Debian.gz"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        # The SIMD loops are in the library for amd64 alone.
        members = subprocess.run(["ar", "t", archive], capture_output=True, text=True,
                                 check=True).stdout.split()
        self.assertIn("rows.cpp.o", members)
        for simd in ("limbs_avx2.cpp.o", "limbs_avx512.cpp.o"):
            self.assertEqual(simd in members, ARCHITECTURE == "amd64", members)
        # The CMake target names its include folder once.
        with open(os.path.join(root, libdir, "cmake/trilib/trilibTargets.cmake")) as f:
            includes = re.findall(r'INTERFACE_INCLUDE_DIRECTORIES "([^"]*)"', f.read())
        self.assertEqual(includes, ["${_IMPORT_PREFIX}/include"])

    @needs("pkg-config")
    def test_pkg_config_names_the_system_folders(self):
        # Installed under /usr, the file names /usr's folders, which pkg-config leaves out: a
        # program needs only -ltrilib.
        root = self.unpack("libtrilib-dev")
        [pc] = glob.glob(os.path.join(root, "usr/lib/**/pkgconfig/trilib.pc"), recursive=True)
        multiarch = os.path.basename(os.path.dirname(os.path.dirname(pc)))
        with open(pc) as f:
            self.assertEqual(re.findall(r"^(\w+)=(.*)$", f.read(), re.M),
                             [("prefix", "/usr"), ("includedir", "${prefix}/include"),
                              ("libdir", f"${{prefix}}/lib/{multiarch}")])
        if CROSS:  # This machine's pkg-config leaves out its own folders, not arm64's.
            return
        env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.dirname(pc))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "trilib"], env=env,
                               capture_output=True, text=True, check=True).stdout
        self.assertEqual(flags.split(), ["-ltrilib"])


@needs("dpkg-buildpackage")
class Flags(unittest.TestCase):
    """dpkg-buildflags gives the flags: its optimization (-O0 under noopt), its hardening, each
    once; and the suite is built only where the packages are for this machine."""
    def check(self, log, options, optimization):
        """The compile and link lines in `log` against what dpkg-buildflags gives for the
        packages' processor under `options`: each of its flags once, and no other optimization,
        fortification or RELRO flag. The optimization is as `optimization` says."""
        def flags(name):
            env = dict(os.environ, DEB_BUILD_OPTIONS=options, DEB_HOST_ARCH=ARCHITECTURE,
                       DEB_BUILD_MAINT_OPTIONS="hardening=+all")
            return subprocess.run(["dpkg-buildflags", "--get", name], env=env,
                                  capture_output=True, text=True, check=True).stdout.split()

        def ours(args, pattern):
            return [arg for arg in args if re.search(pattern, arg)]

        owned = r"^-O|FORTIFY_SOURCE|^-fstack-protector|-z,(relro|now)|NDEBUG"
        compiling = [arg for arg in flags("CXXFLAGS") + flags("CPPFLAGS")
                     if not arg.startswith("-ffile-prefix-map=")]
        self.assertEqual(ours(compiling, r"^-O"), [optimization])
        with open(log) as f:
            text = f.read()
        lines = compile_lines(text)
        self.assertGreater(len(lines["compile"]), 10, log)
        self.assertEqual(len(lines["link"]), 2, log)
        for args in lines["compile"]:
            for flag in compiling:
                self.assertEqual(args.count(flag), 1, (flag, args))
            self.assertEqual(ours(args, owned), ours(compiling, owned), args)
        for args in lines["link"]:
            for flag in flags("LDFLAGS"):
                self.assertEqual(args.count(flag), 1, (flag, args))
            self.assertEqual(ours(args, r"-z,(relro|now)"), ours(flags("LDFLAGS"), r"-z,"), args)
        return re.findall(r"cmake .*-DTRILIB_BUILD_TESTS=(ON|OFF)\b", text)

    def test_the_distribution_s_flags(self):
        tests = self.check(os.path.join(PACKAGES, "build.log"), "", "-O2")
        self.assertEqual(tests, ["OFF" if CROSS else "ON"])

    def test_noopt(self):
        with tempfile.TemporaryDirectory() as folder:
            build_packages(folder, "-DCHECK=OFF", options="noopt")
            tests = self.check(os.path.join(folder, "build.log"), "noopt nocheck", "-O0")
            self.assertEqual(tests, ["OFF"])


@needs("dpkg-deb", "dpkg-buildpackage")
class Reproducible(unittest.TestCase):
    def test_a_second_build_gives_the_same_bytes(self):
        # Built again from a fresh copy of the tree, in another folder and without the suite:
        # the times in the archives are the changelog's, the build's folder is mapped away.
        first = {package: digest(deb) for package, deb in debs(PACKAGES).items()}
        self.assertEqual(len(first), 3)
        with tempfile.TemporaryDirectory() as folder:
            build_packages(folder, "-DCHECK=OFF")
            second = {package: digest(deb) for package, deb in debs(folder).items()}
        self.assertEqual(first, second)


@needs("dpkg-deb", "lintian")
class Lintian(unittest.TestCase):
    def test_lintian_finds_nothing_in_the_changes(self):
        # The .changes names the binary packages and, for this machine, the source package.
        # Every tag but the informational ones counts, pedantic and experimental ones too;
        # an override must say why it holds, and hold.
        changes = glob.glob(os.path.join(PACKAGES, "*.changes"))
        self.assertEqual(len(changes), 1, PACKAGES)
        result = subprocess.run(["lintian", "-EvIL", "+pedantic", "--display-experimental",
                                 "--fail-on", "none", changes[0]],
                                capture_output=True, text=True)
        tags = [line for line in result.stdout.splitlines()
                if line[:2] in ("E:", "W:", "P:", "X:") or "-override" in line]
        self.assertEqual(tags, [])
        overrides = glob.glob(os.path.join(SOURCE, "debian", "*lintian-overrides")) + \
            glob.glob(os.path.join(SOURCE, "debian", "source", "lintian-overrides"))
        self.assertTrue(overrides)
        for path in overrides:
            with open(path) as f:
                lines = f.read().splitlines()
            for number, line in enumerate(lines):
                if line and not line.startswith("#"):
                    self.assertTrue(number and lines[number - 1].startswith("#"),
                                    f"{path}:{number + 1}: an override without its reason")


def tree_files(source):
    """The tree's files, as a checkout of it holds them."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True)
    if listed.returncode == 0:
        return sorted(name for name in set(listed.stdout.decode().split("\0"))
                      if name and os.path.lexists(os.path.join(source, name))
                      and not os.path.isdir(os.path.join(source, name)))
    return sorted(os.path.relpath(os.path.join(folder, name), source)
                  for folder, folders, names in os.walk(source) for name in names
                  if not re.match(r"(\.git|build|out|obj-[^/]*)(/|$)|.*__pycache__",
                                  os.path.relpath(folder, source) + "/"))


def members(tarball):
    with tarfile.open(tarball) as tar:
        return [member.name for member in tar.getmembers()]


@needs("git", "dpkg-buildpackage", "dpkg-source")
class SourcePackage(unittest.TestCase):
    """As the README says, in a git checkout: the upstream tarball made by the project's own
    script, then dpkg-buildpackage for the source package, and debian/rules run by hand."""
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.checkout = os.path.join(cls.folder.name, "trilib")
        cls.files = tree_files(SOURCE)
        for name in cls.files:
            os.makedirs(os.path.dirname(os.path.join(cls.checkout, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(cls.checkout, name),
                         follow_symlinks=False)
        git = ["git", "-C", cls.checkout, "-c", "user.name=trilib", "-c", "user.email=t@invalid"]
        subprocess.run([*git, "init", "-q"], check=True)
        subprocess.run([*git, "add", "-A"], check=True)
        subprocess.run([*git, "commit", "-qm", "the tree"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def git_status(self, ignored=True):
        return subprocess.run(["git", "-C", self.checkout, "status", "--porcelain",
                               *(["--ignored"] if ignored else [])],
                              capture_output=True, text=True, check=True).stdout

    def test_the_source_package_from_a_checkout(self):
        subprocess.run(["cmake", "-DSOURCE=.", "-DOUTPUT=..", "-DORIG_ONLY=ON", "-P",
                        "cmake/DebianPackages.cmake"], cwd=self.checkout, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["dpkg-buildpackage", "-S", "-us", "-uc", "-d"], cwd=self.checkout,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(self.git_status(ignored=False), "")
        up = os.path.join(self.folder.name, f"trilib_{UPSTREAM}.orig.tar.xz")
        debian = os.path.join(self.folder.name, f"trilib_{VERSION}.debian.tar.xz")
        # No .git anywhere; upstream's tarball is the tree but debian/, which is Debian's.
        prefix = f"trilib-{UPSTREAM}/"
        orig = [name[len(prefix):] for name in members(up) if name.startswith(prefix)]
        self.assertEqual(len(orig), len(members(up)))
        self.assertEqual([name for name in orig if not name.endswith("/")
                          and not os.path.isdir(os.path.join(self.checkout, name))],
                         [name for name in self.files if not name.startswith("debian/")])
        for tarball in (up, debian):
            with self.subTest(tarball=os.path.basename(tarball)):
                names = members(tarball)
                self.assertTrue(names)
                self.assertEqual([name for name in names if ".git" in name.split("/")], [])
        self.assertTrue(all(name == "debian" or name.startswith("debian/")
                            for name in members(debian)))
        # The same upstream tarball as the package build's, to the byte.
        if not CROSS:
            self.assertEqual(digest(up), digest(os.path.join(PACKAGES, os.path.basename(up))))
        # Unpacked, the source package is the tree again (beside quilt's .pc/).
        unpacked = os.path.join(self.folder.name, "unpacked")
        subprocess.run(["dpkg-source", "-x", f"trilib_{VERSION}.dsc", unpacked],
                       cwd=self.folder.name, check=True, stdout=subprocess.DEVNULL)
        files = [name for name in tree_files(unpacked) if not name.startswith(".pc/")]
        self.assertEqual(files, self.files)
        for name in files:
            with open(os.path.join(unpacked, name), "rb") as a, \
                    open(os.path.join(self.checkout, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

    def test_debian_rules_by_hand(self):
        # Without dpkg-buildpackage's environment; clean leaves the checkout as it was.
        env = dict(os.environ, DEB_BUILD_OPTIONS="nocheck parallel=4")
        for name in list(env):
            if name.startswith("DEB_") and name != "DEB_BUILD_OPTIONS":
                del env[name]
        subprocess.run(["debian/rules", "build"], cwd=self.checkout, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        triplet = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"],
                                 capture_output=True, text=True, check=True).stdout.strip()
        trirows = os.path.join(self.checkout, f"obj-{triplet}", "trirows", "trirows")
        self.assertEqual(subprocess.run([trirows, "3"], capture_output=True).stdout,
                         b"[1]\n[1 1]\n[1 2 1]\n")
        subprocess.run(["debian/rules", "clean"], cwd=self.checkout, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        self.assertEqual(self.git_status(), "")


if __name__ == "__main__":
    run_tests(sys.argv[3:])
