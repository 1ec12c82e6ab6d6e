"""The Share plugin through the simulator: items, subject, busy check,
popover anchoring and the ways a share ends."""

import unittest

from simdriver import Sim, platform, results

NO_ITEMS = "Must provide at least url, text or files"


def rejection(message):
    return {"message": message}


class CanShare(unittest.TestCase):
    def test_resolves_true_whatever_the_options(self):
        with Sim() as sim:
            for options in (None, {}, {"text": "x"}, {"files": 3, "url": None}):
                with self.subTest(options=options):
                    result = sim.request("Share", "canShare", options)
                    self.assertEqual(result, {"type": "result", "id": result["id"], "success": True,
                                              "keepAlive": False, "data": {"value": True}})


class Items(unittest.TestCase):
    def presented(self, options, **sim_options):
        with Sim(**sim_options) as sim:
            call_id = sim.call("Share", "share", options)
            out = sim.flush()
            self.assertEqual(results(out, call_id), [], "the call stays pending while the sheet is up")
            [sheet] = platform(out, "share.presented")
            return sheet

    def test_nothing_to_share_is_rejected(self):
        cases = [
            {},
            {"title": "Only a title"},
            {"url": "not a url"},
            {"files": [1, None, "not a url", {"a": 1}]},
            {"text": 42, "url": 7, "files": "file:///tmp/a"},
        ]
        with Sim() as sim:
            for options in cases:
                with self.subTest(options=options):
                    out_before = len(sim.lines)
                    result = sim.request("Share", "share", options)
                    self.assertEqual(result["success"], False)
                    self.assertEqual(result["error"], rejection(NO_ITEMS))
                    self.assertEqual(platform(sim.lines[out_before:], "share.presented"), [])

    def test_items_are_text_then_url_then_files_in_order_and_title_is_only_the_subject(self):
        sheet = self.presented({
            "files": ["file:///tmp/b.png", 12, "file:///tmp/a.txt"],
            "title": "Subject line",
            "url": "https://example.test/page?q=1",
            "text": "Look at this",
        })
        self.assertEqual(sheet["items"], [
            {"text": "Look at this"},
            {"url": "https://example.test/page?q=1"},
            {"url": "file:///tmp/b.png"},
            {"url": "file:///tmp/a.txt"},
        ])
        self.assertEqual(sheet["subject"], "Subject line")

    def test_empty_text_is_one_item_and_no_title_means_no_subject(self):
        sheet = self.presented({"text": ""})
        self.assertEqual(sheet["items"], [{"text": ""}])
        self.assertNotIn("subject", sheet)
        self.assertNotIn("popover", sheet)

    def test_files_keep_only_strings_that_parse(self):
        sheet = self.presented({"files": [3, "::not a url::", "file:///tmp/only.txt"]})
        self.assertEqual(sheet["items"], [{"url": "file:///tmp/only.txt"}])

    def test_a_url_that_does_not_parse_is_dropped(self):
        sheet = self.presented({"text": "t", "url": "http://exa mple.test/"})
        self.assertEqual(sheet["items"], [{"text": "t"}])

    def test_pad_anchors_a_popover_at_the_middle_of_the_view_without_arrow(self):
        sheet = self.presented({"text": "t"}, idiom="pad")
        # The pad's view is 820 x 1180 points.
        self.assertEqual(sheet["popover"]["sourceRect"], [410, 590, 0, 0])
        self.assertEqual(sheet["popover"]["arrowDirections"], [])
        self.assertTrue(sheet["popover"]["hasSourceView"])


