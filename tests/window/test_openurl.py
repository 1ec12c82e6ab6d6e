"""URL openings in the real window: URLs on the command line, a second
`vekshell run` handing its URLs to the shell already running for the same
application and data root, and the desktop entry that makes the shell the
handler of its URL scheme."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Shell, ShellTestCase  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
INSTALL_SCRIPT = os.path.join(SOURCE, "scripts", "install-desktop-entry")
SYSTEM_PYTHON = "/usr/bin/python3"
APP_ID = "dev.vekshell.demo"
OPENED = "vekshell: sceneProxy.openURLContexts"


def opened_line(*urls):
    return " ".join([OPENED] + sorted(urls)) + "\n"


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def write_desktop_entry(config, binary, output_dir):
    """`vekshell desktop-entry` as the build runs it, for `binary`; the finished process."""
    return subprocess.run([os.environ["VEKSHELL_BINARY"], "desktop-entry", "--config", config, "--program", binary,
                           "--output", output_dir], capture_output=True, text=True, timeout=60)


class OpenURLTest(ShellTestCase):
    shell_options = {"extra_args": ["vekdemo://start/b", "not a url", "vekdemo://start/a?x=1#f"]}

    def second_run(self, args, env=None, timeout=60):
        """`vekshell run ARGS` beside the window under test; the finished process."""
        return subprocess.run([self.shell.binary, "run"] + args, env=dict(self.shell.env, **(env or {})),
                              cwd=self.shell.tmp, capture_output=True, text=True, timeout=timeout)

    def test_command_line_urls_reach_the_scene_once_it_has_connected(self):
        self.shell.wait_for_log(opened_line("vekdemo://start/b", "vekdemo://start/a?x=1#f"))
        log = self.shell.log()
        self.assertIn('vekshell: dropped "not a url": not a URL\n', log)
        self.assertLess(log.index("vekshell: sceneProxy.connect role=window"), log.index(OPENED))
        # The two URLs came as one opening, and the dropped text as none.
        self.assertEqual(log.count("vekdemo://start/"), 2, log)

    def test_a_second_run_of_the_same_data_root_hands_its_urls_over(self):
        root = self.shell.data_root
        link = os.path.join(self.shell.tmp, "data-link")
        if not os.path.islink(link):
            os.symlink(root, link)
        cases = [
            # (name, arguments, second run's stderr, the opening the window logs)
            ("two URLs and text that is none",
             ["--data-root", root, "vekdemo://second/1", "bad\x1b[31m url", "https://example.test/p?q=%41"],
             ['vekshell: dropped "bad\\x1b[31m url": not a URL', "2 URL(s) handed to it"],
             opened_line("vekdemo://second/1", "https://example.test/p?q=%41")),
            ("the data root through a link, URLs after --",
             ["--data-root", link, "--", "vekdemo://second/2"],
             ["1 URL(s) handed to it"],
             opened_line("vekdemo://second/2")),
            ("the data root from the environment", ["vekdemo://second/3"], ["1 URL(s) handed to it"],
             opened_line("vekdemo://second/3")),
            ("no URL", ["--data-root", root], ["its window is brought to the front"], None),
        ]
        for name, args, messages, opening in cases:
            with self.subTest(name):
                done = self.second_run(args, env={"VEKSHELL_DATA_ROOT": root})
                self.assertEqual(done.returncode, 0, done.stderr)
                for message in messages:
                    self.assertIn(message, done.stderr)
                self.assertNotIn("sceneProxy.connect", done.stderr)
                if opening:
                    self.shell.wait_for_log(opening)
        self.assertNotIn("\x1b[31m url", self.shell.log())
        self.assertNotIn("bad\\x1b", self.shell.log())

    def test_a_shell_of_another_data_root_keeps_its_openings(self):
        other = tempfile.mkdtemp(prefix="vekshell-window-other-", dir=self.shell.tmp)
        stderr_path = os.path.join(other, "stderr.log")
        with open(stderr_path, "wb") as stderr:
            process = subprocess.Popen([self.shell.binary, "run", "--data-root", other, "vekdemo://other/1"],
                                       env=self.shell.env, cwd=self.shell.tmp, stderr=stderr)
        try:
            deadline = time.monotonic() + 60
            while opened_line("vekdemo://other/1") not in read(stderr_path):
                self.assertIsNone(process.poll(), read(stderr_path))
                self.assertLess(time.monotonic(), deadline, read(stderr_path))
                time.sleep(0.1)
        finally:
            process.terminate()
            process.wait(30)
        self.assertNotIn("vekdemo://other/1", self.shell.log())

    def test_an_automated_window_of_a_taken_data_root_runs_on_its_own(self):
        # WebDriver needs the process it started: that one keeps its window.
        with Shell.start(extra_args=["--data-root", self.shell.data_root, "vekdemo://automated/1"]) as second:
            second.wait_for_log("this automated window receives no URL openings")
            second.wait_for_log(opened_line("vekdemo://automated/1"))
        self.assertNotIn("vekdemo://automated/1", self.shell.log())

    @unittest.skipUnless(shutil.which("gio"), "needs gio")
    def test_the_desktop_opens_the_scheme_in_the_running_shell(self):
        folder = tempfile.mkdtemp(prefix="vekshell-window-desktop-", dir=self.shell.tmp)
        config = os.path.join(folder, "vekshell.json")
        with open(config, "w") as f:
            json.dump({"appId": APP_ID, "urlScheme": "VekDemo", "webRoot": os.path.join(SOURCE, "www")}, f)
        written = write_desktop_entry(config, os.path.abspath(self.shell.binary), os.path.join(folder, "packaging"))
        self.assertEqual(written.returncode, 0, written.stderr)
        data_home = os.path.join(folder, "share")
        env = dict(self.shell.env, XDG_DATA_HOME=data_home, XDG_DATA_DIRS=os.path.join(folder, "none"),
                   VEKSHELL_DATA_ROOT=self.shell.data_root)
        installed = subprocess.run([INSTALL_SCRIPT, folder], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.assertTrue(os.path.exists(os.path.join(data_home, "applications", APP_ID + ".desktop")))
        opened = subprocess.run(["gio", "open", "vekdemo://from/desktop?id=7"], env=env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.shell.wait_for_log(opened_line("vekdemo://from/desktop?id=7"))


@unittest.skipUnless(os.environ.get("VEKSHELL_BINARY"), "needs VEKSHELL_BINARY")
class DesktopEntryTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vekshell-desktop-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def entry(self, config, folder=None, config_name="cfg.json"):
        """Writes `config` and the entry of it; (finished process, entry names, entry text or None)."""
        folder = folder or self.tmp
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, config_name)
        with open(path, "w") as f:
            json.dump(config, f)
        output = os.path.join(self.tmp, "packaging")
        done = write_desktop_entry(path, os.path.join(folder, "vekshell"), output)
        entries = os.listdir(output) if os.path.isdir(output) else []
        text = None
        if entries:
            with open(os.path.join(output, entries[0])) as f:
                text = f.read()
        return done, entries, text

    def test_scheme_line_and_refusals(self):
        cases = [
            # (config, entry file, MimeType line or None, error)
            ({"appId": "org.example.Odd", "urlScheme": "Web+Odd"}, "org.example.Odd.desktop",
             "MimeType=x-scheme-handler/web+odd;", None),
            ({"displayName": "Demo"}, APP_ID + ".desktop", None, None),
            ({"urlScheme": "2odd"}, None, None, '"urlScheme" must be a URL scheme'),
            ({"urlScheme": "odd scheme"}, None, None, '"urlScheme" must be a URL scheme'),
            ({"urlScheme": 3}, None, None, '"urlScheme" must be a string'),
            ({"appId": "../x"}, None, None, '"appId" must use only'),
        ]
        for config, name, mime, error in cases:
            with self.subTest(config=config):
                shutil.rmtree(os.path.join(self.tmp, "packaging"), ignore_errors=True)
                done, entries, text = self.entry(config)
                if error:
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(error, done.stderr)
                    self.assertEqual(entries, [])
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(entries, [name])
                lines = text.splitlines()
                self.assertEqual([l for l in lines if l.startswith("MimeType=")], [mime] if mime else [])
                if shutil.which("desktop-file-validate"):
                    valid = subprocess.run(["desktop-file-validate", os.path.join(self.tmp, "packaging", name)],
                                           capture_output=True, text=True)
                    self.assertEqual(valid.returncode, 0, valid.stdout + valid.stderr)

    def test_icon_is_the_icon_file_beside_the_configuration(self):
        cases = [
            ({"icon": "img/app.svg"}, ["Icon=" + os.path.join(self.tmp, "img", "app.svg")]),
            ({"icon": "/opt/icons/a.png"}, ["Icon=/opt/icons/a.png"]),
            ({}, []),
        ]
        for config, icon_lines in cases:
            with self.subTest(config=config):
                done, entries, text = self.entry(config)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([l for l in text.splitlines() if l.startswith("Icon=")], icon_lines)

    def test_another_app_id_replaces_the_old_entry(self):
        self.entry({"appId": "org.example.First"})
        _, entries, _ = self.entry({"appId": "org.example.Second"})
        self.assertEqual(entries, ["org.example.Second.desktop"])

    @unittest.skipUnless(os.path.exists(SYSTEM_PYTHON), "needs the system Python with GIO")
    def test_the_desktop_starts_the_binary_with_its_arguments_intact(self):
        # Characters the entry's quoting must carry through to the program.
        # (GIO cannot start a program whose own path holds a '%'; the other arguments may.)
        folder = os.path.join(self.tmp, 'dir with $HOME `x` "q" \\b; \'s\'')
        done, entries, _ = self.entry({"appId": "org.example.Odd", "displayName": "Odd \\ name\nline",
                                       "urlScheme": "odd"}, folder, "cfg 100%d.json")
        self.assertEqual(done.returncode, 0, done.stderr)
        argv_file = os.path.join(self.tmp, "argv")
        # Written aside and moved into place: the file is there only once it is whole.
        with open(os.path.join(folder, "vekshell"), "w") as stub:
            stub.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done > "$VEK_ARGV_FILE.part"\n'
                       'mv "$VEK_ARGV_FILE.part" "$VEK_ARGV_FILE"\n')
        os.chmod(os.path.join(folder, "vekshell"), 0o755)
        launch = (
            "import sys, gi\n"
            "gi.require_version('Gio', '2.0')\n"
            "from gi.repository import Gio\n"
            "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
            "print(info.get_name())\n"
            "print(info.get_supported_types())\n"
            "info.launch_uris([sys.argv[2]], None)\n")
        url = "odd://host/path?a=%41&b=2"
        ran = subprocess.run([SYSTEM_PYTHON, "-c", launch, os.path.join(self.tmp, "packaging", entries[0]), url],
                             env=dict(os.environ, VEK_ARGV_FILE=argv_file), capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(ran.stdout, "Odd \\ name\nline\n['x-scheme-handler/odd']\n")
        # GIO starts the program and does not wait for it.
        deadline = time.monotonic() + 60
        while not os.path.exists(argv_file):
            self.assertLess(time.monotonic(), deadline, "the desktop entry did not start the program")
            time.sleep(0.1)
        with open(argv_file) as f:
            self.assertEqual(f.read().splitlines(), ["run", "--config", os.path.join(folder, "cfg 100%d.json"), url])

    @unittest.skipUnless(shutil.which("xdg-open") and shutil.which("xdg-mime"), "needs xdg-utils")
    def test_xdg_open_without_a_desktop_environment_starts_the_entry(self):
        # xdg-open's generic fallback splits Exec on blanks and reads no
        # quotes: a plain path must stand there unquoted.
        folder = os.path.join(self.tmp, "app_1")
        done, entries, text = self.entry({"appId": "org.example.Xdg", "urlScheme": "vekxdg"}, folder, "cfg.json")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Exec=%s run --config %s %%U\n" % (os.path.join(folder, "vekshell"),
                                                         os.path.join(folder, "cfg.json")), text)
        argv_file = os.path.join(self.tmp, "argv")
        with open(os.path.join(folder, "vekshell"), "w") as stub:
            stub.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done > "$VEK_ARGV_FILE"\n')
        os.chmod(os.path.join(folder, "vekshell"), 0o755)
        data_home = os.path.join(self.tmp, "share")
        os.makedirs(os.path.join(data_home, "applications"))
        shutil.copy(os.path.join(self.tmp, "packaging", entries[0]), os.path.join(data_home, "applications"))
        env = {name: value for name, value in os.environ.items()
               if name not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                               "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "BROWSER", "WAYLAND_DISPLAY")}
        env.update(HOME=os.path.join(self.tmp, "home"), XDG_DATA_HOME=data_home,
                   XDG_DATA_DIRS=os.path.join(self.tmp, "none"), XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
                   DISPLAY=env.get("DISPLAY", ":99"), VEK_ARGV_FILE=argv_file)
        made = subprocess.run(["xdg-mime", "default", entries[0], "x-scheme-handler/vekxdg"], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)
        url = "vekxdg://open/path?a=1"
        opened = subprocess.run(["xdg-open", url], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        with open(argv_file) as f:
            self.assertEqual(f.read().splitlines(), ["run", "--config", os.path.join(folder, "cfg.json"), url])


if __name__ == "__main__":
    unittest.main(verbosity=2)
