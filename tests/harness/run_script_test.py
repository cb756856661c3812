"""tests/run against stand-ins for dpkg-query, dpkg, id, sudo, apt-get and cmake, which record how
they are called: it installs what is missing with apt-get as root or through sudo, prints the
line to run otherwise, and then runs the test workflow, and that of each processor named."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from blackbox import run_tests

SCRIPT = os.path.join(sys.argv[1], "tests", "run")
# What the script needs besides the stand-ins.
TOOLS = ("dirname", "env", "grep")

STAND_INS = {
    # Installed packages are those listed in $INSTALLED.
    "dpkg-query": 'for p; do :; done\n'
                  'case " $INSTALLED " in *" $p "*) printf "ii ";; *) exit 1;; esac',
    # The foreign architectures are those listed in $FOREIGN.
    "dpkg": 'echo "dpkg $*" >>"$LOG"\n'
            '[ "$1" = --print-foreign-architectures ] && printf "%s\\n" $FOREIGN; exit 0',
    "id": 'echo "$FAKE_UID"',
    "sudo": 'echo "sudo $*" >>"$LOG"\n'
            '[ "$SUDO_WORKS" = 1 ] || exit 1\n'
            'shift; [ "$1" = true ] && exit 0; exec "$@"',
    "apt-get": 'echo "apt-get $* (DEBIAN_FRONTEND=$DEBIAN_FRONTEND)" >>"$LOG"',
    "cmake": 'echo "cmake $* in $PWD" >>"$LOG"',
}


class Run(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        for name, body in STAND_INS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        self.log = os.path.join(self.folder, "log")

    def run_script(self, *args, installed=(), uid=0, sudo_works=False, dpkg=True, foreign=(),
                   script=SCRIPT):
        if not dpkg:
            os.remove(os.path.join(self.bin, "dpkg-query"))
        env = {"PATH": self.bin, "LOG": self.log, "INSTALLED": " ".join(installed),
               "FAKE_UID": str(uid), "SUDO_WORKS": "1" if sudo_works else "0",
               "FOREIGN": " ".join(foreign)}
        result = subprocess.run([shutil.which("bash"), script, *args], env=env,
                                capture_output=True, text=True, timeout=30)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
        return result, calls

    def packages(self):
        """The packages that the script asks for, read from the script's own failure line when
        none is installed."""
        result, _ = self.run_script(uid=1000)
        os.remove(self.log)
        return result.stderr.splitlines()[-1].split()[3:]

    def test_nothing_missing_runs_the_tests(self):
        result, calls = self.run_script(installed=self.packages())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(calls, [f"cmake --workflow --preset test in {sys.argv[1]}"])

    def test_installs_what_is_missing(self):
        everything = self.packages()
        self.assertIn("libgtest-dev", everything)
        self.assertIn("libsimde-dev", everything)
        installed = [p for p in everything if p not in ("libsimde-dev", "pkgconf")]
        install = ("apt-get install -y --no-install-recommends libsimde-dev pkgconf clang "
                   "(DEBIAN_FRONTEND=noninteractive)")
        cases = [
            # root installs with apt-get
            ({"uid": 0}, ["apt-get update (DEBIAN_FRONTEND=)", install]),
            # others through sudo, where it asks for no password
            ({"uid": 1000, "sudo_works": True},
             ["sudo -n true", "sudo -n apt-get update", "apt-get update (DEBIAN_FRONTEND=)",
              "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y "
              "--no-install-recommends libsimde-dev pkgconf clang", install]),
        ]
        for kwargs, expected in cases:
            with self.subTest(**kwargs):
                result, calls = self.run_script("clang", installed=installed, **kwargs)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(calls, expected + [
                    f"cmake --workflow --preset test in {sys.argv[1]}"])
                os.remove(self.log)

    def test_processors_named_bring_their_compilers_and_workflows(self):
        result, calls = self.run_script("arm64", "lintian", "s390x", installed=self.packages())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(calls, [
            "apt-get update (DEBIAN_FRONTEND=)",
            "apt-get install -y --no-install-recommends g++-aarch64-linux-gnu lintian "
            "g++-s390x-linux-gnu qemu-user (DEBIAN_FRONTEND=noninteractive)",
            f"cmake --workflow --preset test in {sys.argv[1]}",
            f"cmake --workflow --preset arm64 in {sys.argv[1]}",
            f"cmake --workflow --preset s390x in {sys.argv[1]}"])

    def test_a_package_of_another_processor_adds_its_architecture_once(self):
        install = ("apt-get install -y --no-install-recommends libc6:arm64 libc6:s390x "
                   "(DEBIAN_FRONTEND=noninteractive)")
        for foreign, added in (((), ["arm64", "s390x"]), (("arm64",), ["s390x"])):
            with self.subTest(foreign=foreign):
                result, calls = self.run_script("libc6:arm64", "libc6:s390x",
                                                installed=self.packages(), foreign=foreign)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(
                    [call for call in calls if "--add-architecture" in call],
                    [f"dpkg --add-architecture {arch}" for arch in added])
                self.assertEqual(calls[-3:], ["apt-get update (DEBIAN_FRONTEND=)", install,
                                              f"cmake --workflow --preset test in {sys.argv[1]}"])
                os.remove(self.log)

    def test_chroot_brings_mmdebstrap_and_builds_there_last(self):
        # A copy of the script in a tree of its own, beside a stand-in for the chroot build.
        tree = os.path.join(self.folder, "tree")
        chroot = os.path.join(tree, "tests", "packaging", "debian-chroot")
        os.makedirs(os.path.dirname(chroot))
        shutil.copy(SCRIPT, os.path.join(tree, "tests", "run"))
        with open(chroot, "w") as f:
            f.write('#!/bin/sh\necho "debian-chroot $* in $PWD" >>"$LOG"\n')
        os.chmod(chroot, 0o755)
        result, calls = self.run_script("chroot", "arm64", installed=self.packages(),
                                        script=os.path.join(tree, "tests", "run"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(calls[:2], [
            "apt-get update (DEBIAN_FRONTEND=)",
            "apt-get install -y --no-install-recommends mmdebstrap g++-aarch64-linux-gnu "
            "qemu-user (DEBIAN_FRONTEND=noninteractive)"])
        self.assertEqual(calls[2:], [f"cmake --workflow --preset test in {tree}",
                                     f"cmake --workflow --preset arm64 in {tree}",
                                     f"debian-chroot  in {tree}"])

    def test_without_root_or_sudo_prints_the_line_and_stops(self):
        installed = [p for p in self.packages() if p != "libgtest-dev"]
        result, calls = self.run_script(installed=installed, uid=1000)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines()[-1], "  sudo apt-get install libgtest-dev")
        self.assertEqual(calls, ["sudo -n true"])

    def test_without_dpkg_installs_nothing(self):
        result, calls = self.run_script(uid=1000, dpkg=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(calls, [f"cmake --workflow --preset test in {sys.argv[1]}"])


if __name__ == "__main__":
    run_tests(sys.argv[2:])
