"""The PushNotifications plugin through the simulator: registration and the
device token, the registration guard, permissions, foreground presentation,
actions, delivered notifications and the local push provider."""

import json
import os
import socket
import stat
import subprocess
import tempfile
import unittest

from simdriver import Sim, of_type, platform, results

PLUGIN = "PushNotifications"
GENERIC_TOKEN_ERROR = ("The operation couldn\u2019t be completed. "
                       "(PushNotificationsPlugin.PushNotificationError error 0.)")
GUARD = ("Remote notifications are not set up: the did-register event of the application was never called. "
         "Please visit https://vekshell.example/docs/push-notifications for more information.")
DELIVERED_METHODS = ("getDeliveredNotifications", "removeDeliveredNotifications", "removeAllDeliveredNotifications")
ALL_EVENTS = ("registration", "registrationError", "pushNotificationReceived", "pushNotificationActionPerformed")


def events(lines, name=None):
    return [l for l in of_type(lines, "event") if l["plugin"] == PLUGIN and (name is None or l["event"] == name)]


def listen(sim, *names):
    for name in names or ALL_EVENTS:
        assert sim.request(PLUGIN, "addListener", {"eventName": name})["success"]


def rejected(result):
    return result["success"] is False and "code" not in result["error"] and "data" not in result["error"]


def config_file(settings):
    handle, path = tempfile.mkstemp(suffix=".json")
    with os.fdopen(handle, "w") as f:
        json.dump({"plugins": {PLUGIN: settings}}, f)
    return path


def notification_object(id, title="", subtitle="", body="", badge=1, data=None):
    return {"id": id, "title": title, "subtitle": subtitle, "body": body, "badge": badge, "data": data or {}}


class Registration(unittest.TestCase):
    def test_register_resolves_at_once_and_asks_the_platform_each_time(self):
        with Sim() as sim:
            listen(sim)
            first, second = sim.call(PLUGIN, "register"), sim.call(PLUGIN, "register")
            out = sim.flush()
            self.assertEqual([r["success"] for r in results(out, first) + results(out, second)], [True, True])
            self.assertEqual(len(platform(out, "remoteNotifications.register")), 2)
            # No outcome was ever reported: the listeners heard nothing.
            self.assertEqual(events(out), [])

    def test_device_token_outcomes(self):
        cases = [
            ({"tokenHex": "000fa0FF10"}, "registration", {"value": "000FA0FF10"}),
            ({"tokenHex": ""}, "registration", {"value": ""}),
            ({"tokenHex": "ab" * 32}, "registration", {"value": "AB" * 32}),
            ({"token": "https://push.example/e/AbC?x=1"}, "registration", {"value": "https://push.example/e/AbC?x=1"}),
            ({}, "registrationError", {"error": GENERIC_TOKEN_ERROR}),
            ({"object": "00FF"}, "registrationError", {"error": GENERIC_TOKEN_ERROR}),
            ({"object": {"bytes": [1, 2]}}, "registrationError", {"error": GENERIC_TOKEN_ERROR}),
        ]
        with Sim() as sim:
            listen(sim)
            for fields, name, data in cases:
                with self.subTest(fields=fields):
                    sim.user("remote.registered", **fields)
                    got = events(sim.flush())
                    self.assertEqual([(e["event"], e["data"], e["retained"]) for e in got], [(name, data, False)])

    def test_each_register_hears_its_own_outcome(self):
        with Sim() as sim:
            listen(sim)
            for token in ("01", "02"):
                sim.call(PLUGIN, "register")
                sim.user("remote.registered", tokenHex=token)
            out = sim.flush()
            self.assertEqual(len(platform(out, "remoteNotifications.register")), 2)
            self.assertEqual([e["data"]["value"] for e in events(out, "registration")], ["01", "02"])

    def test_failure_outcomes(self):
        cases = [
            ({"error": "The network is down"}, [("registrationError", {"error": "The network is down"})]),
            ({"object": "not an error"}, []),
            ({}, []),
        ]
        with Sim() as sim:
            listen(sim)
            for fields, expected in cases:
                with self.subTest(fields=fields):
                    sim.user("remote.registrationFailed", **fields)
                    self.assertEqual([(e["event"], e["data"]) for e in events(sim.flush())], expected)

    def test_malformed_registration_actions_are_protocol_errors(self):
        with Sim() as sim:
            listen(sim)
            for action, fields in (("remote.registered", {"tokenHex": "abc"}), ("remote.registered", {"tokenHex": "zz"}),
                                   ("remote.registered", {"token": 5}), ("remote.registrationFailed", {"error": 1})):
                with self.subTest(action=action, fields=fields):
                    sim.user(action, **fields)
                    out = sim.flush()
                    self.assertEqual(len(of_type(out, "error")), 1)
                    self.assertEqual(events(out), [])
            # None of them counted as a registration notification.
            self.assertEqual(sim.request(PLUGIN, "getDeliveredNotifications")["error"], {"message": GUARD})

    def test_unregister_resolves_after_the_platform_call_and_sends_nothing(self):
        with Sim() as sim:
            listen(sim)
            call_id = sim.call(PLUGIN, "unregister")
            out = sim.flush()
            whats = [l.get("what") if l["type"] == "platform" else l["type"] for l in out]
            self.assertEqual(whats, ["remoteNotifications.unregister", "result"])
            self.assertTrue(results(out, call_id)[0]["success"])
            self.assertEqual(events(out), [])
            # Unregistering is no registration notification: the guard still holds.
            self.assertEqual(sim.request(PLUGIN, "getDeliveredNotifications")["error"], {"message": GUARD})


