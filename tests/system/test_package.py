"""The shell's own Debian package and a bundled app, installed into a private
root (dpkg -x: nothing on the machine changes) and run from there.

The package comes from the release build: `cpack` in VEKSHELL_PACKAGE_BUILD_DIR
(default build/release of this checkout, which `make test` builds), so that
the tree is not built a second time. Skipped when that build folder is not
configured."""

import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from simdriver import Sim

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("VEKSHELL_PACKAGE_BUILD_DIR", os.path.join(SOURCE, "build", "release"))


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


@unittest.skipUnless(os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")),
                     "no configured release build at " + BUILD)
class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for old in glob.glob(os.path.join(BUILD, "vekshell_*.deb")):
            os.remove(old)
        built = run(["cmake", "--build", BUILD, "--target", "vekshell", "vekshell-window"])
        if built.returncode != 0:
            raise AssertionError("the release build failed:\n" + built.stdout + built.stderr)
        packed = run(["cpack", "-G", "DEB"], cwd=BUILD)
        if packed.returncode != 0:
            raise AssertionError("cpack failed:\n" + packed.stdout + packed.stderr)
        [cls.package] = glob.glob(os.path.join(BUILD, "vekshell_*_amd64.deb"))
        cls.tmp = tempfile.mkdtemp(prefix="vekshell-package-")
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.package, cls.root], check=True)
        cls.binary = os.path.join(cls.root, "usr", "bin", "vekshell")
        cls.window = os.path.join(cls.root, "usr", "libexec", "vekshell", "vekshell-window")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def field(self, package, name):
        return run(["dpkg-deb", "-f", package, name]).stdout.strip()

    def test_package_holds_the_shell_its_types_and_docs_with_computed_dependencies(self):
        version = run([self.binary, "--version"])
        self.assertEqual(version.returncode, 0, version.stderr)
        number = version.stdout.split()[1]
        self.assertEqual(os.path.basename(self.package), "vekshell_%s_amd64.deb" % number)
        self.assertEqual(self.field(self.package, "Version"), number)
        depends = self.field(self.package, "Depends")
        # dpkg-shlibdeps found the libraries the two programs link against
        # (libcurl and libssl through the window program, which links them).
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libssl3", "libc6"):
            self.assertIn(library, depends)
        for path in ("usr/bin/vekshell", "usr/libexec/vekshell/vekshell-window",
                     "usr/lib/vekshell/web-extensions/libvekshell-web-extension.so", "usr/share/vekshell/vekshell.d.ts",
                     "usr/share/vekshell/docs/apps.md",
                     "usr/share/vekshell/docs/javascript.md", "usr/include/vekshell/VekShell.h",
                     "usr/lib/cmake/VekShell/VekShellConfig.cmake", "usr/lib/cmake/VekShell/VekShellTargets.cmake"):
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
        # The plugin API's libraries keep their symbols: a stripped archive links nothing.
        symbols = run(["nm", "--defined-only", os.path.join(self.root, "usr/lib/vekshell/libvek_runtime.a")])
        self.assertEqual(symbols.returncode, 0, symbols.stderr)
        self.assertIn(" T _ZN3vek10PluginCall", symbols.stdout)

    def test_installed_run_starts_the_installed_window_program(self):
        # Options only the window program reads: its refusal shows that `run` reached it.
        done = run([self.binary, "run", "--inspect=closed"])
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("--inspect takes no value", done.stderr)
        hidden = self.window + ".hidden"
        os.rename(self.window, hidden)
        try:
            done = run([self.binary, "run", "--inspect=closed"])
        finally:
            os.rename(hidden, self.window)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("no window program (looked for %s/usr/bin/vekshell-window and %s)" % (self.root, self.window),
                      done.stderr)

    def test_only_the_window_program_needs_the_toolkit_and_libcurl_at_start(self):
        def needed(program):
            dynamic = run(["readelf", "-d", program])
            self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
            return [line.split("[")[1].rstrip("]") for line in dynamic.stdout.splitlines() if "(NEEDED)" in line]
        # The command program opens libcurl and libcrypto when it first calls them.
        libraries = ("libgtk-3.so.0", "libwebkit2gtk-4.1.so.0", "libcurl.so.4", "libcrypto.so.3")
        for program, needs_them in ((self.binary, False), (self.window, True)):
            with self.subTest(program=program):
                self.assertEqual([library for library in libraries if library in needed(program)],
                                 list(libraries) if needs_them else [])

    def test_installed_shell_runs_the_simulator(self):
        os.environ["VEKSHELL"] = self.binary
        try:
            with Sim() as sim:
                self.assertEqual(sim.request("Share", "canShare")["data"], {"value": True})
        finally:
            del os.environ["VEKSHELL"]

    def test_bundled_init_example_runs_from_its_installed_paths(self):
        app = os.path.join(self.tmp, "hello")
        done = run([self.binary, "init", "--app-id", "org.example.hello", app])
        self.assertEqual(done.returncode, 0, done.stderr)
        done = run([self.binary, "bundle"], cwd=app)
        self.assertEqual(done.returncode, 0, done.stderr)
        [bundle] = glob.glob(os.path.join(app, "org.example.hello_*_all.deb"))
        self.assertEqual(self.field(bundle, "Depends"),
                         "vekshell (>= %s)" % self.field(self.package, "Version"))
        subprocess.run(["dpkg-deb", "-x", bundle, self.root], check=True)
        # The installed entry starts the installed shell with the installed configuration.
        config = os.path.join(self.root, "usr", "share", "org.example.hello", "vekshell.json")
        with open(os.path.join(self.root, "usr", "share", "applications", "org.example.hello.desktop")) as f:
            self.assertIn("Exec=/usr/bin/vekshell run --config /usr/share/org.example.hello/vekshell.json %U\n",
                          f.read())
        with open(config) as f:
            self.assertEqual(json.load(f)["appId"], "org.example.hello")
        os.environ["VEKSHELL"] = self.binary
        try:
            with Sim(config=config) as sim:
                written = sim.request("Filesystem", "writeFile", {"path": "a.txt", "directory": "DOCUMENTS",
                                                                  "data": "x", "encoding": "utf8"})
                self.assertTrue(written["success"], written)
        finally:
            del os.environ["VEKSHELL"]


if __name__ == "__main__":
    unittest.main(verbosity=2)
