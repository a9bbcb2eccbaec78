/*
 * Reads the selected text of another program by way of the clipboard, on a scripted platform and a
 * fake clock. A reading saves the clipboard, sends Ctrl+C, polls for the copy, lets it settle,
 * reads it and puts the saved content back. What it returns also stands for a copy that may still
 * land after the polling gave up: undo_late_copy, or dropping the reading, gives the clipboard
 * back then. The checks on elapsed time are exact because the time that passes is the fake
 * clock's.
 */
#include <gtest/gtest.h>

#include "desk.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Actions = std::vector<std::string>;

// Widens ASCII by adding a zero high byte after each character, so "{" becomes 7B 00. Other text
// would come out wrong, since its UTF-8 bytes would be widened one by one.
std::string utf16le(std::string_view ascii) {
    std::string wide;
    for (char c : ascii) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return wide;
}

// Starts with an image and a text on the user's clipboard, so a restore that kept just the text
// would be noticed.
struct SelectionDesk : Desk {
    SelectionDesk() {
        platform.user_copies(Selection::clipboard, {{"image/png", "PNG"}, {kFakeTextFormat, "mine"}});
    }
    // Scripts what the target program does on Ctrl+C: the formats replace the clipboard once the
    // delay has passed. Without this call the Ctrl+C copies nothing.
    void copies(ClipboardFormats formats, std::chrono::milliseconds delay = 0ms) {
        platform.copy_on_ctrl_c = FakeInsertionPlatform::Copy{delay, std::move(formats)};
    }
    bool users_clipboard_is_back() {
        return platform.board(Selection::clipboard).formats ==
               ClipboardFormats{{"image/png", "PNG"}, {kFakeTextFormat, "mine"}};
    }
};

TEST(ReadSelection, NeverAsksATerminal) {
    // The rows cover a match by program name alone (an empty class), by window class alone (an
    // interpreter's name), and names in upper or mixed case.
    const std::pair<const char*, const char*> terminals[] = {
        {"konsole", "konsole"},
        {"XTERM", "XTerm"},
        {"gnome-terminal-server", "Gnome-terminal"},
        {"kgx", "org.gnome.Console"},
        {"windowsterminal.exe", ""},
        // Run by the Python interpreter: known by the window's class.
        {"python3.11", "Terminator"},
        {"python3", "guake"},
    };
    for (auto [exe, window_class] : terminals) {
        SCOPED_TRACE(exe + std::string(" ") + window_class);
        SelectionDesk desk;
        desk.platform.target.exe_name = exe;
        desk.platform.target.window_class = window_class;
        // A copy is ready, so a Ctrl+C sent by mistake would show up as text. In a terminal that
        // key normally interrupts the running program.
        desk.copies({{kFakeTextFormat, "ls -l"}});
        auto read = desk.selection_reader.read_selection(desk.cancel);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text, std::nullopt);
        // Not even a snapshot is taken: the terminal check comes before the clipboard is touched.
        EXPECT_TRUE(desk.platform.actions.empty());
    }
}

TEST(ReadSelection, ReturnsTheCopiedTextAndPutsTheClipboardBack) {
    SelectionDesk desk;
    desk.copies({{kFakeTextFormat, "  选中的文字\n"}}, 100ms);
    auto read = desk.selection_reader.read_selection(desk.cancel);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "  选中的文字\n");  // untrimmed
    EXPECT_EQ(desk.platform.actions, (Actions{"snapshot clipboard", "chord ctrl+c", "restore clipboard"}));
    EXPECT_TRUE(desk.users_clipboard_is_back());
    // Polled every 15 ms until the copy landed, then 40 ms for it to settle.
    EXPECT_EQ(desk.clock.sleeps.back(), 40ms);
    // The copy lands at 100 ms, between the sixth poll at 90 ms and the seventh at 105 ms, which
    // is the one that sees it.
    EXPECT_EQ(desk.clock.elapsed(), 105ms + 40ms);
    // The copy arrived in time and was already undone by the restore, so nothing is left to take
    // back.
    EXPECT_FALSE(read->undo_late_copy());
}

struct CopyCase {
    const char* name;
    ClipboardFormats copy;
    std::optional<std::string> text;
};

