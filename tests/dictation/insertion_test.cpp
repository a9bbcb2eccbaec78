#include <gtest/gtest.h>

#include <limits>

#include "desk.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;
using Actions = std::vector<std::string>;

struct TypeCase {
    const char* name;
    std::string text;
    std::string arrives;
    std::vector<std::size_t> chunks;
};

TEST(Typing, SendsEachCharacterOnceInChunksOf32WithAPauseAfterEach) {
    const TypeCase cases[] = {
        {"CRLF is one Enter", "a\r\nb", "a\nb", {3}},
        {"lone LF is one Enter", "a\nb\n", "a\nb\n", {4}},
        {"CJK and an emoji arrive whole", "中文🎉", "中文🎉", {3}},
        {"100 characters", std::string(100, 'x'), std::string(100, 'x'), {32, 32, 32, 4}},
        {"NUL is left out", std::string("a\0b", 3), "ab", {2}},
        {"ill-formed bytes become U+FFFD", "a\xff" "b", "a\xEF\xBF\xBD" "b", {3}},
        {"an encoded lone surrogate becomes U+FFFD", "\xED\xA0\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", {3}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.platform.user_copies_text(Selection::clipboard, "mine");
        EXPECT_EQ(desk.insert(InsertMethod::type, c.text), inserted());
        EXPECT_EQ(desk.platform.received, c.arrives);
        EXPECT_EQ(desk.platform.typed_chunks, c.chunks);
        EXPECT_EQ(desk.clock.sleeps, std::vector<ms>(c.chunks.size(), 4ms));
        // Typing never touches the clipboard.
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "mine");
    }
}

TEST(Pasting, WritesTheTextWithLfLineEndsPastesAndPutsTheUsersClipboardBack) {
    Desk desk;
    desk.platform.user_copies(Selection::clipboard, {{"text/html", "<b>x</b>"}, {kFakeTextFormat, "mine"}});
    EXPECT_EQ(desk.insert(InsertMethod::paste, "a\r\nb"), inserted());

    EXPECT_EQ(desk.platform.received, "a\nb");
    EXPECT_EQ(desk.platform.actions,
              (Actions{"snapshot clipboard", "write clipboard excluded \"a\\nb\"", "chord ctrl+v",
                       "restore clipboard"}));
    EXPECT_EQ(desk.clock.sleeps, (std::vector<ms>{20ms, 400ms}));
    EXPECT_EQ(desk.platform.board(Selection::clipboard).formats,
              (ClipboardFormats{{"text/html", "<b>x</b>"}, {kFakeTextFormat, "mine"}}));
    EXPECT_TRUE(desk.log.messages().empty());
}

// The page offers up to 3 s; a file edited by hand may say a day, which
// would hold the clipboard, every later insertion and the quit that long.
TEST(Pasting, TheRestoreDelayIsWaitedForAtMostTenSeconds) {
    const std::pair<std::uint64_t, ms> cases[] = {
        {0, 0ms},           {400, 400ms},        {3000, 3000ms},
        {10'000, 10'000ms}, {10'001, 10'000ms},  {86'400'000, 10'000ms},
        {std::numeric_limits<std::uint64_t>::max(), 10'000ms},
    };
    for (const auto& [setting, waited] : cases) {
        SCOPED_TRACE(setting);
        Desk desk;
        desk.settings.insert.restore_delay_ms = setting;
        desk.platform.user_copies_text(Selection::clipboard, "mine");
        EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), inserted());
        EXPECT_EQ(desk.clock.sleeps, (std::vector<ms>{20ms, waited}));
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "mine");
    }
}

struct RouteCase {
    const char* exe;
    const char* window_class;
    const char* chord;
    Selection selection;
};

