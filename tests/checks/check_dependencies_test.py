#!/usr/bin/env python3
"""The dependency check on small trees of its own: each case is one file with
one include, or one CMakeLists.txt with its links, and whether the check must
refuse it."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_dependencies  # noqa: E402

# (including file, its include line, the words its report must hold; None when allowed)
CASES = [
    # Platform includes nothing above it.
    ("Platform/UI/Gtk/GtkUIPlatform.h", '#include "Runtime/InstanceConfiguration.h"', "Platform stands on its own"),
    ("Platform/UserNotifications/UNNotificationContent.h", '#include "Runtime/JSValue.h"', "Platform stands on its own"),
    ("Platform/Foundation/URL.cpp", '#include "App/AppHost.h"', "Platform stands on its own"),
    ("Platform/Foundation/URL.cpp", '#include "FilesystemPlugin/FilesystemPlugin.h"', "Platform stands on its own"),
    ("Platform/Foundation/URL.cpp", '#include "VEKFilesystemLib/VEKFILEManager.h"', "Platform stands on its own"),
    ("Platform/Foundation/URL.cpp", '#include "Platform/Foundation/FileManager.h"', None),
    # A path written relative to the including file counts where it leads.
    ("Platform/UserNotifications/Desktop/PushPayload.cpp", '#include "../../../Runtime/JSONText.h"',
     "Platform stands on its own"),
    ("Platform/UserNotifications/Desktop/PushPayload.cpp", '#include "PushPayload.h"', None),
    ("Platform/UserNotifications/Desktop/PushPayload.cpp", '#  include   "Runtime/JSONText.h"',
     "Platform stands on its own"),
    # A directive that is commented out is no include.
    ("Platform/Foundation/URL.cpp", '// #include "Runtime/JSValue.h"', None),
    # The file core library stands on Platform.
    ("include/vekshell/Plugin.h", '#include "vekshell/JSValue.h"', None),
    ("include/vekshell/Plugin.h", '#include "Runtime/Bridge.h"', "public plugin headers include one another"),
    ("include/vekshell/JSValue.h", '#include "Platform/Foundation/JSONTextReader.h"', "public plugin headers"),
    ("include/vekshell/SerialQueue.h", "#include <glib.h>", "build without GTK, WebKit and GLib"),
    ("VEKFilesystemLib/VEKFILEManager.cpp", '#include "Runtime/Plugin.h"', "file core library stands on Platform"),
    ("VEKFilesystemLib/VEKFILEManager.cpp", '#include "Platform/Foundation/URL.h"', None),
    ("VEKFilesystemLib/VEKFILEManager.cpp", "#include <glib.h>", "build without GTK, WebKit and GLib"),
    ("VEKFilesystemLib/VEKFILEManager.cpp", "#include <gio/gio.h>", "build without GTK, WebKit and GLib"),
    # The runtime stands on Platform.
    ("Runtime/Bridge.cpp", '#include "App/AppHost.h"', "runtime stands on Platform"),
    ("Runtime/Bridge.cpp", '#include "SharePlugin/SharePlugin.h"', "runtime stands on Platform"),
    ("Runtime/Bridge.cpp", '#include "Platform/Dispatch/DispatchQueue.h"', None),
    # Plugins: the runtime, the file core library and Platform, no toolkit and no GLib.
    ("FilesystemPlugin/FilesystemPlugin.cpp", '#include "VEKFilesystemLib/VEKFILEManager.h"', None),
    ("FilesystemPlugin/FilesystemPlugin.cpp", '#include "Runtime/Plugin.h"', None),
    ("FilesystemPlugin/FilesystemPlugin.cpp", '#include "App/AppHost.h"', "not App or another plugin"),
    ("SharePlugin/SharePlugin.cpp", '#include "PushNotificationsPlugin/PushNotificationsPlugin.h"',
     "not App or another plugin"),
    ("SharePlugin/SharePlugin.cpp", "#include <gtk/gtk.h>", "build without GTK, WebKit and GLib"),
    ("PushNotificationsPlugin/PushNotificationsHandler.cpp", "#include <glib-object.h>",
     "build without GTK, WebKit and GLib"),
    ("PushNotificationsPlugin/PushNotificationsHandler.cpp", "#include <nlohmann/json.hpp>", None),
    # The toolkit only in a window backend's folder and App.
    ("Platform/UI/Gtk/GtkUIPlatform.cpp", "#include <gtk/gtk.h>", None),
    ("Platform/UserNotifications/Gtk/GtkWindowFocus.cpp", "#include <gtk/gtk.h>", None),
    ("Runtime/WebView/Gtk/WebKitWebView.cpp", "#include <webkit2/webkit2.h>", None),
    ("App/WindowBackend+Gtk.cpp", "#include <gtk/gtk.h>", None),
    ("Platform/UI/UIApplication.cpp", "#include <gtk/gtk.h>", "belong to Platform/*/Gtk"),
    ("Platform/UserNotifications/Desktop/LauncherEntryBadge.cpp", "#include <gdk/gdk.h>", "belong to Platform/*/Gtk"),
    ("Runtime/WebView/Simulated/SimulatedWebView.cpp", "#include <webkit2/webkit2.h>", "belong to Platform/*/Gtk"),
    ("Platform/UserNotifications/Desktop/LauncherEntryBadge.cpp", "#include <gio/gio.h>", None),
    # App uses everything.
    ("App/main.cpp", '#include "FilesystemPlugin/FilesystemPlugin.h"', None),
    ("App/main.cpp", '#include "Runtime/Bridge.h"', None),
]


# Libraries the link cases may name, each defined where its folder is.
DEFINED = {
    "Platform/Foundation/CMakeLists.txt": "vek_library(vek_foundation SOURCES URL.cpp DEPS nlohmann_json::nlohmann_json)",
    "Runtime/CMakeLists.txt": "vek_library(vek_runtime SOURCES Bridge.cpp DEPS vek_foundation)",
    "App/CMakeLists.txt": "vek_library(vek_app_notifications SOURCES Notifications/PushSetup.cpp DEPS vek_runtime)",
    "VEKFilesystemLib/CMakeLists.txt": "vek_library(vek_filesystemlib SOURCES VEKFILEManager.cpp DEPS vek_foundation)",
    "SharePlugin/CMakeLists.txt": "vek_library(vek_share_plugin SOURCES SharePlugin.cpp DEPS vek_runtime)",
}

# (CMakeLists.txt, what it says, the words its report must hold; None when allowed)
LINK_CASES = [
    ("Platform/UI/Gtk/CMakeLists.txt",
     "vek_library(vek_ui_gtk\n  SOURCES GtkUIPlatform.cpp\n  DEPS vek_foundation vek_runtime PkgConfig::GTK)",
     "vek_ui_gtk links vek_runtime: Platform stands on its own"),
    ("Platform/UserNotifications/Simulated/CMakeLists.txt",
     "vek_library(vek_usernotifications_simulated SOURCES A.cpp DEPS vek_foundation)\n"
     "target_link_libraries(vek_usernotifications_simulated PRIVATE vek_app_notifications)",
     "links vek_app_notifications: Platform stands on its own"),
    ("Platform/UserNotifications/Desktop/CMakeLists.txt",
     "vek_library(vek_usernotifications_desktop SOURCES A.cpp DEPS vek_foundation PkgConfig::GLIB)", None),
    # A link in a comment is none.
    ("Platform/UserNotifications/Desktop/CMakeLists.txt",
     "vek_library(vek_usernotifications_desktop SOURCES A.cpp\n  # DEPS vek_runtime\n  DEPS vek_foundation)", None),
    ("VEKFilesystemLib/Extra/CMakeLists.txt", "vek_library(vek_extra SOURCES A.cpp DEPS vek_runtime)",
     "file core library stands on Platform"),
    ("Runtime/Http/CMakeLists.txt", "vek_library(vek_runtime_http SOURCES A.cpp DEPS vek_runtime vek_foundation)", None),
    ("Runtime/Http/CMakeLists.txt", "vek_library(vek_runtime_http SOURCES A.cpp DEPS vek_filesystemlib)",
     "runtime stands on Platform"),
    ("FilesystemPlugin/CMakeLists.txt", "vek_library(vek_filesystemplugin SOURCES A.cpp DEPS vek_filesystemlib vek_runtime)",
     None),
    ("FilesystemPlugin/CMakeLists.txt", "vek_library(vek_filesystemplugin SOURCES A.cpp DEPS vek_share_plugin)",
     "not App or another plugin"),
    ("FilesystemPlugin/CMakeLists.txt", "vek_library(vek_filesystemplugin SOURCES A.cpp DEPS PkgConfig::GLIB)",
     "build without GTK, WebKit and GLib"),
    ("Platform/UI/CMakeLists.txt", "vek_library(vek_ui SOURCES A.cpp DEPS PkgConfig::WEBKITGTK)",
     "GTK and WebKit belong to Platform/*/Gtk"),
    ("Runtime/WebView/Gtk/CMakeLists.txt", "vek_library(vek_webview_gtk SOURCES A.cpp DEPS vek_runtime PkgConfig::WEBKITGTK)",
     None),
]


class DependencyCheckTest(unittest.TestCase):
    def check_one(self, path, line, extra_files=()):
        with tempfile.TemporaryDirectory() as root:
            for name in (path,) + tuple(extra_files):
                full = os.path.join(root, name)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as out:
                    out.write(line + "\n" if name == path else "")
            return check_dependencies.check(root)

    def test_each_include_is_refused_or_allowed_by_its_rule(self):
        for path, line, reason in CASES:
            with self.subTest(path=path, line=line):
                # The relative case needs the file it points at; the others need
                # nothing beside them.
                extra = ("Runtime/JSONText.h", "Platform/UserNotifications/Desktop/PushPayload.h")
                report = self.check_one(path, line, extra)
                if reason is None:
                    self.assertEqual(report, [])
                else:
                    self.assertEqual(len(report), 1, report)
                    self.assertTrue(report[0].startswith(f"{path}:1: includes "), report[0])
                    self.assertIn(reason, report[0])

    def test_each_link_is_refused_or_allowed_by_its_rule(self):
        for path, text, reason in LINK_CASES:
            with self.subTest(path=path, text=text):
                with tempfile.TemporaryDirectory() as root:
                    for name, content in list(DEFINED.items()) + [(path, text)]:
                        full = os.path.join(root, name)
                        os.makedirs(os.path.dirname(full), exist_ok=True)
                        with open(full, "w", encoding="utf-8") as out:
                            out.write(content + "\n")
                    report = check_dependencies.check(root)
                if reason is None:
                    self.assertEqual(report, [])
                else:
                    self.assertEqual(len(report), 1, report)
                    self.assertTrue(report[0].startswith(f"{path}: "), report[0])
                    self.assertIn(reason, report[0])

    def test_tests_and_benchmarks_are_not_checked(self):
        self.assertEqual(self.check_one("tests/unit/Support/MainQueuePump.h", "#include <gtk/gtk.h>"), [])
        self.assertEqual(self.check_one("bench/webview/Bench.cpp", '#include "App/AppHost.h"'), [])

    def test_the_exit_status_says_whether_a_rule_is_broken(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "Platform/Foundation"))
            source = os.path.join(root, "Platform/Foundation/URL.cpp")
            with open(source, "w", encoding="utf-8") as out:
                out.write('#include "Platform/Foundation/URL.h"\n')
            self.assertEqual(check_dependencies.main(["check", root]), 0)
            with open(source, "a", encoding="utf-8") as out:
                out.write('#include "Runtime/JSValue.h"\n')
            self.assertEqual(check_dependencies.main(["check", root]), 1)


if __name__ == "__main__":
    unittest.main()
