"""Builds the Debian package with CPack, unpacks it with dpkg-deb and runs the programs from it."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv[1]


@unittest.skipUnless(shutil.which("dpkg-deb"), "needs dpkg-deb")
class DebianPackage(unittest.TestCase):
    def test_package(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["cpack", "-G", "DEB", "-B", folder,
                            "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                           check=True, stdout=subprocess.DEVNULL)
            [deb] = glob.glob(os.path.join(folder, "*.deb"))
            info = subprocess.run(["dpkg-deb", "--field", deb], capture_output=True, text=True,
                                  check=True).stdout
            for field in ("Package: trilib", "Version: 1.0.0", "Section: utils",
                          "Maintainer: The trilib project <", "Description: Binomial"):
                self.assertIn(field, info)
            root = os.path.join(folder, "root")
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            for path in ("usr/include/trilib/trilib.hpp", "usr/lib/libtrilib.a",
                         "usr/lib/cmake/trilib/trilibConfig.cmake",
                         "usr/share/man/man1/trirows.1", "usr/share/man/man1/spanlist.1"):
                self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
            trirows = subprocess.run([os.path.join(root, "usr/bin/trirows"), "4"],
                                     capture_output=True)
            self.assertEqual((trirows.stdout, trirows.stderr, trirows.returncode),
                             (b"[1]\n[1 1]\n[1 2 1]\n[1 3 3 1]\n", b"", 0))
            spanlist = subprocess.run([os.path.join(root, "usr/bin/spanlist")], capture_output=True)
            self.assertEqual(spanlist.returncode, 0)
            self.assertEqual(spanlist.stdout.count(b"\n"), 13)
            self.assertTrue(spanlist.stdout.startswith(b"[0 1 2 3 4]\n"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