TEST(ReadSelection, AWholeLineCopiedForAnEmptySelectionOrABlankCopyReadsAsNone) {
    // One byte more than 1 MiB of spaces, which puts the marker after it wholly outside the part
    // that is searched.
    const std::string big(1024 * 1024 + 1, ' ');
    // The first two rows hold no usable text; U+3000 is the ideographic space and counts as blank.
    // The next four carry an editor's sign that nothing was selected and the whole line was
    // copied. The last three look similar but must still read as "word": the marker is false, sits
    // in a format that isn't an editor's, or lies too far in.
    const CopyCase cases[] = {
        {"blank", {{kFakeTextFormat, " \u3000\t"}}, std::nullopt},
        {"no text format", {{"image/png", "PNG"}}, std::nullopt},
        {"Visual Studio tag",
         {{kFakeTextFormat, "line\n"}, {"VisualStudioEditorOperationsLineCutCopyClipboardTag", ""}},
         std::nullopt},
        {"VS Code data, UTF-8",
         {{kFakeTextFormat, "line\n"}, {"vscode-editor-data", R"({"isFromEmptySelection":true})"}},
         std::nullopt},
        {"browser custom data on X11, UTF-16",
         {{kFakeTextFormat, "line\n"},
          {"chromium/x-web-custom-data", "\x02\0\0\0" + utf16le(R"({"isFromEmptySelection":true,"mode":null})")}},
         std::nullopt},
        {"Windows custom format, UTF-16",
         {{kFakeTextFormat, "line\n"}, {"Web Custom Format0", utf16le(R"("isFromEmptySelection":true)")}},
         std::nullopt},
        {"the marker set false", {{kFakeTextFormat, "word"}, {"vscode-editor-data", R"({"isFromEmptySelection":false})"}},
         "word"},
        {"the marker in an unrelated format",
         {{kFakeTextFormat, "word"}, {"text/html", R"("isFromEmptySelection":true)"}}, "word"},
        {"the marker beyond the 1 MiB read",
         {{kFakeTextFormat, "word"}, {"vscode-editor-data", big + R"("isFromEmptySelection":true)"}},
         "word"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionDesk desk;
        desk.copies(c.copy);
        auto read = desk.selection_reader.read_selection(desk.cancel);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text, c.text);
        // The clipboard comes back even when the copy is judged to be no selection.
        EXPECT_TRUE(desk.users_clipboard_is_back());
    }
}

TEST(ReadSelection, AClipboardThatCannotBeListedCountsAsARealSelection) {
    SelectionDesk desk;
    desk.platform.formats_unreadable = true;
    // The tag would make this copy read as none if the formats could be listed. When they can't,
    // the text is kept rather than a real selection being lost.
    desk.copies({{kFakeTextFormat, "word"}, {"VisualStudioEditorOperationsLineCutCopyClipboardTag", ""}});
    EXPECT_EQ(desk.selection_reader.read_selection(desk.cancel)->text, "word");
}

TEST(ReadSelection, WithoutASnapshotWarnsThatTheClipboardCannotComeBack) {
    SelectionDesk desk;
    desk.platform.snapshot_fails = SnapshotOutcome::Kind::unreadable;
    desk.copies({{kFakeTextFormat, "word"}});
    // The missing snapshot doesn't stop the reading; it costs the user the old clipboard, hence
    // the warning.
    EXPECT_EQ(desk.selection_reader.read_selection(desk.cancel)->text, "word");
    EXPECT_EQ(desk.log.messages(), (Actions{"[WARN] 没能读取原剪贴板，读取选中文字后无法恢复"}));
}

TEST(ReadSelection, ARefusedCtrlCIsTheError) {
    SelectionDesk desk;
    desk.platform.chord_error = kChordBlockedMessage;
    auto read = desk.selection_reader.read_selection(desk.cancel);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), kChordBlockedMessage);
    // The snapshot is taken before Ctrl+C is sent, so the error path has to release it as well.
    EXPECT_EQ(desk.platform.snapshots_alive, 0);
}