TEST(Pasting, EachTerminalGetsItsOwnChordAndSelection) {
    const RouteCase cases[] = {
        {"gedit", "Gedit", "chord ctrl+v", Selection::clipboard},
        {"firefox-esr", "firefox-esr", "chord ctrl+v", Selection::clipboard},
        {"WindowsTerminal.exe", "", "chord ctrl+v", Selection::clipboard},
        {"gnome-terminal-server", "Gnome-terminal", "chord ctrl+shift+v", Selection::clipboard},
        {"kgx", "org.gnome.Console", "chord ctrl+shift+v", Selection::clipboard},
        {"xfce4-terminal", "Xfce4-terminal", "chord ctrl+shift+v", Selection::clipboard},
        {"Konsole", "konsole", "chord ctrl+shift+v", Selection::clipboard},
        {"lxterminal", "Lxterminal", "chord ctrl+shift+v", Selection::clipboard},
        {"xterm", "XTerm", "chord shift+insert", Selection::primary},
        {"urxvt", "URxvt", "chord shift+insert", Selection::primary},
        // Terminals written in Python run as the interpreter; their windows
        // still say what they are.
        {"python3.11", "Terminator", "chord ctrl+shift+v", Selection::clipboard},
        {"python3.11", "Guake", "chord ctrl+shift+v", Selection::clipboard},
        {"python3.11", "Meld", "chord ctrl+v", Selection::clipboard},
        {"", "", "chord ctrl+v", Selection::clipboard},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.window_class);
        Desk desk;
        desk.platform.target.exe_name = c.exe;
        desk.platform.target.window_class = c.window_class;
        desk.platform.user_copies_text(Selection::clipboard, "clip");
        desk.platform.user_copies_text(Selection::primary, "prim");
        EXPECT_EQ(desk.insert(InsertMethod::paste, "你好"), inserted());
        EXPECT_EQ(desk.platform.received, "你好");
        const Actions& actions = desk.platform.actions;
        const auto chord = std::ranges::find_if(actions, [](const std::string& action) {
            return action.starts_with("chord ");
        });
        ASSERT_NE(chord, actions.end());
        EXPECT_EQ(*chord, c.chord);
        // Only the selection that was pasted was borrowed, and it is back.
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "clip");
        EXPECT_EQ(desk.platform.board_text(Selection::primary), "prim");
        const std::string used = c.selection == Selection::primary ? "primary" : "clipboard";
        EXPECT_EQ(desk.platform.actions.front(), "snapshot " + used);
        EXPECT_EQ(desk.platform.actions.back(), "restore " + used);
    }
}

TEST(Pasting, LeavesAClipboardAloneThatAnotherProgramWroteDuringTheRestoreDelay) {
    Desk desk;
    desk.platform.user_copies_text(Selection::clipboard, "mine");
    desk.clock.after(200ms, [&] { desk.platform.user_copies_text(Selection::clipboard, "theirs"); });
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), inserted());
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "theirs");
    EXPECT_EQ(desk.platform.actions.back(), "chord ctrl+v");
    EXPECT_EQ(desk.log.messages(), (Actions{"[INFO] 粘贴后剪贴板被其他程序改动，跳过恢复"}));
}

// Clipboard managers that keep their own copy of a new clipboard take it over
// and serve the text themselves, under their toolkit's text targets: GTK's
// (parcellite, clipit, diodon, xfce4-clipman) or Qt's with CopyQ's mark of
// its own. One that saved what we served keeps our history hint too.
const std::vector<std::string> kGtkTextTargets{
    "TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "UTF8_STRING", "COMPOUND_TEXT", "TEXT",
    "STRING", "text/plain;charset=utf-8", "text/plain"};