class Guard(unittest.TestCase):
    def test_delivered_methods_are_refused_until_a_registration_notification(self):
        with Sim() as sim:
            sim.flush()
            for method in DELIVERED_METHODS:
                with self.subTest(method=method):
                    call_id = sim.call(PLUGIN, method, {"notifications": [{"id": "a"}]})
                    out = sim.flush()
                    [result] = results(out, call_id)
                    self.assertTrue(rejected(result))
                    self.assertEqual(result["error"]["message"], GUARD)
                    # The platform was asked nothing; the badge is untouched.
                    self.assertEqual(of_type(out, "platform"), [])

    def test_any_registration_notification_lifts_it(self):
        for action, fields in (("remote.registered", {"tokenHex": "01"}), ("remote.registered", {"object": 3}),
                               ("remote.registrationFailed", {"object": None}), ("remote.registrationFailed", {})):
            with self.subTest(action=action, fields=fields), Sim() as sim:
                sim.user(action, **fields)
                sim.flush()
                self.assertEqual(sim.request(PLUGIN, "getDeliveredNotifications")["data"], {"notifications": []})

    def test_channel_methods_are_unavailable_even_before_registration(self):
        with Sim() as sim:
            for method in ("createChannel", "listChannels", "deleteChannel"):
                with self.subTest(method=method):
                    result = sim.request(PLUGIN, method, {"id": "c", "name": "n"})
                    self.assertEqual(result["error"], {"message": "Not available on iOS", "code": "UNIMPLEMENTED"})