class Completion(unittest.TestCase):
    def test_outcomes_of_the_sheet(self):
        cases = [
            ({"activityType": "dev.vekshell.share.copy", "completed": True},
             True, {"activityType": "dev.vekshell.share.copy"}),
            ({"activityType": None, "completed": True}, True, {"activityType": ""}),
            ({"completed": True}, True, {"activityType": ""}),
            ({"activityType": None, "completed": False}, False, rejection("Share canceled")),
            ({"activityType": "dev.vekshell.share.mail", "completed": False}, False, rejection("Share canceled")),
            ({"activityType": "dev.vekshell.share.mail", "completed": False, "error": "xdg-email failed"},
             False, rejection("Error sharing item")),
            # An error wins over a completed flag.
            ({"activityType": "x", "completed": True, "error": "boom"}, False, rejection("Error sharing item")),
        ]
        with Sim() as sim:
            for finish, success, expected in cases:
                with self.subTest(finish=finish):
                    call_id = sim.call("Share", "share", {"text": "t"})
                    self.assertEqual(len(platform(sim.flush(), "share.presented")), 1)
                    sim.user("share.finish", **finish)
                    [result] = results(sim.flush(), call_id)
                    self.assertEqual(result["success"], success)
                    self.assertEqual(result["keepAlive"], False)
                    self.assertEqual(result["data" if success else "error"], expected)

    def test_the_sheet_is_gone_after_it_ends(self):
        with Sim() as sim:
            sim.call("Share", "share", {"text": "t"})
            sim.flush()
            sim.user("share.finish", completed=False)
            sim.flush()
            sim.user("share.finish", completed=False)
            self.assertEqual(sim.flush(), [{"type": "error", "message": "share.finish: no share sheet is on screen"}])

    def test_bad_finish_fields_leave_the_sheet_up(self):
        cases = [
            ({}, "share.finish: \"completed\" must be true or false"),
            ({"completed": "yes"}, "share.finish: \"completed\" must be true or false"),
            ({"completed": True, "activityType": 5}, "share.finish: \"activityType\" must be a string or null"),
            ({"completed": True, "error": {"m": 1}}, "share.finish: \"error\" must be a message string"),
        ]
        with Sim() as sim:
            call_id = sim.call("Share", "share", {"text": "t"})
            sim.flush()
            for fields, message in cases:
                with self.subTest(fields=fields):
                    sim.user("share.finish", **fields)
                    self.assertEqual(sim.flush(), [{"type": "error", "message": message}])
            sim.user("share.finish", activityType="a", completed=True)
            [result] = results(sim.flush(), call_id)
            self.assertEqual(result["data"], {"activityType": "a"})


class Busy(unittest.TestCase):
    def test_second_share_while_the_first_sheet_is_up_is_rejected_and_the_first_settles(self):
        for idiom in ("phone", "pad"):
            with self.subTest(idiom=idiom), Sim(idiom=idiom) as sim:
                first = sim.call("Share", "share", {"text": "first"})
                sim.flush()
                second = sim.call("Share", "share", {"text": "second"})
                out = sim.flush()
                [rejected] = results(out, second)
                self.assertEqual(rejected["error"], rejection("Can't share while sharing is in progress"))
                self.assertEqual(platform(out, "share.presented"), [], "the second sheet is never shown")
                self.assertEqual(results(out, first), [])
                # canShare does not look at the sheet.
                self.assertEqual(sim.request("Share", "canShare")["data"], {"value": True})
                sim.user("share.finish", activityType="copy", completed=True)
                [settled] = results(sim.flush(), first)
                self.assertEqual(settled["data"], {"activityType": "copy"})
                # With the sheet gone, sharing works again.
                third = sim.call("Share", "share", {"text": "third"})
                [sheet] = platform(sim.flush(), "share.presented")
                self.assertEqual(sheet["items"], [{"text": "third"}])
                sim.user("share.finish", completed=False)
                self.assertEqual(results(sim.flush(), third)[0]["error"], rejection("Share canceled"))

    def test_two_shares_in_one_burst_show_one_sheet(self):
        with Sim() as sim:
            first = sim.call("Share", "share", {"text": "a"})
            second = sim.call("Share", "share", {"text": "b"})
            out = sim.flush()
            self.assertEqual(len(platform(out, "share.presented")), 1)
            self.assertEqual(results(out, first), [])
            self.assertEqual(results(out, second)[0]["error"], rejection("Can't share while sharing is in progress"))


if __name__ == "__main__":
    unittest.main()