const std::vector<std::string> kCopyqTextTargets{
    "application/x-copyq-owner", "text/plain", "UTF8_STRING", "STRING", "TEXT",
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
const std::vector<std::string> kSavedOfOurs{"UTF8_STRING", "STRING", "TEXT",
                                           "x-kde-passwordManagerHint"};

ClipboardFormats serving(const std::vector<std::string>& targets, const std::string& text,
                         ClipboardFormats also = {}) {
    ClipboardFormats formats;
    for (const std::string& target : targets) formats.emplace_back(target, text);
    formats.insert(formats.end(), also.begin(), also.end());
    return formats;
}

// The formats' names, then the text: short enough to read in a failure.
std::string described(const ClipboardFormats& formats) {
    std::string names;
    std::string text;
    for (const auto& [name, bytes] : formats) {
        names += name + " ";
        if (name == kFakeTextFormat) text = bytes;
    }
    return names + "| " + text;
}

struct TakeOverCase {
    const char* name;
    ClipboardFormats served;  // by the program that takes the clipboard 1 ms after our write
    FakeClock::ms answer_time{0};
    // The user copies this while the new owner is looked at (it answers in
    // 10 ms, so 15 ms into the look falls between its two answers).
    std::optional<ClipboardFormats> copied_meanwhile = std::nullopt;
    bool restored = false;
};

// A change of owner after our write that only serves our own text again is
// a clipboard manager's copy of it, and the user's clipboard still comes back
// over it. Anything else is another program's new clipboard, left alone.
TEST(Pasting, AManagersCopyOfTheDictatedTextIsRestoredOverAndAnythingElseIsLeftAlone) {
    const std::string dictated = "听写的 text\nnext line";
    const ClipboardFormats users{{"text/html", "<i>mine</i>"}, {kFakeTextFormat, "mine"}};
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const TakeOverCase cases[] = {
        {"a GTK manager's copy", serving(kGtkTextTargets, dictated), 0ms, {}, true},
        {"CopyQ's copy with its mark", serving(kCopyqTextTargets, dictated), 0ms, {}, true},
        {"a copy of all we served", serving(kSavedOfOurs, dictated), 0ms, {}, true},
        {"a copy answered late within the look", serving(kGtkTextTargets, dictated), 100ms, {}, true},
        {"other text", serving(kGtkTextTargets, "theirs"), 0ms, {}, false},
        {"our text with a line end added", serving(kGtkTextTargets, dictated + "\n"), 0ms, {}, false},
        {"our text cut short", serving(kGtkTextTargets, "听写的"), 0ms, {}, false},
        {"our text beside a picture", serving(kGtkTextTargets, dictated, {{"image/png", png}}), 0ms, {},
         false},
        {"our text beside HTML", serving(kGtkTextTargets, dictated, {{"text/html", "<b>x</b>"}}), 0ms, {},
         false},
        {"nothing: the clipboard emptied", {}, 0ms, {}, false},
        {"an owner that never answers", serving(kGtkTextTargets, dictated), std::chrono::hours(1), {}, false},
        {"a copy the user replaces while it is looked at", serving(kGtkTextTargets, dictated), 10ms,
         ClipboardFormats{{"image/png", png}, {kFakeTextFormat, dictated}}, false},
    };
    for (const TakeOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.platform.user_copies(Selection::clipboard, users);
        desk.clock.after(1ms, [&] {
            desk.platform.user_copies(Selection::clipboard, c.served);
            desk.platform.read_answer_time = c.answer_time;
        });
        if (c.copied_meanwhile)
            desk.clock.after(20ms + 400ms + 15ms,
                             [&] { desk.platform.user_copies(Selection::clipboard, *c.copied_meanwhile); });
        EXPECT_EQ(desk.insert(InsertMethod::paste, dictated), inserted());
        // However long the new owner takes to answer, it is looked at for a
        // moment only.
        EXPECT_LE(desk.clock.elapsed(), 20ms + 400ms + 1s);
        EXPECT_EQ(desk.log.messages(),
                  c.restored ? Actions{} : Actions{"[INFO] 粘贴后剪贴板被其他程序改动，跳过恢复"});
        desk.clock.advance(1s);
        const ClipboardFormats now_held = c.copied_meanwhile ? *c.copied_meanwhile : c.served;
        EXPECT_EQ(described(desk.platform.board(Selection::clipboard).formats),
                  described(c.restored ? users : now_held));
    }
}

// Pasted through the primary selection (xterm), a manager that keeps the
// selections in step copies our text to the clipboard; that says nothing of
// the primary selection, which the user has selected something new into.
TEST(Pasting, APrimarySelectionTakenOverIsLeftAloneWhateverTheClipboardHolds) {
    Desk desk;
    desk.platform.target.exe_name = "xterm";
    desk.platform.target.window_class = "XTerm";
    desk.platform.user_copies_text(Selection::primary, "prim");
    desk.clock.after(1ms, [&] {
        desk.platform.user_copies(Selection::clipboard, serving(kGtkTextTargets, "text"));
    });
    desk.clock.after(100ms, [&] { desk.platform.user_copies_text(Selection::primary, "selected later"); });
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), inserted());
    EXPECT_EQ(desk.platform.board_text(Selection::primary), "selected later");
    EXPECT_EQ(desk.log.messages(), (Actions{"[INFO] 粘贴后剪贴板被其他程序改动，跳过恢复"}));
}

