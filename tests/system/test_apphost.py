"""The application host through the simulator: start-up order, scene
configurations, URL openings and user activities, the data root and the
protocol's own errors."""

import json
import os
import subprocess
import tempfile
import unittest

from simdriver import DEFAULT_BINARY, Sim, of_type, platform, results


def platform_sequence(lines):
    return [l["what"] for l in lines if l.get("type") == "platform"]


class StartUp(unittest.TestCase):
    def test_window_scene_gets_bridge_root_before_the_scene_proxy_hears_of_it(self):
        with Sim() as sim:
            out = sim.flush()
            self.assertEqual(platform_sequence(out), ["scene.configured", "window.keyAndVisible", "sceneProxy.connect"])
            configured, shown, connected = (l for l in out if l["type"] == "platform")
            self.assertEqual(configured["name"], "Default Configuration")
            self.assertEqual(configured["role"], "window")
            self.assertEqual(configured["delegateClass"], "SceneDelegate")
            self.assertEqual(shown["rootViewController"], "BridgeViewController")
            self.assertEqual(connected["role"], "window")
            # The bridge view controller loaded the plugins: Share answers.
            self.assertEqual(sim.request("Share", "canShare")["data"], {"value": True})

    def test_sandbox_directories_exist_below_the_data_root(self):
        with Sim() as sim:
            sim.flush()
            for folder in ("Documents", "Library", "Library/Caches", "tmp"):
                self.assertTrue(os.path.isdir(os.path.join(sim.data_root, folder)), folder)
            # NoCloud comes into being only when a caller makes it.
            self.assertFalse(os.path.exists(os.path.join(sim.data_root, "Library", "NoCloud")))

    def test_end_of_input_finishes_pending_work_and_exits_0(self):
        with Sim() as sim:
            call_id = sim.call("Share", "canShare")
            status, rest = sim.close()
            self.assertEqual(status, 0)
            self.assertEqual(len(results(sim.lines, call_id)), 1)

    def test_a_closed_standard_input_is_an_end_of_input(self):
        # Started with descriptor 0 closed, the simulator must not take a
        # descriptor it opens itself for its input (it waited on it for ever).
        with tempfile.TemporaryDirectory() as home:
            done = subprocess.run(
                [os.environ.get("VEKSHELL", DEFAULT_BINARY), "sim", "--data-root", os.path.join(home, "data")],
                stdin=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                env=dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "share"),
                         XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config")),
                preexec_fn=lambda: os.close(0))
            self.assertEqual(done.returncode, 0, done.stderr)
            lines = [json.loads(line) for line in done.stdout.splitlines()]
            self.assertIn("sceneProxy.connect", platform_sequence(lines))


class FlushOrder(unittest.TestCase):
    def test_lines_after_a_flush_wait_for_its_answer(self):
        # Sent in one go, as a script would: the user can only end the sheet
        # once the call before the flush has put it on screen.
        lines = [
            {"type": "call", "id": "s", "plugin": "Share", "method": "share", "options": {"text": "x"}},
            {"type": "flush", "id": "shown"},
            {"type": "user", "action": "share.finish", "activityType": "picked", "completed": True},
        ]
        with Sim() as sim:
            sim.send_raw("\n".join(json.dumps(line) for line in lines))
            out = sim.flush()
        kinds = [(line["type"], line.get("what") or line.get("id")) for line in out
                 if line["type"] in ("platform", "flushed", "result", "error")]
        self.assertEqual(kinds[-3:], [("platform", "share.presented"), ("flushed", "shown"), ("result", "s")])
        self.assertEqual(results(out, "s")[0]["data"], {"activityType": "picked"})