class Permissions(unittest.TestCase):
    def test_check_before_any_request_is_prompt(self):
        with Sim() as sim:
            self.assertEqual(sim.request(PLUGIN, "checkPermissions")["data"], {"receive": "prompt"})

    def test_request_asks_for_alert_sound_and_badge_and_reports_the_answer(self):
        for granted, state in ((True, "granted"), (False, "denied")):
            with self.subTest(granted=granted), Sim() as sim:
                call_id = sim.call(PLUGIN, "requestPermissions")
                out = sim.flush()
                self.assertEqual(results(out, call_id), [], "settled only when the user answers")
                [prompt] = platform(out, "notifications.authorizationRequested")
                self.assertEqual(prompt["options"], 7)
                sim.user("notifications.answerAuthorization", granted=granted)
                [result] = results(sim.flush(), call_id)
                self.assertEqual(result["data"], {"receive": state})
                # Remembered: checked afterwards, and asked again without a prompt.
                self.assertEqual(sim.request(PLUGIN, "checkPermissions")["data"], {"receive": state})
                again = sim.call(PLUGIN, "requestPermissions")
                out = sim.flush()
                self.assertEqual(platform(out, "notifications.authorizationRequested"), [])
                self.assertEqual(results(out, again)[0]["data"], {"receive": state})

    def test_an_error_rejects_with_its_description_whatever_granted_says(self):
        for granted in (True, False):
            with self.subTest(granted=granted), Sim() as sim:
                call_id = sim.call(PLUGIN, "requestPermissions")
                sim.flush()
                sim.user("notifications.answerAuthorization", granted=granted, error="Notifications are restricted")
                [result] = results(sim.flush(), call_id)
                self.assertTrue(rejected(result))
                self.assertEqual(result["error"]["message"], "Notifications are restricted")

    def test_status_mapping(self):
        cases = [(0, "prompt"), (1, "denied"), (2, "granted"), (3, "granted"), (4, "granted"), (5, "prompt"),
                 (-1, "prompt")]
        with Sim() as sim:
            for status, state in cases:
                with self.subTest(status=status):
                    sim.user("notifications.setAuthorizationStatus", status=status)
                    self.assertEqual(sim.request(PLUGIN, "checkPermissions")["data"], {"receive": state})

    def test_a_refused_request_never_yields_prompt(self):
        with Sim() as sim:
            sim.user("notifications.setAuthorizationStatus", status=1)
            self.assertEqual(sim.request(PLUGIN, "requestPermissions")["data"], {"receive": "denied"})

    def test_an_answer_without_a_question_is_a_protocol_error(self):
        with Sim() as sim:
            sim.user("notifications.answerAuthorization", granted=True)
            self.assertEqual(len(of_type(sim.flush(), "error")), 1)
            self.assertEqual(sim.request(PLUGIN, "checkPermissions")["data"], {"receive": "prompt"})


