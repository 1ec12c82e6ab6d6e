"""The app developer's commands and keys through the simulator: --version,
`vekshell init`, the configuration keys of an app, `vekshell bundle`, and the
page's urlOpen events."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from simdriver import Sim, DEFAULT_BINARY, of_type, results

BINARY = os.environ.get("VEKSHELL", DEFAULT_BINARY)


def vekshell(*args, cwd=None, env=None):
    return subprocess.run([BINARY] + list(args), cwd=cwd, env=env, capture_output=True, text=True, timeout=120)


def url_events(lines):
    return [l["data"]["url"] for l in of_type(lines, "event")
            if l.get("plugin") == "VekShell" and l.get("event") == "urlOpen"]


class TemporaryFolderTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vekshell-apps-")
        self.addCleanup(shutil.rmtree, self.tmp, True)


class VersionTest(unittest.TestCase):
    def test_version_is_the_project_version(self):
        done = vekshell("--version")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"^vekshell \d+\.\d+\.\d+\n$")


class InitTest(TemporaryFolderTest):
    def test_init_writes_an_app_the_simulator_runs(self):
        folder = os.path.join(self.tmp, "Trip Planner")
        done = vekshell("init", folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The derived id is shown, with how to choose another.
        self.assertIn("org.example.trip-planner", done.stdout)
        self.assertIn("--app-id", done.stdout)
        self.assertEqual(sorted(os.listdir(folder)), ["README.md", "vekshell.d.ts", "vekshell.json", "www"])
        with open(os.path.join(folder, "vekshell.json")) as f:
            config = json.load(f)
        self.assertEqual((config["appId"], config["displayName"]), ("org.example.trip-planner", "Trip Planner"))
        with open(os.path.join(folder, "www", "index.html")) as f:
            page = f.read()
        for plugin in ("Filesystem", "Share", "PushNotifications"):
            self.assertIn(plugin, page)
        with open(os.path.join(folder, "README.md")) as f:
            readme = f.read()
        for command in ("vekshell run", "vekshell bundle"):
            self.assertIn(command, readme)
        with open(os.path.join(folder, "vekshell.d.ts")) as f:
            self.assertIn("interface FilesystemPlugin", f.read())

        with Sim(config=os.path.join(folder, "vekshell.json")) as sim:
            written = sim.request("Filesystem", "writeFile",
                                  {"path": "note.txt", "directory": "DOCUMENTS", "data": "hi", "encoding": "utf8"})
            self.assertTrue(written["success"], written)
            self.assertTrue(os.path.isfile(os.path.join(sim.data_root, "Documents", "note.txt")))

    def test_init_options_and_refusals(self):
        occupied = os.path.join(self.tmp, "occupied")
        os.makedirs(occupied)
        with open(os.path.join(occupied, "keep.txt"), "w") as f:
            f.write("mine")
        a_file = os.path.join(self.tmp, "a-file")
        open(a_file, "w").close()
        cases = [
            # (arguments, exit status, text in the output, appId and displayName written)
            (["--app-id", "com.example.Named", "--name", "Named App", os.path.join(self.tmp, "n")], 0, "com.example.Named",
             ("com.example.Named", "Named App")),
            ([os.path.join(self.tmp, "empty-made")], 0, "org.example.empty-made", ("org.example.empty-made", "empty-made")),
            ([occupied], 1, "already holds files", None),
            ([a_file], 1, "is not a folder", None),
            (["--app-id", "../up", os.path.join(self.tmp, "bad-id")], 1, "is not an application id", None),
            ([], 2, "name one folder", None),
            ([os.path.join(self.tmp, "x"), os.path.join(self.tmp, "y")], 2, "name one folder", None),
        ]
        for args, status, text, written in cases:
            with self.subTest(args=args):
                done = vekshell("init", *args)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn(text, done.stdout + done.stderr)
                if written:
                    with open(os.path.join(args[-1], "vekshell.json")) as f:
                        config = json.load(f)
                    self.assertEqual((config["appId"], config["displayName"]), written)
        # A refusal leaves the folder as it was.
        self.assertEqual(os.listdir(occupied), ["keep.txt"])
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "bad-id", "vekshell.json")))


class ConfigurationKeysTest(TemporaryFolderTest):
    def test_a_wrong_key_stops_the_shell_with_a_message_naming_it(self):
        cases = [
            ({"window": {"width": "wide"}}, '"window.width" must be a whole number'),
            ({"window": {"resizable": "no"}}, '"window.resizable" must be true or false'),
            ({"window": 3}, '"window" must be an object'),
            ({"inspect": 1}, '"inspect" must be true or false'),
            ({"devUrl": "http://192.0.2.7:5173"}, '"devUrl" must be on this machine'),
            ({"devUrl": "http://127.0.0.1:5173/src/"}, '"devUrl" must be an origin only'),
            ({"icon": "icon.gif"}, '"icon" must name a .png or .svg file'),
            ({"version": ""}, '"version" must start with a digit'),
        ]
        for config, message in cases:
            with self.subTest(config=config):
                path = os.path.join(self.tmp, "vekshell.json")
                with open(path, "w") as f:
                    json.dump(config, f)
                done = vekshell("sim", "--data-root", os.path.join(self.tmp, "data"), "--config", path)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message, done.stderr)

    def test_run_refuses_a_dev_server_on_another_host_before_opening_a_window(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        cases = [
            (["--dev-url", "http://example.com:5173"], "must be on this machine"),
            (["--dev-url", "http://127.0.0.1:5173", "--watch"], "--watch"),
            (["--inspect=closed"], "--inspect takes no value"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = vekshell("run", "--data-root", os.path.join(self.tmp, "data"), *args, env=env)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)


class BundleTest(TemporaryFolderTest):
    def make_app(self, **keys):
        folder = os.path.join(self.tmp, "app")
        done = vekshell("init", "--app-id", "org.example.Bundled", "--name", "Bundled", folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        path = os.path.join(folder, "vekshell.json")
        with open(path) as f:
            config = json.load(f)
        config.update(keys)
        for key in [k for k, v in config.items() if v is None]:
            del config[key]
        with open(path, "w") as f:
            json.dump(config, f)
        return folder

    def test_bundle_writes_a_package_of_the_app(self):
        folder = self.make_app(version="2.1.0", command="bundled", urlScheme="bundled", icon="icon.svg",
                               devUrl="http://127.0.0.1:5173")
        with open(os.path.join(folder, "icon.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"/>')
        done = vekshell("bundle", cwd=folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        package = os.path.join(folder, "org.example.bundled_2.1.0_all.deb")
        self.assertEqual(done.stdout.strip().splitlines()[-1], package)
        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends"):
            fields[name] = subprocess.run(["dpkg-deb", "-f", package, name], capture_output=True, text=True,
                                          check=True).stdout.strip()
        version = vekshell("--version").stdout.split()[1]
        self.assertEqual(fields, {"Package": "org.example.bundled", "Version": "2.1.0", "Architecture": "all",
                                  "Depends": "vekshell (>= %s)" % version})
        listing = subprocess.run(["dpkg-deb", "-c", package], capture_output=True, text=True, check=True).stdout
        for path in ("./usr/share/org.example.Bundled/vekshell.json", "./usr/share/org.example.Bundled/www/index.html",
                     "./usr/share/applications/org.example.Bundled.desktop",
                     "./usr/share/icons/hicolor/scalable/apps/org.example.Bundled.svg", "./usr/bin/bundled"):
            self.assertIn(path, listing)
        root = os.path.join(self.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        with open(os.path.join(root, "usr/share/applications/org.example.Bundled.desktop")) as f:
            entry = f.read().splitlines()
        self.assertIn("Exec=/usr/bin/vekshell run --config /usr/share/org.example.Bundled/vekshell.json %U", entry)
        self.assertIn("Icon=org.example.Bundled", entry)
        self.assertIn("MimeType=x-scheme-handler/bundled;", entry)
        with open(os.path.join(root, "usr/share/org.example.Bundled/vekshell.json")) as f:
            installed = json.load(f)
        # The dev server is left behind; the web root and icon are beside the configuration.
        self.assertNotIn("devUrl", installed)
        self.assertEqual((installed["webRoot"], installed["icon"]), ("www", "icon.svg"))
        if shutil.which("desktop-file-validate"):
            valid = subprocess.run(["desktop-file-validate",
                                    os.path.join(root, "usr/share/applications/org.example.Bundled.desktop")],
                                   capture_output=True, text=True)
            self.assertEqual(valid.returncode, 0, valid.stdout + valid.stderr)
        if shutil.which("lintian"):
            lint = subprocess.run(["lintian", package], capture_output=True, text=True, timeout=300)
            errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
            self.assertEqual(errors, [], lint.stdout)

    def test_bundle_needs_a_version_and_a_configuration(self):
        folder = self.make_app(version=None)
        done = vekshell("bundle", cwd=folder)
        self.assertEqual(done.returncode, 1)
        self.assertIn('"version" is needed', done.stderr)
        self.assertEqual([f for f in os.listdir(folder) if f.endswith(".deb")], [])
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        done = vekshell("bundle", cwd=empty)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no " + os.path.join(empty, "vekshell.json"), done.stderr)


class UrlOpenTest(unittest.TestCase):
    def test_urls_of_the_command_line_are_a_cold_start_opening(self):
        with Sim("vekdemo://start/2", "--", "vekdemo://start/1") as sim:
            out = sim.flush()
            [opened] = [l for l in out if l.get("what") == "sceneProxy.openURLContexts"]
            self.assertEqual(opened["urls"], ["vekdemo://start/1", "vekdemo://start/2"])
            whats = [l["what"] for l in out if l.get("type") == "platform"]
            self.assertLess(whats.index("sceneProxy.connect"), whats.index("sceneProxy.openURLContexts"))
            sim.call("VekShell", "addListener", {"eventName": "urlOpen"})
            self.assertEqual(url_events(sim.flush()), ["vekdemo://start/1", "vekdemo://start/2"])
        done = vekshell("sim", "--data-root", tempfile.mkdtemp(prefix="vekshell-apps-"), "no url")
        self.assertEqual(done.returncode, 2)
        self.assertIn('"no url" is not a URL', done.stderr)

    def test_urls_wait_for_the_first_listener_then_come_as_they_open(self):
        with Sim() as sim:
            sim.user("scene.openURL", urls=["vekdemo://cold/b", "vekdemo://cold/a"])
            self.assertEqual(url_events(sim.flush()), [])
            listen = sim.call("VekShell", "addListener", {"eventName": "urlOpen"})
            out = sim.flush()
            self.assertTrue(results(out, listen)[0]["success"])
            self.assertEqual(url_events(out), ["vekdemo://cold/a", "vekdemo://cold/b"])
            sim.user("scene.openURL", urls=["vekdemo://warm/1"])
            self.assertEqual(url_events(sim.flush()), ["vekdemo://warm/1"])
            # Delivered ones are not delivered again to a second listener.
            sim.call("VekShell", "addListener", {"eventName": "urlOpen"})
            self.assertEqual(url_events(sim.flush()), [])
            sim.call("VekShell", "removeAllListeners")
            sim.flush()
            sim.user("scene.openURL", urls=["vekdemo://later/1"])
            self.assertEqual(url_events(sim.flush()), [])
            sim.call("VekShell", "addListener", {"eventName": "urlOpen"})
            self.assertEqual(url_events(sim.flush()), ["vekdemo://later/1"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