class SceneSessions(unittest.TestCase):
    def test_every_role_gets_default_configuration_with_its_own_role(self):
        cases = [
            ("window", True),
            ("window", False),
            ("dev.vekshell.external-display", True),
            ("dev.vekshell.widget", False),
            ("", True),
        ]
        with Sim() as sim:
            sim.flush()
            for index, (role, window_scene) in enumerate(cases, start=1):
                with self.subTest(role=role, windowScene=window_scene):
                    sim.user("scene.connect", role=role, windowScene=window_scene)
                    out = sim.flush()
                    [configured] = platform(out, "scene.configured")
                    self.assertEqual(configured["name"], "Default Configuration")
                    self.assertEqual(configured["role"], role)
                    self.assertEqual(configured["delegateClass"], "SceneDelegate")
                    self.assertEqual(configured["scene"], index)
                    if window_scene:
                        self.assertEqual(platform_sequence(out), ["scene.configured", "window.keyAndVisible",
                                                                  "sceneProxy.connect"])
                        self.assertEqual(platform(out, "sceneProxy.connect")[0]["role"], role)
                    else:
                        # Not a window scene: no window, no bridge view controller, no proxy call.
                        self.assertEqual(platform_sequence(out), ["scene.configured"])

    def test_second_window_scene_has_its_own_bridge(self):
        push = "PushNotifications"
        with Sim() as sim:
            sim.flush()
            for name in ("registration", "pushNotificationActionPerformed"):
                self.assertTrue(sim.request(push, "addListener", {"eventName": name})["success"])
            sim.user("scene.connect", role="window", windowScene=True)
            [shown] = platform(sim.flush(), "window.keyAndVisible")
            self.assertEqual((shown["rootViewController"], shown["scene"]), ("BridgeViewController", 1))
            # The new page loading into its bridge left the first page's listeners alone,
            # and the plugins of the new bridge, which nobody listens to, dropped the event.
            sim.user("remote.registered", tokenHex="01")
            heard = [(e["event"], e["data"]) for e in of_type(sim.flush(), "event")]
            self.assertEqual(heard, [("registration", {"value": "01"})])
            # The newest bridge hears the notification centre: the tap is kept there
            # for its page, and the first page's listener does not hear it.
            sim.user("notification.respond", notification={"id": "m1"}, kind="tap")
            self.assertEqual(of_type(sim.flush(), "event"), [])


class ScenePassThrough(unittest.TestCase):
    def test_url_openings_reach_the_proxy_unchanged_once_per_callback(self):
        with Sim() as sim:
            sim.flush()
            sim.user("scene.openURL", urls=["vekshell://open/item?id=7#top"])
            sim.user("scene.openURL", urls=["https://example.test/a%20b", "file:///tmp/x.txt"])
            out = sim.flush()
            openings = platform(out, "sceneProxy.openURLContexts")
            self.assertEqual(len(openings), 2)
            self.assertEqual(openings[0]["urls"], ["vekshell://open/item?id=7#top"])
            self.assertEqual(sorted(openings[1]["urls"]), ["file:///tmp/x.txt", "https://example.test/a%20b"])
            self.assertEqual(openings[0]["role"], "window")

    def test_user_activity_reaches_the_proxy_unchanged(self):
        with Sim() as sim:
            sim.flush()
            sim.user("scene.continueActivity", activityType="dev.vekshell.demo.view-item")
            [activity] = platform(sim.flush(), "sceneProxy.continueUserActivity")
            self.assertEqual(activity["activityType"], "dev.vekshell.demo.view-item")

    def test_openings_of_a_scene_that_is_no_window_scene_are_forwarded_too(self):
        with Sim() as sim:
            sim.flush()
            sim.user("scene.connect", role="dev.vekshell.widget", windowScene=False)
            sim.flush()
            sim.user("scene.openURL", scene=1, urls=["vekshell://w"])
            sim.user("scene.continueActivity", scene=1, activityType="t")
            out = sim.flush()
            self.assertEqual(platform(out, "sceneProxy.openURLContexts")[0]["role"], "dev.vekshell.widget")
            self.assertEqual(platform(out, "sceneProxy.continueUserActivity")[0]["role"], "dev.vekshell.widget")