struct BesideCase {
    const char* name;
    std::optional<ClipboardFormats> served;  // on the clipboard 1 ms after our write, when set
    FakeClock::ms answer_time{0};
    std::optional<SnapshotOutcome::Kind> clipboard_not_saved = std::nullopt;
    bool restored = false;
    Actions log = {};
    std::optional<ClipboardFormats> users = std::nullopt;  // the user's clipboard, when not the picture
};

// Pasted through the primary selection (xterm), the clipboard is not ours to
// write; a manager that keeps the selections in step copies our text onto it
// all the same. The user's clipboard comes back over such a copy, and is left
// as it is otherwise. One that could not be saved whole does not stop the
// paste.
TEST(Pasting, ThroughThePrimarySelectionTheClipboardComesBackOverAManagersCopyOnly) {
    const std::string dictated = "听写的 text\nnext line";
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const ClipboardFormats picture{{"image/png", png}, {"text/html", "<i>mine</i>"}};
    const BesideCase cases[] = {
        {"a GTK manager's copy", serving(kGtkTextTargets, dictated), 0ms, {}, true},
        {"CopyQ's copy with its mark", serving(kCopyqTextTargets, dictated), 0ms, {}, true},
        {"a copy answered late within the look", serving(kGtkTextTargets, dictated), 100ms, {}, true},
        {"no manager: the clipboard unchanged", std::nullopt, 0ms, {}, false},
        {"other text copied", serving(kGtkTextTargets, "theirs"), 0ms, {}, false},
        {"our text beside a picture", serving(kGtkTextTargets, dictated, {{"image/png", png}}), 0ms, {},
         false},
        {"an owner that never answers", serving(kGtkTextTargets, dictated), std::chrono::hours(1), {}, false},
        {"not saved whole, unchanged", std::nullopt, 0ms, SnapshotOutcome::Kind::incomplete, false,
         {"[WARN] 剪贴板没能完整读出，这次输入后不恢复原剪贴板"}},
        {"not saved whole, a manager's copy", serving(kGtkTextTargets, dictated), 0ms,
         SnapshotOutcome::Kind::unreadable, false,
         {"[WARN] 剪贴板管理器把输入的文字同步到了剪贴板，原剪贴板没能完整保存，无法恢复"}},
        {"the user's own copy of the same text, unchanged", std::nullopt, 0ms, {}, false, {},
         serving(kGtkTextTargets, dictated)},
    };
    for (const BesideCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardFormats users = c.users.value_or(picture);
        Desk desk;
        desk.platform.target.exe_name = "xterm";
        desk.platform.target.window_class = "XTerm";
        desk.platform.user_copies_text(Selection::primary, "prim");
        desk.platform.user_copies(Selection::clipboard, users);
        desk.platform.snapshot_fails = c.clipboard_not_saved;
        desk.platform.snapshot_fails_on = Selection::clipboard;
        const auto before = desk.platform.board(Selection::clipboard).sequence;
        if (c.served)
            desk.clock.after(1ms, [&] {
                desk.platform.user_copies(Selection::clipboard, *c.served);
                desk.platform.read_answer_time = c.answer_time;
            });
        EXPECT_EQ(desk.insert(InsertMethod::paste, dictated), inserted());

        EXPECT_EQ(desk.platform.received, dictated);
        EXPECT_TRUE(desk.platform.typed_chunks.empty());
        const Actions& actions = desk.platform.actions;
        EXPECT_EQ(Actions(actions.begin(), actions.begin() + std::min<std::ptrdiff_t>(std::ssize(actions), 4)),
                  (Actions{"snapshot primary", "snapshot clipboard",
                           "write primary excluded \"听写的 text\\nnext line\"", "chord shift+insert"}));
        // The manager would copy a primary selection put back onto the
        // clipboard too: ours stays there.
        EXPECT_EQ(desk.platform.board_text(Selection::primary), c.restored ? dictated : "prim");
        EXPECT_EQ(desk.log.messages(), c.log);
        EXPECT_LE(desk.clock.elapsed(), 20ms + 400ms + 1s);
        desk.clock.advance(1s);
        EXPECT_EQ(described(desk.platform.board(Selection::clipboard).formats),
                  described(c.restored || !c.served ? users : *c.served));
        const bool restore_asked = std::ranges::find(actions, "restore clipboard") != actions.end();
        EXPECT_EQ(restore_asked, c.restored);
        if (!c.served) {
            EXPECT_EQ(desk.platform.board(Selection::clipboard).sequence, before);
        }
    }
}