class Presentation(unittest.TestCase):
    def arrive(self, settings, notification, listening=True):
        # The project's own vekshell.json (the demo's) sets presentationOptions:
        # "absent" needs a configuration of its own without the key.
        path = config_file({} if settings is None else settings)
        try:
            with Sim(config=path) as sim:
                if listening:
                    listen(sim, "pushNotificationReceived")
                sim.user("notification.arrive", notification=notification)
                return sim.flush()
        finally:
            if path:
                os.unlink(path)

    def test_options_from_the_setting(self):
        cases = [
            ("absent", None, 0, []),
            ("no array", {"presentationOptions": "alert"}, 0, []),
            ("alert is banner and list", {"presentationOptions": ["alert"]}, 24, []),
            ("badge, sound, list", {"presentationOptions": ["badge", "sound", "list"]}, 11, []),
            ("banner and sound", {"presentationOptions": ["banner", "sound", "sound"]}, 18, []),
            ("a number spoils the array", {"presentationOptions": ["sound", 3, "badge"]}, 0, []),
            ("case matters", {"presentationOptions": ["Banner"]}, 0, ["Unrecogizned presentation option: Banner"]),
            ("unknown words are skipped", {"presentationOptions": ["list", "buzz"]}, 8,
             ["Unrecogizned presentation option: buzz"]),
        ]
        for what, settings, options, printed in cases:
            with self.subTest(what):
                out = self.arrive(settings, {"id": "n1", "title": "Hello"})
                [shown] = platform(out, "notification.presentation")
                self.assertEqual((shown["id"], shown["options"]), ("n1", options))
                self.assertEqual([l["text"].rstrip("\n") for l in of_type(out, "stdout")], printed)
                # Reported whatever the decision.
                [received] = events(out, "pushNotificationReceived")
                self.assertEqual(received["data"], notification_object("n1", title="Hello"))
                self.assertFalse(received["retained"])

    def test_the_notification_object_carries_content_and_user_info(self):
        out = self.arrive({"presentationOptions": ["list"]}, {
            "id": "n2", "title": "T", "subtitle": "S", "body": "B", "badge": 0,
            "userInfo": {"orderId": 42, "tags": ["a"], "when": {"$date": 1700000000000}}})
        [received] = events(out, "pushNotificationReceived")
        self.assertEqual(received["data"], notification_object(
            "n2", "T", "S", "B", badge=0, data={"orderId": 42, "tags": ["a"], "when": {"$date": 1700000000000}}))

    def test_an_unheard_notification_is_not_kept_for_later(self):
        path = config_file({"presentationOptions": ["alert"]})
        try:
            with Sim(config=path) as sim:
                sim.user("notification.arrive", notification={"id": "early"})
                self.assertEqual(len(platform(sim.flush(), "notification.presentation")), 1)
                # A kept event would come out right after the listener is added.
                call_id = sim.call(PLUGIN, "addListener", {"eventName": "pushNotificationReceived"})
                out = sim.flush()
                self.assertTrue(results(out, call_id)[0]["success"])
                self.assertEqual(events(out), [])
        finally:
            os.unlink(path)

    def test_malformed_notifications_are_protocol_errors(self):
        with Sim() as sim:
            for notification in ({}, {"id": 3}, {"id": "x", "badge": "2"}, {"id": "x", "userInfo": []}, "x"):
                with self.subTest(notification=notification):
                    sim.user("notification.arrive", notification=notification)
                    out = sim.flush()
                    self.assertEqual(len(of_type(out, "error")), 1)
                    self.assertEqual(platform(out, "notification.presentation"), [])

    def test_badges_outside_a_launcher_count_are_refused_as_in_a_push(self):
        # The same range as a push's "aps.badge": nothing wraps to a negative count.
        refused = "\"badge\" must be an integer from 0 to 9223372036854775807"
        cases = [(0, 0), (9223372036854775807, 9223372036854775807),
                 (9223372036854775808, refused), (-1, refused), (1.5, refused), ("2", refused)]
        with Sim() as sim:
            listen(sim, "pushNotificationReceived")
            for badge, expected in cases:
                with self.subTest(badge=badge):
                    sim.user("notification.arrive", notification={"id": "b", "badge": badge})
                    out = sim.flush()
                    if expected is refused:
                        self.assertEqual([e["message"] for e in of_type(out, "error")], [refused])
                        self.assertEqual(events(out, "pushNotificationReceived"), [])
                    else:
                        self.assertEqual(of_type(out, "error"), [])
                        [received] = events(out, "pushNotificationReceived")
                        self.assertEqual(received["data"]["badge"], expected)


class OutsideData(unittest.TestCase):
    """What a notification carries comes from a sender outside the shell: an
    object in the bridge's date form is data like any other."""

    USER_INFOS = [{"$date": 1}, {"$date": 1.5, "x": [{"$date": 2}]}, {"a": {"$date": -3}}]

    def test_user_info_in_the_date_form_arrives_unchanged(self):
        with Sim() as sim:
            listen(sim, "pushNotificationReceived", "pushNotificationActionPerformed")
            sim.user("remote.registered", token="t")
            for number, user_info in enumerate(self.USER_INFOS):
                with self.subTest(user_info=user_info):
                    notification = {"id": "d%d" % number, "userInfo": user_info}
                    sim.user("notification.arrive", notification=notification)
                    [received] = events(sim.flush(), "pushNotificationReceived")
                    self.assertEqual(received["data"]["data"], user_info)

                    sim.user("notifications.setDelivered", notifications=[notification])
                    listed = sim.request(PLUGIN, "getDeliveredNotifications")["data"]["notifications"]
                    self.assertEqual([n["data"] for n in listed], [user_info])

                    sim.user("notification.respond", notification=notification, kind="tap")
                    [acted] = events(sim.flush(), "pushNotificationActionPerformed")
                    self.assertEqual(acted["data"]["notification"]["data"], user_info)
            status, _ = sim.close()
            self.assertEqual(status, 0)