// Whoever owns the clipboard once the copy has landed may answer slowly, or
// drip a large answer a byte at a time; every later insertion waits for the
// reading to end. One that runs out, or whose answer never comes, is a failed
// read, not "nothing selected": the selection is still there, and the answer
// must not be pasted over it.
TEST(ReadSelection, ACopyThatCannotBeReadInTimeOrIsTooLargeIsAFailedRead) {
    const std::string largest(256 * 1024, 'x');
    const std::string timed_out = "剪贴板没有在 2 秒内交出选中的文字";
    struct Case {
        const char* name;
        FakeClock::ms answer_time;
        ClipboardFormats copy;
        // Either the text expected or, through fail(), the error message expected.
        Result<std::optional<std::string>> text;
        FakeClock::ms elapsed;
        bool reads_unanswered = false;
    };
    // Each elapsed time includes the 40 ms of settling. The 2 s limit covers all answers together:
    // three of 800 ms need 2400 ms and fail at 40 + 2000 = 2040 ms, while two of 900 ms need 1800
    // ms and finish at 1840 ms. A read that fails unanswered ends at once, at 40 ms, with the same
    // message. The size limit is inclusive: 256 KiB passes and one byte more fails.
    const Case cases[] = {
        {"an answer that never ends", 1h, {{kFakeTextFormat, "word"}}, fail(timed_out), 2040ms},
        {"no answer, and the stop still ahead", 0ms, {{kFakeTextFormat, "word"}}, fail(timed_out), 40ms, true},
        {"three answers of 800 ms share one time limit", 800ms,
         {{kFakeTextFormat, "line\n"}, {"vscode-editor-data", "{}"}}, fail(timed_out), 2040ms},
        {"two answers of 900 ms fit in it", 900ms, {{kFakeTextFormat, "word"}}, "word", 1840ms},
        {"256 KiB", 0ms, {{kFakeTextFormat, largest}}, largest, 40ms},
        {"a byte more", 0ms, {{kFakeTextFormat, largest + "x"}}, fail("选中的文字超过 256 KB"), 40ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionDesk desk;
        desk.platform.read_answer_time = c.answer_time;
        desk.platform.reads_unanswered = c.reads_unanswered;
        desk.copies(c.copy);
        auto read = desk.selection_reader.read_selection(desk.cancel);
        if (c.text) {
            ASSERT_TRUE(read);
            EXPECT_EQ(read->text, *c.text);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.text.error());
        }
        // The failure is handed to the caller as the error and isn't logged here too.
        EXPECT_TRUE(desk.log.messages().empty());
        EXPECT_EQ(desk.clock.elapsed(), c.elapsed);
        EXPECT_TRUE(desk.users_clipboard_is_back());
    }
}

// Esc during a command ends the reading where it is, without a word: no
// Ctrl+C once cancelled, nothing read once the copy has landed, no wait for
// the owner's answer. The user's clipboard comes back all the same, so the
// short wait for the copy itself goes on.
TEST(ReadSelection, ACancelEndsTheReadingAtOnce) {
    struct Case {
        const char* name;
        std::optional<FakeClock::ms> cancel_at;  // none: cancelled before it began
        FakeClock::ms copy_lands;
        FakeClock::ms answer_time;
        Actions actions;
        FakeClock::ms elapsed;
    };
    // In the second row the cancel comes at 10 ms and the copy at 50 ms; the poll at 60 ms sees it
    // and the clipboard is restored without the 40 ms of settling. In the third the owner would
    // take an hour to answer, and the reading ends at the cancel, at 300 ms.
    const Case cases[] = {
        {"before the copy", std::nullopt, 0ms, 0ms, {"snapshot clipboard"}, 0ms},
        {"while the copy is awaited", 10ms, 50ms, 0ms,
         {"snapshot clipboard", "chord ctrl+c", "restore clipboard"}, 60ms},
        {"while the copy is read", 300ms, 0ms, 1h,
         {"snapshot clipboard", "chord ctrl+c", "restore clipboard"}, 300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionDesk desk;
        desk.platform.read_answer_time = c.answer_time;
        desk.copies({{kFakeTextFormat, "word"}}, c.copy_lands);
        // The flag is set from the fake clock, so it changes in the middle of read_selection while
        // that waits.
        if (c.cancel_at)
            desk.clock.after(*c.cancel_at, [&] { desk.cancel = true; });
        else
            desk.cancel = true;
        auto read = desk.selection_reader.read_selection(desk.cancel);
        ASSERT_TRUE(read);
        // A cancel is a successful reading without text, not an error, so the caller has no
        // message to show.
        EXPECT_EQ(read->text, std::nullopt);
        EXPECT_EQ(desk.platform.actions, c.actions);
        EXPECT_EQ(desk.clock.elapsed(), c.elapsed);
        EXPECT_TRUE(desk.log.messages().empty());
        // Time for a straggling copy to land; there must be none left to undo, since the copy was
        // either never asked for or already reverted.
        desk.clock.advance(1s);
        EXPECT_FALSE(read->undo_late_copy());
        EXPECT_TRUE(desk.users_clipboard_is_back());
    }
}

TEST(LateCopy, ACopyThatNeverLandsLeavesTheClipboardAlone) {
    SelectionDesk desk;
    auto read = desk.selection_reader.read_selection(desk.cancel);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, std::nullopt);
    EXPECT_EQ(desk.clock.elapsed(), 510ms);  // 34 polls of 15 ms pass the 500 ms
    desk.clock.advance(5s);
    EXPECT_FALSE(read->undo_late_copy());
    // No restore: the clipboard never changed, and writing the old content back would be needless.
    EXPECT_EQ(desk.platform.actions, (Actions{"snapshot clipboard", "chord ctrl+c"}));
}