TEST(Pasting, WithoutRestoringTheDictatedTextStaysAndMayEnterTheHistory) {
    Desk desk;
    desk.settings.insert.restore_clipboard = false;
    desk.platform.user_copies_text(Selection::clipboard, "mine");
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), inserted());
    EXPECT_EQ(desk.platform.actions, (Actions{"write clipboard \"text\"", "chord ctrl+v"}));
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "text");
    EXPECT_FALSE(desk.platform.board(Selection::clipboard).excluded);
    EXPECT_EQ(desk.clock.sleeps, (std::vector<ms>{20ms}));
}

TEST(Pasting, ARefusedRestoreIsLogged) {
    Desk desk;
    desk.platform.restore_error = "剪贴板被其他程序占用";
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), inserted());
    EXPECT_EQ(desk.log.messages(), (Actions{"[WARN] 恢复原剪贴板失败：剪贴板被其他程序占用"}));
    EXPECT_EQ(desk.hud_states().at(0).phase, "done");
}

struct NoWholeCopyCase {
    const char* name;
    std::optional<SnapshotOutcome::Kind> snapshot_fails;
    ClipboardFormats users;  // on the clipboard, or on the primary selection for xterm
    const char* exe;
    Actions log;
};

// A paste that is to give the user's clipboard back, but cannot save it
// whole, would leave the dictated text there for good: the text is typed
// instead, as the type method types it, and the user's clipboard is never
// touched. The log says why; the HUD shows the text went in.
TEST(Pasting, AClipboardThatCannotBeSavedWholeIsLeftAloneAndTheTextTyped) {
    const ClipboardFormats picture{{"image/png", "png"}, {"image/bmp", "bmp"}};
    const NoWholeCopyCase cases[] = {
        {"over the budget", std::nullopt, {{"image/png", std::string(70u << 20, 'x')}}, "gedit",
         {"[WARN] 剪贴板里的内容太大，这次输入后不恢复原剪贴板",
          "[INFO] 剪贴板里的内容太大，这次改为模拟键入，不动剪贴板"}},
        {"a format offered but not handed over", SnapshotOutcome::Kind::incomplete, picture, "gedit",
         {"[WARN] 剪贴板没能完整读出，这次输入后不恢复原剪贴板",
          "[INFO] 剪贴板没能完整读出，这次改为模拟键入，不动剪贴板"}},
        {"an owner that does not say what it offers", SnapshotOutcome::Kind::unreadable, picture, "gedit",
         {"[INFO] 没能读取原剪贴板，这次改为模拟键入，不动剪贴板"}},
        {"a terminal that pastes the primary selection", SnapshotOutcome::Kind::incomplete, picture, "xterm",
         {"[WARN] 剪贴板没能完整读出，这次输入后不恢复原剪贴板",
          "[INFO] 剪贴板没能完整读出，这次改为模拟键入，不动剪贴板"}},
    };
    for (const NoWholeCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.platform.target.exe_name = c.exe;
        const Selection pasted = std::string(c.exe) == "xterm" ? Selection::primary : Selection::clipboard;
        desk.platform.user_copies(Selection::clipboard, c.users);
        desk.platform.user_copies(Selection::primary, c.users);
        const auto before = desk.platform.board(pasted).sequence;
        desk.platform.snapshot_fails = c.snapshot_fails;
        EXPECT_EQ(desk.insert(InsertMethod::paste, std::string(40, 'a') + "\r\n中文", "raw"), inserted());

        EXPECT_EQ(desk.platform.received, std::string(40, 'a') + "\n中文");
        EXPECT_EQ(desk.platform.typed_chunks, (std::vector<std::size_t>{32, 11}));
        EXPECT_EQ(desk.clock.sleeps, (std::vector<ms>{4ms, 4ms}));
        EXPECT_EQ(desk.platform.actions, (Actions{std::string("snapshot ") + (pasted == Selection::primary ? "primary" : "clipboard")}));
        // (Compared whole, not printed: one holds 70 MiB.)
        for (Selection which : {Selection::clipboard, Selection::primary}) {
            EXPECT_TRUE(desk.platform.board(which).formats == c.users)
                << (which == Selection::primary ? "primary" : "clipboard") << " holds "
                << desk.platform.board(which).formats.size() << " formats, the first "
                << desk.platform.board(which).formats.at(0).first;
        }
        EXPECT_EQ(desk.platform.board(pasted).sequence, before);
        EXPECT_EQ(desk.log.messages(), c.log);
        EXPECT_EQ(desk.hud_states(),
                  (std::vector<HudShown>{{"done", "dictation", std::string(40, 'a') + "\r\n中文", "已输入", "raw", ""}}));
    }
}