class Actions(unittest.TestCase):
    NOTIFICATION = {"id": "m1", "title": "Message", "body": "How are you?", "userInfo": {"thread": 7}}

    def respond(self, sim, **fields):
        sim.user("notification.respond", notification=self.NOTIFICATION, **fields)
        return events(sim.flush(), "pushNotificationActionPerformed")

    def test_action_ids_and_input_value(self):
        expected_notification = notification_object("m1", "Message", body="How are you?", data={"thread": 7})
        cases = [
            ({"kind": "tap"}, {"actionId": "tap"}),
            ({"kind": "dismiss"}, {"actionId": "dismiss"}),
            ({"kind": "action", "actionIdentifier": "archive"}, {"actionId": "archive"}),
            ({"kind": "action", "actionIdentifier": "reply", "userText": "Fine, thanks"},
             {"actionId": "reply", "inputValue": "Fine, thanks"}),
            ({"kind": "action", "actionIdentifier": "reply", "userText": ""}, {"actionId": "reply", "inputValue": ""}),
            ({"kind": "action", "actionIdentifier": "tap"}, {"actionId": "tap"}),
        ]
        with Sim() as sim:
            listen(sim, "pushNotificationActionPerformed")
            for fields, data in cases:
                with self.subTest(fields=fields):
                    [event] = self.respond(sim, **fields)
                    self.assertEqual(event["data"], dict(data, notification=expected_notification))
                    self.assertTrue(event["retained"])

    def test_a_response_before_any_listener_waits_for_the_first(self):
        with Sim() as sim:
            self.assertEqual(self.respond(sim, kind="tap"), [])
            call_id = sim.call(PLUGIN, "addListener", {"eventName": "pushNotificationActionPerformed"})
            out = sim.flush()
            self.assertTrue(results(out, call_id)[0]["success"])
            [event] = events(out, "pushNotificationActionPerformed")
            self.assertEqual(event["data"]["actionId"], "tap")

    def test_malformed_responses_are_protocol_errors(self):
        with Sim() as sim:
            listen(sim, "pushNotificationActionPerformed")
            for fields in ({}, {"kind": "open"}, {"kind": "action"}, {"kind": "tap", "userText": 1}):
                with self.subTest(fields=fields):
                    sim.user("notification.respond", notification=self.NOTIFICATION, **fields)
                    out = sim.flush()
                    self.assertEqual(len(of_type(out, "error")), 1)
                    self.assertEqual(events(out), [])