TEST(LateCopy, ACopyLanding700msLaterIsUndone) {
    SelectionDesk desk;
    // Lands after the polling has given up at 510 ms, so the reading returns without text.
    desk.copies({{kFakeTextFormat, "word"}}, 700ms);
    auto read = desk.selection_reader.read_selection(desk.cancel);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, std::nullopt);
    // Moves the clock from 510 to 810 ms, past the landing at 700 ms.
    desk.clock.advance(300ms);
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "word");
    EXPECT_TRUE(read->undo_late_copy());
    EXPECT_TRUE(desk.users_clipboard_is_back());
    // The undo works once; a second call must not write the old content over whatever is there by
    // then.
    EXPECT_FALSE(read->undo_late_copy());
}

TEST(LateCopy, WithoutASnapshotTheUndoOnlyWarns) {
    SelectionDesk desk;
    desk.platform.snapshot_fails = SnapshotOutcome::Kind::too_large;
    desk.copies({{kFakeTextFormat, "word"}}, 700ms);
    auto read = desk.selection_reader.read_selection(desk.cancel);
    desk.clock.advance(300ms);
    // True although nothing can be restored: the answer tells that a late copy landed, not that
    // the clipboard is back.
    EXPECT_TRUE(read->undo_late_copy());
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "word");
    EXPECT_EQ(desk.log.messages(), (Actions{"[WARN] 剪贴板里的内容太大，这次输入后不恢复原剪贴板",
                                            "[WARN] 没能读取原剪贴板，晚到的复制无法撤回"}));
}

TEST(LateCopy, AReadingDroppedUnaskedStillGivesTheClipboardBack) {
    // A command cancelled while it waited for the model never asks.
    SelectionDesk desk;
    desk.copies({{kFakeTextFormat, "word"}}, 700ms);
    {
        // The inner scope ends the reading's life without a call to undo_late_copy; the copy lands
        // at 700 ms, within the 2 s before that.
        auto read = desk.selection_reader.read_selection(desk.cancel);
        desk.clock.advance(2s);
    }
    EXPECT_TRUE(desk.users_clipboard_is_back());
}

TEST(LateCopy, ANewerReadingTakesOverThePendingOne) {
    SelectionDesk desk;
    // No copy is scripted yet, so this reading gives up and stays on the watch for a late one.
    auto first = desk.selection_reader.read_selection(desk.cancel);
    desk.copies({{kFakeTextFormat, "second"}});
    auto second = desk.selection_reader.read_selection(desk.cancel);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->text, "second");
    // The first one's copy never came; the clipboard it saved must not
    // overwrite what the second reading restored.
    desk.platform.user_copies_text(Selection::clipboard, "later");
    // The user's own copy changed the clipboard, which the first reading could take for its late
    // copy if it were still watching.
    EXPECT_FALSE(first->undo_late_copy());
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "later");
}

}  // namespace
}  // namespace vornask