// Typing in its place fails as the type method fails: the text is left on
// the clipboard for the user to paste by hand, and the HUD says so.
TEST(Pasting, TypingInPlaceOfAPasteFailsAsTypingDoes) {
    Desk desk;
    desk.platform.user_copies_text(Selection::clipboard, "mine");
    desk.platform.snapshot_fails = SnapshotOutcome::Kind::incomplete;
    desk.platform.type_error = kTypingBlockedMessage;
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), failed(kTypingBlockedMessage));
    EXPECT_EQ(desk.platform.actions, (Actions{"snapshot clipboard", "write clipboard \"text\""}));
    EXPECT_EQ(desk.log.messages(), (Actions{"[WARN] 剪贴板没能完整读出，这次输入后不恢复原剪贴板",
                                            "[INFO] 剪贴板没能完整读出，这次改为模拟键入，不动剪贴板",
                                            "[ERROR] 输入失败：模拟键入被系统拦截"}));
    EXPECT_EQ(desk.hud_states().at(0).detail, "输入失败，结果已复制到剪贴板");
}

// Only a paste that is to give the clipboard back needs a whole copy of it.
TEST(Pasting, WithoutRestoringNoCopyIsTakenAndTheTextIsPasted) {
    Desk desk;
    desk.settings.insert.restore_clipboard = false;
    desk.platform.user_copies_text(Selection::clipboard, "mine");
    desk.platform.snapshot_fails = SnapshotOutcome::Kind::incomplete;
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), inserted());
    EXPECT_EQ(desk.platform.actions, (Actions{"write clipboard \"text\"", "chord ctrl+v"}));
    EXPECT_TRUE(desk.platform.typed_chunks.empty());
    EXPECT_TRUE(desk.log.messages().empty());
}

struct ElevationCase {
    int own;
    int target;
    bool elevated;
};

TEST(ElevatedTarget, IsPastedWithoutSnapshotAndWarnedAboutForFourSeconds) {
    const ElevationCase cases[] = {
        {0, 0, false},
        {0, 1, true},
        {0, 2, true},  // cannot tell: counts as elevated
        {1, 1, false},
        {2, 1, true},
    };
    for (const ElevationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "own " << c.own << " target " << c.target);
        Desk desk;
        desk.platform.elevation = {{desk.platform.own, c.own}, {desk.platform.target.pid, c.target}};
        EXPECT_EQ(desk.insert(InsertMethod::type, "abc"), inserted());
        EXPECT_EQ(desk.platform.received, "abc");
        if (!c.elevated) {
            EXPECT_EQ(desk.platform.typed_chunks, std::vector<std::size_t>{3});
            continue;
        }
        EXPECT_EQ(desk.platform.actions, (Actions{"write clipboard \"abc\"", "chord ctrl+v"}));
        EXPECT_EQ(desk.hud_states(),
                  (std::vector<HudShown>{{"warn", "dictation", "abc",
                                          "目标程序以 root 身份运行，没输入成功的话按 Ctrl+V 粘贴", "", ""}}));
        EXPECT_TRUE(desk.hidden_after(4000ms));
    }
    // A window without a process is never elevated.
    Desk desk;
    desk.platform.target = {};
    desk.platform.elevation = {{0, 2}};
    EXPECT_EQ(desk.insert(InsertMethod::type, "abc"), inserted());
    EXPECT_EQ(desk.platform.typed_chunks, std::vector<std::size_t>{3});
}