class Delivered(unittest.TestCase):
    def registered_sim(self, **options):
        sim = Sim(**options)
        sim.user("remote.registered", token="t")
        sim.flush()
        return sim

    def test_listed_in_platform_order_with_all_six_keys(self):
        with self.registered_sim() as sim:
            self.assertEqual(sim.request(PLUGIN, "getDeliveredNotifications")["data"], {"notifications": []})
            sim.user("notifications.setDelivered", notifications=[
                {"id": "b", "title": "Second", "badge": 4, "userInfo": {"k": "v"}},
                {"id": "a"},
            ])
            self.assertEqual(sim.request(PLUGIN, "getDeliveredNotifications")["data"], {"notifications": [
                notification_object("b", "Second", badge=4, data={"k": "v"}),
                notification_object("a"),
            ]})

    def test_shown_notifications_join_the_list_and_answered_ones_leave_it(self):
        path = config_file({"presentationOptions": ["banner"]})
        try:
            with self.registered_sim(config=path) as sim:
                sim.user("notification.arrive", notification={"id": "x", "body": "1"})
                sim.user("notification.arrive", notification={"id": "y"})
                sim.user("notification.arrive", notification={"id": "x", "body": "2"})
                listed = sim.request(PLUGIN, "getDeliveredNotifications")["data"]["notifications"]
                self.assertEqual([(n["id"], n["body"]) for n in listed], [("y", ""), ("x", "2")])
                sim.user("notification.respond", notification={"id": "y"}, kind="tap")
                listed = sim.request(PLUGIN, "getDeliveredNotifications")["data"]["notifications"]
                self.assertEqual([n["id"] for n in listed], ["x"])
        finally:
            os.unlink(path)

    def test_unshown_notifications_are_not_delivered(self):
        path = config_file({})  # no presentationOptions, unlike the demo's vekshell.json
        try:
            with self.registered_sim(config=path) as sim:
                sim.user("notification.arrive", notification={"id": "quiet"})
                self.assertEqual(sim.request(PLUGIN, "getDeliveredNotifications")["data"], {"notifications": []})
        finally:
            os.unlink(path)

    def test_remove_by_ids_passes_every_entry_even_without_an_id(self):
        with self.registered_sim() as sim:
            sim.user("notifications.setDelivered", notifications=[{"id": "a"}, {"id": "b"}, {"id": ""}])
            call_id = sim.call(PLUGIN, "removeDeliveredNotifications",
                               {"notifications": [{"id": "a"}, {"title": "no id"}, {"id": 5}, {"id": "missing"}]})
            out = sim.flush()
            self.assertTrue(results(out, call_id)[0]["success"])
            self.assertNotIn("data", results(out, call_id)[0])
            [removal] = platform(out, "notifications.removeDelivered")
            self.assertEqual(removal["identifiers"], ["a", "", "", "missing"])
            listed = sim.request(PLUGIN, "getDeliveredNotifications")["data"]["notifications"]
            self.assertEqual([n["id"] for n in listed], ["b"])

    def test_remove_with_an_empty_list_still_asks_the_platform(self):
        with self.registered_sim() as sim:
            call_id = sim.call(PLUGIN, "removeDeliveredNotifications", {"notifications": []})
            out = sim.flush()
            self.assertTrue(results(out, call_id)[0]["success"])
            self.assertEqual(platform(out, "notifications.removeDelivered")[0]["identifiers"], [])

    def test_remove_without_a_usable_list_is_rejected(self):
        with self.registered_sim() as sim:
            for options in (None, {}, {"notifications": "a"}, {"notifications": [{"id": "a"}, "b"]}):
                with self.subTest(options=options):
                    call_id = sim.call(PLUGIN, "removeDeliveredNotifications", options)
                    out = sim.flush()
                    [result] = results(out, call_id)
                    self.assertTrue(rejected(result))
                    self.assertEqual(result["error"]["message"], "Must supply notifications to remove")
                    self.assertEqual(of_type(out, "platform"), [])

    def test_remove_all_clears_the_list_and_resets_the_badge_every_time(self):
        with self.registered_sim() as sim:
            for delivered in ([{"id": "a"}, {"id": "b"}], []):
                with self.subTest(delivered=delivered):
                    sim.user("notifications.setDelivered", notifications=delivered)
                    call_id = sim.call(PLUGIN, "removeAllDeliveredNotifications")
                    out = sim.flush()
                    self.assertTrue(results(out, call_id)[0]["success"])
                    self.assertEqual(len(platform(out, "notifications.removeAllDelivered")), 1)
                    self.assertEqual([l["value"] for l in platform(out, "badge.set")], [0])
                    self.assertEqual(sim.request(PLUGIN, "getDeliveredNotifications")["data"], {"notifications": []})