class ProtocolErrors(unittest.TestCase):
    def test_lines_that_are_not_understood_give_an_error_line_and_the_simulator_goes_on(self):
        cases = [
            ("not json", "input line is not a JSON object"),
            ("[1, 2]", "input line is not a JSON object"),
            ('{"id": 1}', "input line has no \"type\" string"),
            ('{"type": 5}', "input line has no \"type\" string"),
            ('{"type": "dance"}', "unknown input line type \"dance\""),
            ('{"type": "user"}', "user line has no \"action\" string"),
            ('{"type": "user", "action": "no.such.action"}', "unknown user action \"no.such.action\""),
            ('{"type": "call", "plugin": "Share", "method": "canShare"}', "message has no \"id\" (string or number)"),
            ('{"type": "user", "action": "share.finish", "completed": true}', "share.finish: no share sheet is on screen"),
            ('{"type": "user", "action": "scene.connect"}', "scene.connect: \"role\" must be a string"),
            ('{"type": "user", "action": "scene.connect", "role": "window", "windowScene": "yes"}',
             "scene.connect: \"windowScene\" must be true or false"),
            ('{"type": "user", "action": "scene.openURL", "urls": "vekshell://a"}',
             "scene.openURL: \"urls\" must be an array of URL strings"),
            ('{"type": "user", "action": "scene.openURL", "urls": ["not a url"]}',
             "scene.openURL: \"not a url\" is no URL"),
            ('{"type": "user", "action": "scene.openURL", "scene": 9, "urls": []}',
             "scene.openURL: no connected scene has index 9"),
            ('{"type": "user", "action": "scene.continueActivity"}',
             "scene.continueActivity: \"activityType\" must be a string"),
        ]
        with Sim() as sim:
            sim.flush()
            for text, message in cases:
                with self.subTest(line=text):
                    sim.send_raw(text)
                    out = sim.flush()
                    self.assertEqual(out, [{"type": "error", "message": message}])
            self.assertEqual(sim.request("Share", "canShare")["data"], {"value": True})
            status, _ = sim.close()
            self.assertEqual(status, 0)

    def test_calls_the_bridge_cannot_route_are_answered(self):
        cases = [
            ({"plugin": "Nope", "method": "x"},
             {"message": "\"Nope\" plugin is not implemented on linux", "code": "UNIMPLEMENTED"}),
            ({"plugin": "Share", "method": "explode"},
             {"message": "\"Share.explode()\" is not implemented on linux", "code": "UNIMPLEMENTED"}),
            ({"method": "canShare"}, {"message": "message has no \"plugin\" string", "code": "INVALID_MESSAGE"}),
            ({"plugin": "Share", "method": "share", "options": [1]},
             {"message": "\"options\" must be an object", "code": "INVALID_MESSAGE"}),
        ]
        with Sim() as sim:
            sim.flush()
            for number, (fields, error) in enumerate(cases, start=100):
                with self.subTest(fields=fields):
                    sim.send(dict({"type": "call", "id": number}, **fields))
                    [result] = results(sim.flush(), number)
                    self.assertEqual(result, {"type": "result", "id": number, "success": False,
                                              "keepAlive": False, "error": error})

    def test_call_ids_come_back_as_sent(self):
        with Sim() as sim:
            sim.flush()
            for call_id in ("a-string", 7, 2.5):
                sim.call("Share", "canShare", id=call_id)
            out = sim.flush()
            self.assertEqual([l["id"] for l in of_type(out, "result")], ["a-string", 7, 2.5])

    def test_call_ids_keep_their_exact_value_and_kind(self):
        # Read back exactly: integers of any size and the kind of a number (3.0 is no 3).
        ids = ['"a-string"', '"\\u00e9"', "7", "2.5", "3.0", "-9223372036854775808", "9223372036854775807",
               "9007199254740993"]
        with Sim() as sim:
            sim.flush()
            for call_id in ids:
                sim.send_raw('{"type":"call","id":%s,"plugin":"Share","method":"canShare"}' % call_id)
            answered = [line["id"] for line in of_type(sim.flush(), "result")]
            self.assertEqual([(type(i), i) for i in answered], [(type(i), i) for i in map(json.loads, ids)])

    def test_flush_ids_come_back_as_sent(self):
        ids = ["18446744073709551617", "-18446744073709551617", "3.0", '"s"', '{"a": [1, "x", null]}', "null"]
        with Sim() as sim:
            sim.flush()
            for flush_id in ids:
                sim.send_raw('{"type":"flush","id":%s}' % flush_id)
            sim.send_raw('{"type":"flush"}')
            answered = [line["id"] for line in of_type(sim.flush(), "flushed")]
            expected = [json.loads(i) for i in ids] + [None]
            self.assertEqual([(type(i), i) for i in answered], [(type(i), i) for i in expected])

    def test_an_id_that_cannot_come_back_as_sent_is_refused_and_the_call_not_run(self):
        ids = ["1e400", "18446744073709551616", "18446744073709551617", "9223372036854775808", "1.50", "1e2", "-0"]
        with Sim() as sim:
            sim.flush()
            for call_id in ids:
                with self.subTest(id=call_id):
                    # Run, it would put a share sheet on screen.
                    sim.send_raw('{"type":"call","id":%s,"plugin":"Share","method":"share","options":{"text":"x"}}'
                                 % call_id)
                    out = sim.flush()
                    self.assertEqual(len(out), 1, out)
                    self.assertEqual(out[0]["type"], "error")
                    self.assertIn('"id" cannot be sent back as it came', out[0]["message"])
            self.assertEqual(sim.request("Share", "canShare")["data"], {"value": True})


if __name__ == "__main__":
    unittest.main()