struct SuccessCase {
    const char* name;
    std::string raw;
    std::optional<std::string> notice;
    RecordingMode mode;
    HudShown shown;
    ms shown_for;
};

TEST(SuccessHud, ShowsDoneOrTheNoticeForAsLongAsThereIsToRead) {
    const SuccessCase cases[] = {
        {"plain", "", std::nullopt, RecordingMode::dictation,
         {"done", "dictation", " 文字 ", "已输入", "", ""}, 1400ms},
        {"raw differs", "问字", std::nullopt, RecordingMode::dictation,
         {"done", "dictation", " 文字 ", "已输入", "问字", ""}, 3400ms},
        {"raw differs only in blanks", "文字\u3000", std::nullopt, RecordingMode::dictation,
         {"done", "dictation", " 文字 ", "已输入", "", ""}, 1400ms},
        {"notice", "", std::string("润色失败，已输入原文"), RecordingMode::command,
         {"warn", "command", " 文字 ", "润色失败，已输入原文", "", ""}, 1400ms},
    };
    for (const SuccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        // Its time runs from the text's going in: nothing is waited for after.
        desk.settings.insert.restore_clipboard = false;
        desk.hud.set_scene("写代码");
        HudShown expected = c.shown;
        expected.scene = "写代码";
        EXPECT_EQ(desk.insert(InsertMethod::paste, " 文字 ", c.raw, c.notice, c.mode), inserted());
        EXPECT_EQ(desk.hud_states(), std::vector<HudShown>{expected});
        EXPECT_TRUE(desk.hidden_after(c.shown_for));
        EXPECT_TRUE(desk.cues.played.empty());
    }
}

TEST(Cancelling, BeforeAnythingIsSentSendsNothingAndShowsNothing) {
    for (InsertMethod method : {InsertMethod::paste, InsertMethod::type}) {
        SCOPED_TRACE(enum_name(method));
        Desk desk;
        desk.platform.user_copies_text(Selection::clipboard, "mine");
        desk.cancel = true;
        EXPECT_EQ(desk.insert(method, "text"), cancelled());
        EXPECT_EQ(desk.platform.received, "");
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "mine");
        EXPECT_EQ(desk.platform.snapshots_alive, 0);
        EXPECT_TRUE(desk.events.events().empty());
    }
}

// Esc while the clipboard's owner is slow to hand its contents over ends the
// wait: nothing is typed or pasted, and nothing is said of the clipboard.
TEST(Cancelling, WhileTheClipboardIsBeingSavedSendsNothingAndSaysNothing) {
    Desk desk;
    desk.platform.user_copies_text(Selection::clipboard, "mine");
    desk.platform.while_snapshotting = [&] { desk.cancel = true; };
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), cancelled());
    EXPECT_EQ(desk.platform.actions, (Actions{"snapshot clipboard"}));
    EXPECT_EQ(desk.platform.received, "");
    EXPECT_TRUE(desk.log.messages().empty());
    EXPECT_TRUE(desk.events.events().empty());
}

// The success shows as the text goes in; a cancel after that finds it up
// (the controller's notice replaces it), one before it shows nothing.
TEST(Cancelling, WhileTheTextGoesInReportsItInButShowsNothingMoreAndStillRestores) {
    const std::pair<ms, std::size_t> cases[] = {{10ms, 0}, {100ms, 1}};
    for (const auto& [cancelled_at, states] : cases) {
        SCOPED_TRACE(cancelled_at.count());
        Desk desk;
        desk.platform.user_copies_text(Selection::clipboard, "mine");
        desk.clock.after(cancelled_at, [&] { desk.cancel = true; });
        EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), inserted());
        EXPECT_EQ(desk.platform.received, "text");
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "mine");
        EXPECT_EQ(desk.hud_states().size(), states);
    }
}

