#!/usr/bin/python3
"""The windows as a screen reader meets them: through AT-SPI, the names,
roles, states and rows of the main window and the batch window, then a batch
run with the keyboard alone. Started by run_screen_reader_test.sh inside a
D-Bus session of its own, with the accessibility bus running.

Usage: screen_reader_test.py SORVANE_EXE FIXTURES_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

SORVANE = sys.argv.pop(1)
FIXTURES = sys.argv.pop(1)
WAIT = 60  # seconds for the program to answer at most; a hung window fails the test instead of stalling it


def eventually(find, what):
    """What `find` returns once it returns something, within WAIT; the events that come meanwhile are heard."""
    end = time.time() + WAIT
    while time.time() < end:
        found = find()
        if found:
            return found
        while GLib.MainContext.default().iteration(False):
            pass
        time.sleep(0.1)
    raise AssertionError("never seen: " + what)


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def has_state(node, state):
    return node.get_state_set().contains(state)


def text_of(node):
    return Atspi.Text.get_text(node, 0, -1) if "Text" in node.get_interfaces() else node.get_name()


def relation_targets(node, kind):
    return [relation.get_target(k) for relation in node.get_relation_set() or [] if relation.get_relation_type() == kind
            for k in range(relation.get_n_targets())]


class ScreenReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="sorvane-a11y-")
        cls.sources = os.path.join(cls.dir, "sources")
        cls.destination = os.path.join(cls.dir, "converted")
        os.makedirs(cls.sources)
        shutil.copy(os.path.join(FIXTURES, "lpcm-tagged.oma"), cls.sources)
        shutil.copy(os.path.join(FIXTURES, "atrac3-tagged.oma"), cls.sources)
        with open(os.path.join(cls.sources, "not-oma.oma"), "wb") as f:
            f.write(b"not an OMA file")
        # The batch window's destination as a person left it; the rest as new.
        config = os.path.join(cls.dir, "config")
        os.makedirs(config)
        with open(os.path.join(config, "Sorvane.conf"), "w", encoding="utf-8") as f:
            f.write("[Batch]\nDestination=%s\nVerify=1\n" % cls.destination)
        env = dict(os.environ, XDG_CONFIG_HOME=config, GSETTINGS_BACKEND="memory", LC_ALL="C")
        env.pop("NO_AT_BRIDGE", None)  # the bridge to AT-SPI is what is tested
        # Files given on the command line open the batch window over the main window.
        cls.program = subprocess.Popen([SORVANE, cls.sources], env=env)
        cls.app = eventually(lambda: next((a for a in descendants(Atspi.get_desktop(0)) if a.get_name() == "sorvane"
                                           and a.get_role() == Atspi.Role.APPLICATION), None), "the program on the bus")
        cls.main = eventually(lambda: cls.window("OMA(PCM)->WAV"), "the main window")
        cls.batch = eventually(lambda: cls.window("まとめて変換"), "the batch window")

    @classmethod
    def tearDownClass(cls):
        cls.program.kill()
        cls.program.wait()
        shutil.rmtree(cls.dir)

    @classmethod
    def window(cls, title):
        for i in range(cls.app.get_child_count()):
            child = cls.app.get_child_at_index(i)
            if child is not None and child.get_name() == title:
                return child
        return None

    def controls(self, window, role):
        return [node for node in descendants(window) if node.get_role() == role and has_state(node, Atspi.StateType.SHOWING)]

    def names(self, window, role):
        return [node.get_name() for node in self.controls(window, role)]

    def table(self):
        tables = self.controls(self.batch, Atspi.Role.TABLE)
        self.assertEqual(len(tables), 1)
        return tables[0]

    def rows(self):
        """The list's rows, each a list of its cells' texts."""
        table = self.table()
        return [[text_of(Atspi.Table.get_accessible_at(table, row, column)) for column in range(Atspi.Table.get_n_columns(table))]
                for row in range(Atspi.Table.get_n_rows(table))]

    def test_main_window_fields_and_buttons_are_named_by_their_labels(self):
        self.assertEqual(self.names(self.main, Atspi.Role.TEXT), ["変換元(OMA)", "保存先(wav)"])
        for field in self.controls(self.main, Atspi.Role.TEXT):
            self.assertEqual([label.get_name() for label in relation_targets(field, Atspi.RelationType.LABELLED_BY)],
                             [field.get_name()])
        buttons = self.controls(self.main, Atspi.Role.PUSH_BUTTON)
        self.assertEqual([(b.get_name(), b.get_description()) for b in buttons],
                         [("参照", "変換元(OMA)"), ("参照", "保存先(wav)"), ("変換", "")])
        self.assertFalse(has_state(buttons[2], Atspi.StateType.ENABLED), "変換 waits for both files")

    def test_batch_window_controls_are_named_as_a_person_says_them(self):
        self.assertEqual(self.names(self.batch, Atspi.Role.CHECK_BOX), [
            "見ておくべき行だけ表示", "変換元と同じフォルダーに保存する", "保存先にある同じ名前のファイルを置き換える", "サブフォルダーの構成を保つ",
            "保存したファイルを読み直して確かめる", "タグから名前を付ける"])
        self.assertEqual(self.names(self.batch, Atspi.Role.TEXT), ["保存先フォルダー", "タグから名前を付ける"])
        self.assertEqual(self.names(self.batch, Atspi.Role.COMBO_BOX), ["形式", "音質", "音量をそろえる値"])
        self.assertEqual(self.names(self.batch, Atspi.Role.PUSH_BUTTON), [
            "ファイルを追加", "フォルダーを追加", "削除", "すべて削除", "参照", "変換", "キャンセル", "閉じる", "保存先を開く", "一覧を保存…"])
        # No control takes a note or a summary for its label.
        for node in descendants(self.batch):
            for label in relation_targets(node, Atspi.RelationType.LABELLED_BY):
                self.assertEqual(node.get_name(), label.get_name().split("(")[0], "labelled by another's text")
        bar = self.controls(self.batch, Atspi.Role.PROGRESS_BAR)
        self.assertEqual([b.get_name() for b in bar], ["進み具合"])
        self.assertIn("Value", bar[0].get_interfaces(), "the bar says how far it is")

    def test_batch_list_has_a_row_per_file_with_its_cells(self):
        table = self.table()
        self.assertEqual(table.get_name(), "変換するファイル")
        self.assertEqual([Atspi.Table.get_column_description(table, c) for c in range(Atspi.Table.get_n_columns(table))],
                         ["ファイル", "結果", "保存先"])
        # Each file by its place in the folder added; where it will go, before anything is written.
        eventually(lambda: self.rows() == [[name, "", name.replace(".oma", ".wav")]
                                           for name in ("atrac3-tagged.oma", "lpcm-tagged.oma", "not-oma.oma")],
                   "the rows as listed: %s" % self.rows())

    def test_z_a_batch_run_with_the_keyboard_alone(self):
        # The pointer rests on the window: with no window manager, X gives the keys to the window under it.
        box = Atspi.Component.get_extents(self.batch, Atspi.CoordType.SCREEN)
        Atspi.generate_mouse_event(box.x + box.width // 2, box.y + 5, "abs")
        # Tab goes round every control that takes the focus, in the order they are laid out,
        # and never to one that is disabled or hidden.
        focused = []
        for _ in range(20):
            self.press("Tab")
            focused.extend(node for node in descendants(self.batch) if has_state(node, Atspi.StateType.FOCUSED))
        for node in focused:
            self.assertTrue(has_state(node, Atspi.StateType.ENABLED) and has_state(node, Atspi.StateType.SHOWING),
                            node.get_name() + " took the focus hidden or disabled")
        order = []
        for node in focused:
            if not order or order[-1] != node.get_name():
                order.append(node.get_name())
        # (GTK's choices take the focus on a button inside them that AT-SPI does not show: 形式, 音質 and
        # 音量をそろえる値 are missing here; 形式 is tried below by its mnemonic.)
        once_round = ["見ておくべき行だけ表示", "ファイルを追加", "フォルダーを追加", "削除", "すべて削除", "保存先フォルダー", "参照",
                      "変換元と同じフォルダーに保存する", "保存先にある同じ名前のファイルを置き換える", "サブフォルダーの構成を保つ", "保存したファイルを読み直して確かめる",
                      "タグから名前を付ける", "一覧を保存…", "変換", "閉じる", "変換するファイル"]
        self.assertEqual(order[:len(once_round)], once_round)

        # Alt+T takes the focus to 形式, and the arrow keys choose there: FLAC, then back to WAV.
        format_choice = self.controls(self.batch, Atspi.Role.COMBO_BOX)[0]

        def chosen():
            item = Atspi.Selection.get_selected_child(format_choice, 0)
            return item.get_name() if item else None

        self.assertEqual(chosen(), "WAV")
        self.press("Alt_L+t")
        self.press("Down")
        eventually(lambda: chosen() == "FLAC（ロスレス圧縮）", "FLAC chosen")
        self.press("Up")
        eventually(lambda: chosen() == "WAV", "WAV chosen again")

        # Alt+C presses 変換: each row then says what became of its file, and each change of a
        # row's state reaches the screen reader as the new text of its cell (what it reads out
        # for the row it is on), 待機中, then 変換中, then the result.
        self.rows()  # the cells as a screen reader has met them
        said = []

        def heard(event):
            if event.source.get_role() == Atspi.Role.TABLE_CELL:
                said.append(event.any_data)

        listener = Atspi.EventListener.new(heard)
        listener.register("object:text-changed:insert")
        self.press("Alt_L+c")
        expected = [["処理が完了しました", "atrac3-tagged.wav"],
                    ["処理が完了しました", "lpcm-tagged.wav"],
                    ["変換できないファイルです（OMA ファイルではありません）", ""]]
        eventually(lambda: [row[1:] for row in self.rows()] == expected, "each row's result: %s" % self.rows())
        eventually(lambda: "処理が完了しました" in said, "the result said: %s" % said)
        listener.deregister("object:text-changed:insert")
        for state in ("待機中", "変換中", "変換できないファイルです（OMA ファイルではありません）"):
            self.assertIn(state, said)
        self.assertLess(said.index("変換中"), said.index("処理が完了しました"))
        status = self.controls(self.batch, Atspi.Role.STATUS_BAR)
        # The counts, then how long it took and its pace.
        self.assertEqual(len(status), 1)
        self.assertRegex(text_of(status[0]), r"^変換・確認 2 件、失敗 1 件、[0-9.]+ 秒、実時間の [0-9.]+ 倍$")
        self.assertTrue(os.path.getsize(os.path.join(self.destination, "lpcm-tagged.wav")) > 44)

        # Back to the list with Tab; an arrow key chooses a row, and Delete takes it off the list.
        table = self.table()
        in_list = lambda: has_state(table, Atspi.StateType.FOCUSED) or any(
            has_state(node, Atspi.StateType.FOCUSED) for node in descendants(table))
        for _ in range(20):
            if in_list():
                break
            self.press("Tab")
        self.assertTrue(in_list(), "Tab never reached the list")
        self.press("Down")
        self.press("Delete")
        eventually(lambda: len(self.rows()) == 2, "a row taken off with Delete: %s" % self.rows())
        # The menu key (Shift+F10) opens the list's menu, as a right click does.
        self.press("Shift_L+F10")
        menu_items = lambda: [item.get_name() for item in descendants(self.app) if item.get_role() == Atspi.Role.MENU_ITEM
                              and has_state(item, Atspi.StateType.SHOWING)]
        eventually(lambda: "すべて削除" in menu_items(), "the list's menu: %s" % menu_items())
        self.press("Escape")

    def press(self, keys):
        """Keys as xdotool names them, pressed together: "Alt_L+c"."""
        names = keys.split("+")
        codes = [self.keycode(name) for name in names]
        for code in codes:
            Atspi.generate_keyboard_event(code, None, Atspi.KeySynthType.PRESS)
        for code in reversed(codes):
            Atspi.generate_keyboard_event(code, None, Atspi.KeySynthType.RELEASE)
        time.sleep(0.15)  # let the program take each key before the next: X delivers them in order, GTK in its loop

    @staticmethod
    def keycode(name):
        out = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) > 3 and name in fields[3:]:
                return int(fields[1])
        raise AssertionError("no key for " + name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
