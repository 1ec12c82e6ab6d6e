"""A plugin of one's own, built outside the tree: the shell's release build is
installed into a temporary prefix (`cmake --install`, nothing rebuilt but what
is stale), the Device example is copied out of the tree and configured and
built against that prefix alone, and its shell is driven through the simulator.

The release build is VEKSHELL_PACKAGE_BUILD_DIR (default build/release of this
checkout, which `make test` builds); skipped when it is not configured."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from simdriver import Sim, of_type, results

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("VEKSHELL_PACKAGE_BUILD_DIR", os.path.join(SOURCE, "build", "release"))
EXAMPLE = os.path.join(SOURCE, "examples", "plugins", "Device")

OS_RELEASE = 'NAME="Example OS"\n# a comment\nID=example\nVERSION_ID="12.5"\nPRETTY_NAME=\'Example OS 12.5\'\n'


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=900, **kwargs)


def configure(source, build, prefix):
    """Configures a project with the installed shell as the only extra prefix."""
    return run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"])


@unittest.skipUnless(os.path.exists(os.path.join(BUILD, "CMakeCache.txt")),
                     "no configured release build at " + BUILD)
class PluginExampleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vekshell-plugin-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        built = run(["cmake", "--build", BUILD])
        if built.returncode != 0:
            raise AssertionError("the release build failed:\n" + built.stdout[-4000:] + built.stderr)
        installed = run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        if installed.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + installed.stdout + installed.stderr)
        # A copy, so that nothing of the source tree is found by a path relative to the example.
        cls.source = os.path.join(cls.tmp, "Device")
        shutil.copytree(EXAMPLE, cls.source)
        cls.build = os.path.join(cls.tmp, "build")
        for step in (configure(cls.source, cls.build, cls.prefix), run(["cmake", "--build", cls.build])):
            if step.returncode != 0:
                raise AssertionError("building the example failed:\n" + step.stdout[-6000:] + step.stderr)
        cls.shell = os.path.join(cls.build, "device-shell")
        cls.os_release = os.path.join(cls.tmp, "os-release")
        with open(cls.os_release, "w") as f:
            f.write(OS_RELEASE)
        cls.nameless = os.path.join(cls.tmp, "os-release-nameless")
        with open(cls.nameless, "w") as f:
            f.write("ID=example\nVERSION_ID=1\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def config(self, settings):
        """The example's vekshell.json with the Device plugin's settings replaced."""
        with open(os.path.join(self.source, "vekshell.json")) as f:
            config = json.load(f)
        config["webRoot"] = os.path.join(self.source, "www")
        config["plugins"]["Device"] = settings
        path = os.path.join(self.tmp, "vekshell-%d.json" % len(os.listdir(self.tmp)))
        with open(path, "w") as f:
            json.dump(config, f)
        return path

    def sim(self, settings):
        return Sim(config=self.config(settings))

    def setUp(self):
        os.environ["VEKSHELL"] = self.shell

    def tearDown(self):
        del os.environ["VEKSHELL"]

    def test_example_found_the_package_in_the_temporary_prefix(self):
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            [found] = [line for line in f if line.startswith("VekShell_DIR:")]
        self.assertEqual(found.split("=", 1)[1].strip(), os.path.join(self.prefix, "lib", "cmake", "VekShell"))

    def test_installed_prefix_offers_the_public_headers_alone(self):
        self.assertEqual(os.listdir(os.path.join(self.prefix, "include")), ["vekshell"])
        # Only the prefix and the C++ library on the include path: a public
        # header that reached GLib, GTK, WebKit or a header of the tree fails here.
        probe = os.path.join(self.tmp, "probe.cpp")
        with open(probe, "w") as f:
            f.write("#include <vekshell/VekShell.h>\n"
                    "static_assert(VEKSHELL_API_VERSION_MAJOR == vek::pluginApiVersion.major);\n"
                    "int main() { vek::JSValue v = vek::JSObject{{\"a\", 1}}; return v.isObject() ? 0 : 1; }\n")
        compiled = run(["c++", "-std=c++23", "-fsyntax-only", "-I", os.path.join(self.prefix, "include"), probe])
        self.assertEqual(compiled.returncode, 0, compiled.stderr)

    def test_a_plugin_compiles_against_the_public_headers_alone(self):
        # (what the plugin's source includes, compiles)
        cases = [("<vekshell/VekShell.h>", True), ("<glib.h>", False), ("<gtk/gtk.h>", False),
                 ('"Runtime/Bridge.h"', False), ('"Platform/Foundation/JSONTextReader.h"', False)]
        for header, compiles in cases:
            with self.subTest(header=header):
                project = os.path.join(self.tmp, "reach-%d" % cases.index((header, compiles)))
                os.makedirs(project, exist_ok=True)
                with open(os.path.join(project, "p.cpp"), "w") as f:
                    f.write("#include %s\nint probe() { return 0; }\n" % header)
                with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                    f.write("cmake_minimum_required(VERSION 3.25)\nproject(Probe LANGUAGES CXX)\n"
                            "find_package(VekShell 1 CONFIG REQUIRED)\n"
                            "vekshell_add_plugin(P CLASS p::P HEADER p.h SOURCES p.cpp)\n")
                build = os.path.join(project, "build")
                done = configure(project, build, self.prefix)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                done = run(["cmake", "--build", build, "--target", "P"])
                self.assertEqual(done.returncode == 0, compiles, done.stdout + done.stderr)
                if not compiles:
                    self.assertIn("No such file or directory", done.stdout)

    def test_configure_time_refusals(self):
        plugin = ("file(WRITE ${CMAKE_BINARY_DIR}/p.cpp \"\")\n"
                  "vekshell_add_plugin(P CLASS p::P HEADER p.h SOURCES ${CMAKE_BINARY_DIR}/p.cpp)\n")
        # (name, what follows project(), configures, what the refusal says)
        cases = [
            ("api-1", "find_package(VekShell 1 CONFIG REQUIRED)", True, None),
            ("api-1.0", "find_package(VekShell 1.0 CONFIG REQUIRED)", True, None),
            ("api-1.1", "find_package(VekShell 1.1 CONFIG REQUIRED)", True, None),
            ("api-1.2", "find_package(VekShell 1.2 CONFIG REQUIRED)", True, None),
            ("api-1.3", "find_package(VekShell 1.3 CONFIG REQUIRED)", True, None),
            ("api-2", "find_package(VekShell 2 CONFIG REQUIRED)", False, "the major versions differ"),
            ("api-0.9", "find_package(VekShell 0.9 CONFIG REQUIRED)", False, "the major versions differ"),
            ("api-1.99", "find_package(VekShell 1.99 CONFIG REQUIRED)", False, "older than the 1.99"),
            ("plugin-without-class", "find_package(VekShell 1 CONFIG REQUIRED)\n"
             "vekshell_add_plugin(P HEADER p.h SOURCES p.cpp)", False, "CLASS, HEADER and SOURCES are required"),
            ("shell-of-a-plain-library", "find_package(VekShell 1 CONFIG REQUIRED)\n" + plugin +
             "add_library(Plain STATIC ${CMAKE_BINARY_DIR}/p.cpp)\n"
             "vekshell_add_shell(NAME s PLUGINS P Plain)", False, "Plain was not made with vekshell_add_plugin"),
            ("shell-of-no-target", "find_package(VekShell 1 CONFIG REQUIRED)\n"
             "vekshell_add_shell(NAME s PLUGINS Missing)", False, "no target Missing"),
            ("shell-of-a-plugin", "find_package(VekShell 1 CONFIG REQUIRED)\n" + plugin +
             "vekshell_add_shell(NAME s PLUGINS P)", True, None),
        ]
        for name, body, accepted, message in cases:
            with self.subTest(name=name):
                project = os.path.join(self.tmp, "configure-" + name)
                os.makedirs(project, exist_ok=True)
                with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                    f.write("cmake_minimum_required(VERSION 3.25)\nproject(Probe LANGUAGES CXX)\n" + body + "\n")
                done = configure(project, os.path.join(project, "build"), self.prefix)
                self.assertEqual(done.returncode == 0, accepted, done.stdout + done.stderr)
                if message:
                    self.assertIn(message, " ".join(done.stderr.split()))

    def test_promise_method_reads_the_setting_and_system_facts(self):
        with self.sim({"osReleasePath": self.os_release}) as sim:
            info = sim.request("Device", "getInfo")
        self.assertTrue(info["success"], info)
        self.assertEqual((info["data"]["osName"], info["data"]["osVersion"]), ("Example OS", "12.5"))
        with open("/proc/meminfo") as f:
            total = int(f.readline().split()[1]) * 1024
        self.assertEqual(info["data"]["memoryBytes"], total)
        self.assertGreater(info["data"]["uptimeSeconds"], 0)

    def test_failures_have_codes(self):
        missing = os.path.join(self.tmp, "no-such-os-release")
        # (setting, method, options, code, part of the message)
        cases = [
            ({"osReleasePath": missing}, "getInfo", None, "UNAVAILABLE", "Can't read " + missing),
            ({"osReleasePath": self.nameless}, "getInfo", None, "UNAVAILABLE", "names no operating system"),
            ({}, "watchClock", {"count": 0}, "INVALID_ARGUMENT", "count must be"),
            ({}, "watchClock", {"count": "3"}, "INVALID_ARGUMENT", "count must be"),
            ({}, "watchClock", {"intervalMs": 60001}, "INVALID_ARGUMENT", "intervalMs"),
            ({}, "noSuchMethod", None, "UNIMPLEMENTED", ""),
        ]
        for settings, method, options, code, message in cases:
            with self.subTest(method=method, options=options, settings=settings):
                with self.sim(settings) as sim:
                    answer = sim.request("Device", method, options)
                self.assertFalse(answer["success"], answer)
                self.assertEqual(answer["error"]["code"], code)
                self.assertIn(message, answer["error"]["message"])

    def test_callback_method_resolves_each_tick_then_a_retained_event_waits_for_its_listener(self):
        with self.sim({}) as sim:
            call_id = sim.call("Device", "watchClock", {"count": 3, "intervalMs": 0})
            out = sim.flush()
            ticks = results(out, call_id)
            self.assertEqual([(t["data"], t["keepAlive"]) for t in ticks],
                             [({"tick": 1, "count": 3}, True), ({"tick": 2, "count": 3}, True),
                              ({"tick": 3, "count": 3}, False)])
            # No listener yet: the event is kept for the first one.
            self.assertEqual(of_type(out, "event"), [])
            sim.call("Device", "addListener", {"eventName": "clockStopped"})
            events = of_type(sim.flush(), "event")
            self.assertEqual(events, [{"type": "event", "plugin": "Device", "event": "clockStopped",
                                       "data": {"ticks": 3}, "retained": True}])

    def test_shell_has_every_command_of_vekshell(self):
        usage = run([self.shell, "--help"])
        self.assertEqual(usage.returncode, 0, usage.stderr)
        stock = run([os.path.join(BUILD, "App", "vekshell"), "--help"])
        def commands(text):
            return [line.split()[1] for line in text.splitlines() if line.startswith("  vekshell ")]
        self.assertEqual(commands(usage.stdout), commands(stock.stdout))
        self.assertIn("sim", commands(usage.stdout))

    def assert_run_reaches_a_window_program(self, shell):
        # An option only the window program reads: its refusal shows that `run` reached it.
        done = run([shell, "run", "--inspect=closed"])
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("--inspect takes no value", done.stderr)

    def test_run_starts_the_shells_own_window_program_which_alone_loads_the_toolkit_at_start(self):
        window = self.shell + "-window"
        self.assert_run_reaches_a_window_program(self.shell)
        # The window program holds the shell's own plugin.
        symbols = run(["nm", "-C", window])
        self.assertIn("device::DevicePlugin::", symbols.stdout)
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            window_backend = "VEK_WINDOW_BACKEND:STRING=gtk\n" in f.read()
        libraries = {program: run(["ldd", program]).stdout for program in (self.shell, window)}
        # (libcurl and libcrypto are opened when first called)
        for library in ("libgtk-3", "libwebkit2gtk", "libcurl", "libcrypto"):
            self.assertNotIn(library, libraries[self.shell])
        if window_backend:
            self.assertIn("libwebkit2gtk", libraries[window])

    def test_an_installed_shell_finds_its_installed_window_program(self):
        # The example again, with INSTALL, installed into a prefix of its own.
        source = os.path.join(self.tmp, "DeviceInstalled")
        shutil.copytree(EXAMPLE, source)
        listing = os.path.join(source, "CMakeLists.txt")
        with open(listing) as f:
            text = f.read()
        with open(listing, "w") as f:
            f.write(text.replace("PLUGINS DevicePlugin)", "PLUGINS DevicePlugin INSTALL)"))
        build = os.path.join(self.tmp, "build-installed")
        prefix = os.path.join(self.tmp, "shell-prefix")
        for step in (configure(source, build, self.prefix), run(["cmake", "--build", build]),
                     run(["cmake", "--install", build, "--prefix", prefix])):
            self.assertEqual(step.returncode, 0, step.stdout[-6000:] + step.stderr)
        shell = os.path.join(prefix, "bin", "device-shell")
        self.assertTrue(os.access(os.path.join(prefix, "libexec", "device-shell", "device-shell-window"), os.X_OK))
        self.assert_run_reaches_a_window_program(shell)

    def test_stock_plugins_are_there_too(self):
        with self.sim({}) as sim:
            self.assertEqual(sim.request("Share", "canShare")["data"], {"value": True})


if __name__ == "__main__":
    unittest.main(verbosity=2)