TEST(Cancelling, AfterAFailureKeepsTheErrorButShowsAndWritesNothingMore) {
    Desk desk;
    desk.platform.user_copies_text(Selection::clipboard, "mine");
    desk.platform.chord_error = kChordBlockedMessage;
    desk.clock.after(10ms, [&] { desk.cancel = true; });
    EXPECT_EQ(desk.insert(InsertMethod::paste, "text"), failed(kChordBlockedMessage));
    EXPECT_EQ(desk.platform.actions,
              (Actions{"snapshot clipboard", "write clipboard excluded \"text\"", "chord ctrl+v"}));
    EXPECT_TRUE(desk.events.events().empty());
    EXPECT_TRUE(desk.cues.played.empty());
    EXPECT_TRUE(desk.log.messages().empty());
}

struct FailureCase {
    const char* name;
    InsertMethod method;
    int writes_to_fail;
    std::optional<std::string> chord_error;
    std::optional<std::string> type_error;
    bool sounds;
    std::string error;
    std::string detail;
};

TEST(Failure, LogsPutsTheTextOnTheClipboardSoundsAndShowsWhereTheTextIs) {
    const FailureCase cases[] = {
        {"typing blocked", InsertMethod::type, 0, {}, kTypingBlockedMessage, true, kTypingBlockedMessage,
         "输入失败，结果已复制到剪贴板"},
        {"chord blocked", InsertMethod::paste, 0, kChordBlockedMessage, {}, true, kChordBlockedMessage,
         "输入失败，结果已复制到剪贴板"},
        {"write refused, then the fallback too", InsertMethod::paste, 2, {}, {}, true,
         kClipboardWriteFailedMessage, "输入失败，结果在历史记录里"},
        {"sounds off", InsertMethod::type, 0, {}, kTypingBlockedMessage, false, kTypingBlockedMessage,
         "输入失败，结果已复制到剪贴板"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.settings.general.sounds = c.sounds;
        desk.platform.writes_to_fail = c.writes_to_fail;
        desk.platform.chord_error = c.chord_error;
        desk.platform.type_error = c.type_error;
        EXPECT_EQ(desk.insert(c.method, "a\r\nb", "raw", std::nullopt, RecordingMode::command), failed(c.error));
        EXPECT_EQ(desk.log.messages(), (Actions{"[ERROR] 输入失败：" + c.error}));
        EXPECT_EQ(desk.platform.actions.back(), "write clipboard \"a\\nb\"");
        EXPECT_EQ(desk.cues.played, c.sounds ? std::vector<std::size_t>{5071} : std::vector<std::size_t>{});
        EXPECT_EQ(desk.hud_states(), (std::vector<HudShown>{{"error", "command", "", c.detail, "", ""}}));
        EXPECT_EQ(desk.platform.snapshots_alive, 0);
        EXPECT_TRUE(desk.hidden_after(3000ms));
    }
}

TEST(Modifiers, HeldKeysAreWaitedForAtMostASecond) {
    {
        Desk desk;
        desk.platform.modifier_polls_held = 3;
        EXPECT_EQ(desk.insert(InsertMethod::type, "x"), inserted());
        EXPECT_EQ(desk.clock.sleeps, (std::vector<ms>{15ms, 15ms, 15ms, 4ms}));
    }
    {
        Desk desk;
        desk.platform.modifier_polls_held = 1'000'000;
        EXPECT_EQ(desk.insert(InsertMethod::type, "x"), inserted());
        EXPECT_EQ(desk.platform.received, "x");
        // 67 polls of 15 ms reach the one-second deadline.
        EXPECT_EQ(desk.clock.sleeps.size(), 68u);
        EXPECT_EQ(desk.clock.elapsed(), 67 * 15ms + 4ms);
    }
}

}  // namespace
}  // namespace vornask