class LocalProvider(unittest.TestCase):
    APP_ID = "dev.vekshell.demo"

    def runtime_dir(self, sim):
        return os.path.join(os.path.dirname(sim.data_root), "xdg-runtime")

    def push(self, sim, payload, app_id=APP_ID):
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir(sim))
        environment.pop("VEKSHELL_DATA_ROOT", None)
        environment.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        return subprocess.run([sim.binary, "push", "--data-root", sim.data_root, app_id, "-"],
                              input=payload.encode(), capture_output=True, env=environment, timeout=30)

    def token_file(self, sim):
        return os.path.join(sim.data_root, "Library", "VekShell", "PushDeviceToken")

    def register(self, sim):
        listen(sim)
        sim.call(PLUGIN, "register")
        return events(sim.flush(), "registration")

    def test_register_gives_the_stored_32_byte_token(self):
        with Sim("--push-provider", "local") as sim:
            [event] = self.register(sim)
            token = event["data"]["value"]
            self.assertRegex(token, r"^[0-9A-F]{64}$")
            with open(self.token_file(sim), "rb") as f:
                self.assertEqual(f.read().hex().upper(), token)
            self.assertEqual(stat.S_IMODE(os.stat(self.token_file(sim)).st_mode), 0o600)
            # Asked again, the same token.
            [again] = self.register(sim)
            self.assertEqual(again["data"]["value"], token)

    def test_a_kept_token_is_reused_and_a_broken_one_replaced(self):
        kept = bytes(range(32))
        for content, reused in ((kept, True), (b"short", False), (kept + b"x", False)):
            with self.subTest(content=content), Sim("--push-provider", "local") as sim:
                sim.flush()
                os.makedirs(os.path.dirname(self.token_file(sim)), exist_ok=True)
                with open(self.token_file(sim), "wb") as f:
                    f.write(content)
                [event] = self.register(sim)
                token = bytes.fromhex(event["data"]["value"])
                self.assertEqual(token == kept, reused)
                self.assertEqual(len(token), 32)
                with open(self.token_file(sim), "rb") as f:
                    self.assertEqual(f.read(), token)

    def test_a_push_reaches_the_page(self):
        with Sim("--push-provider", "local") as sim:
            self.register(sim)
            socket_path = os.path.join(self.runtime_dir(sim), "vekshell", self.APP_ID + ".push")
            self.assertEqual(stat.S_IMODE(os.stat(socket_path).st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(socket_path)).st_mode), 0o700)
            sent = self.push(sim, json.dumps({
                "aps": {"alert": {"title": "Order shipped", "subtitle": "Today", "body": "Arrives soon"}, "badge": 2,
                        "sound": "default"},
                "orderId": 42, "items": ["a", "b"]}))
            self.assertEqual((sent.returncode, sent.stderr), (0, b""))
            out = sim.flush()
            [received] = events(out, "pushNotificationReceived")
            data = received["data"]
            self.assertEqual({k: v for k, v in data.items() if k != "id"}, {
                "title": "Order shipped", "subtitle": "Today", "body": "Arrives soon", "badge": 2,
                "data": {"orderId": 42, "items": ["a", "b"]}})
            [shown] = platform(out, "notification.presentation")
            self.assertEqual(shown["id"], data["id"])

    def test_bad_pushes_are_refused_with_a_reason(self):
        cases = [
            ("not json", "the payload is not JSON"),
            ("[1]", "the payload must be a JSON object"),
            ('{"aps": {"badge": "3"}}', "\"aps.badge\" must be an integer"),
            ('{"aps": {"badge": -1}}', "\"aps.badge\" must be an integer from 0 to 9223372036854775807"),
            ('{"aps": {"badge": 9223372036854775808}}',
             "\"aps.badge\" must be an integer from 0 to 9223372036854775807"),
            ('{"aps": {"alert": 5}}', "\"aps.alert\" must be a string or an object"),
            ("{\"x\": \"" + "a" * 70000 + "\"}", "the payload is larger than 65536 bytes"),
        ]
        with Sim("--push-provider", "local") as sim:
            self.register(sim)
            for payload, reason in cases:
                with self.subTest(reason=reason):
                    sent = self.push(sim, payload)
                    self.assertEqual(sent.returncode, 1)
                    self.assertIn(reason, sent.stderr.decode())
            self.assertEqual(events(sim.flush(), "pushNotificationReceived"), [])

    def socket_path(self, sim):
        return os.path.join(self.runtime_dir(sim), "vekshell", self.APP_ID + ".push")

    def test_custom_keys_in_the_date_form_arrive_as_data(self):
        payloads = [
            ({"aps": {"alert": "hello"}, "$date": 1}, {"$date": 1}),
            ({"$date": 2, "aps": {"badge": 9223372036854775807}}, {"$date": 2}),
            ({"when": {"$date": 3}}, {"when": {"$date": 3}}),
        ]
        with Sim("--push-provider", "local") as sim:
            self.register(sim)
            for payload, data in payloads:
                with self.subTest(payload=payload):
                    sent = self.push(sim, json.dumps(payload))
                    self.assertEqual((sent.returncode, sent.stderr), (0, b""))
                    [received] = events(sim.flush(), "pushNotificationReceived")
                    self.assertEqual(received["data"]["data"], data)
            status, _ = sim.close()
            self.assertEqual(status, 0)

    def test_idle_and_stalled_connections_hold_up_no_push(self):
        with Sim("--push-provider", "local") as sim:
            self.register(sim)
            held = []
            try:
                for number in range(20):
                    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    connection.connect(self.socket_path(sim))
                    if number % 2:
                        connection.sendall(b'{"aps": {"alert": "half')
                    held.append(connection)
                sent = self.push(sim, json.dumps({"aps": {"alert": "through"}}))
                self.assertEqual((sent.returncode, sent.stderr), (0, b""))
                # Taken once: no duplicate, and nothing from the stalled halves.
                [received] = events(sim.flush(), "pushNotificationReceived")
                self.assertEqual(received["data"]["body"], "through")
                # The held connections are closed by the shell in the end.
                for connection in held:
                    connection.settimeout(60)
                    try:
                        self.assertFalse(connection.recv(100).startswith(b"ok"))
                    except ConnectionResetError:
                        pass
                self.assertEqual(events(sim.flush(), "pushNotificationReceived"), [])
            finally:
                for connection in held:
                    connection.close()

    @unittest.skipUnless(os.geteuid() == 0, "needs a second user to send as")
    def test_another_user_is_told_that_permission_is_denied(self):
        with Sim("--push-provider", "local") as sim:
            self.register(sim)
            environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir(sim), ASAN_OPTIONS="detect_leaks=0")
            environment.pop("VEKSHELL_DATA_ROOT", None)
            sent = subprocess.run([sim.binary, "push", self.APP_ID, "-"], input=b"{}", capture_output=True,
                                  env=environment, timeout=30, user=65534, group=65534, cwd="/")
            self.assertEqual(sent.returncode, 1, sent.stderr)
            self.assertIn("permission denied for the push socket " + self.socket_path(sim), sent.stderr.decode())
            self.assertEqual(events(sim.flush(), "pushNotificationReceived"), [])

    def test_the_app_id_names_the_socket_and_must_be_a_plain_name(self):
        with Sim("--push-provider", "local") as sim:
            self.register(sim)
            for app_id in ("../escape", ".hidden", "a/b", ""):
                with self.subTest(app_id=app_id):
                    sent = self.push(sim, "{}", app_id=app_id)
                    self.assertEqual(sent.returncode, 2)
                    self.assertIn("is no application id", sent.stderr.decode())

    def test_no_pushes_before_register_or_after_unregister(self):
        with Sim("--push-provider", "local") as sim:
            sim.flush()
            self.assertEqual(self.push(sim, "{}").returncode, 1)
            self.register(sim)
            self.assertEqual(self.push(sim, "{}").returncode, 0)
            sim.request(PLUGIN, "unregister")
            sent = self.push(sim, "{}")
            self.assertEqual(sent.returncode, 1)
            self.assertIn("nothing receives pushes", sent.stderr.decode())

    def test_a_socket_path_taken_by_something_else_is_not_used(self):
        with Sim("--push-provider", "local") as sim:
            sim.flush()
            folder = os.path.join(self.runtime_dir(sim), "vekshell")
            os.makedirs(folder, mode=0o700, exist_ok=True)
            with open(os.path.join(folder, self.APP_ID + ".push"), "w") as f:
                f.write("not a socket")
            listen(sim)
            sim.call(PLUGIN, "register")
            out = sim.flush()
            self.assertEqual(events(out, "registration"), [])
            [error] = events(out, "registrationError")
            self.assertIn("is not a push socket of this user", error["data"]["error"])
            sent = self.push(sim, "{}")
            self.assertEqual(sent.returncode, 1)
            self.assertIn("is not a push socket of this user", sent.stderr.decode())

    def test_an_unknown_provider_stops_the_simulator(self):
        with Sim("--push-provider", "carrier-pigeon") as sim:
            status, _ = sim.close()
            self.assertEqual(status, 1)
            self.assertIn("unknown push provider", sim.stderr())


if __name__ == "__main__":
    unittest.main()
