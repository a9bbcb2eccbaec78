// Text insertion on a real X desktop (Xvfb and openbox): the program's own
// insertion logic on the X11 platform, putting text into programs nobody
// here wrote, and giving the user's clipboard back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "chord_paced_clock.h"
#include "desktop_clients.h"
#include "dictation/clipboard_work.h"
#include "dictation/foreground.h"
#include "dictation/inserter.h"
#include "dictation/review.h"
#include "dictation/selected_text_reader.h"
#include "core/timer_thread.h"
#include "platform/x11/clipboard/selection_owner.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "platform/x11/insertion/x11_insertion_platform.h"
#include "core/text.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"
#include "support/scoped_env.h"
#include "support/tool_run.h"
#include "echoing_manager.h"
#include "rogue_owner.h"
// After GoogleTest, like the owner above: Xlib's macros spoil its names.
#include <X11/XKBlib.h>

namespace vornask {
namespace {

using Kind = DesktopClient::Kind;
using std::chrono::milliseconds;

// How long an answer from another program (a selection's owner, the window
// manager) may take: a stop for a run that hangs, never the verdict. The
// longest wait of these tests in the sanitizer build at a load of 33-40 on 8
// cores was 15.0 s (a 1 MB paste landing).
constexpr milliseconds kPatience{60'000};

const std::string kDictated = "Hi, 世界 😀\nnext 中文";
const std::string kUserText = "用户自己复制的文字";
const std::string kUserImage = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDRimage-bytes", 27);
const std::string kUserPrimary = "user's primary selection";

class QuietHud final : public HudPlatform {
public:
    std::optional<MonitorWorkArea> focused_monitor() override {
        return MonitorWorkArea{{0, 0, 1024, 768}, 96};
    }
    void show_window_at(PopupWindow, const PixelRect&) override {}
    void hide_window(PopupWindow) override {}
};

class SilentCues final : public CuePlayer {
public:
    void play(std::span<const std::int16_t>, std::uint32_t) override { ++played; }
    std::atomic<int> played{0};
};

// The inserter, the selection reader and the review slot over one platform
// and clock, sharing their turn at the clipboard as in the program.
struct InsertionParts {
    InsertionParts(InsertionPlatform& platform, Clock& clock, Hud& hud, CuePlayer& cues)
        : clipboard(platform, clock),
          foreground(platform),
          inserter(clipboard, foreground, hud, cues),
          selection(clipboard, foreground),
          review(inserter, foreground, hud, clock) {}
    ClipboardWork clipboard;
    Foreground foreground;
    Inserter inserter;
    SelectedTextReader selection;
    ReviewSlot review;
};

class DesktopInsertion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/vornask-insertion-XXXXXX";
        folder_ = mkdtemp(pattern);
    }

    void SetUp() override { open_platform(); }

    // `patient`: every wait for another program's answer lasts up to
    // kPatience; else the program's own waits hold, for a test of them.
    void open_platform(bool patient = true) {
        insertion_.reset();
        // A timed hide still pending must not run on the HUD it outlived.
        timers_.reset();
        hud_.reset();
        clock_.reset();
        chords_.reset();
        auto platform = X11InsertionPlatform::open();
        ASSERT_TRUE(platform.has_value()) << platform.error();
        platform_ = std::move(*platform);
        if (patient) platform_->set_patience(kPatience);
        chords_ = std::make_unique<ChordNotingPlatform>(*platform_);
        clock_ = std::make_unique<ChordPacedClock>(*chords_);
        timers_ = std::make_unique<TimerThread>();
        hud_ = std::make_unique<Hud>(events_, hud_platform_, *timers_);
        insertion_ = std::make_unique<InsertionParts>(*chords_, *clock_, *hud_, cues_);
        if (!user_) {
            auto user = SelectionOwner::open();
            ASSERT_TRUE(user.has_value());
            user_ = std::move(*user);
            user_->set_patience(kPatience);
            auto reader = SelectionReader::open();
            ASSERT_TRUE(reader.has_value());
            reader_ = std::move(*reader);
            reader_->set_answer_wait(kPatience);
        }
    }

    Settings settings() const {
        Settings s;
        s.insert.restore_clipboard = true;
        s.insert.restore_delay_ms = 400;
        s.general.sounds = true;
        return s;
    }

    // The clipboard as another program left it: a text and an image; and a
    // primary selection.
    void give_user_clipboard() {
        ASSERT_TRUE(user_->own(SelectionName::clipboard,
                               {{"UTF8_STRING", "UTF8_STRING", 8, kUserText},
                                {"image/png", "image/png", 8, kUserImage}}));
        ASSERT_TRUE(user_->own(SelectionName::primary, text_selection_contents(kUserPrimary, false)));
    }

    // Exactly as the user had it: in particular without the hint that keeps
    // clipboard managers from saving it.
    void expect_user_clipboard_back() {
        EXPECT_EQ(reader_->read_text(SelectionName::clipboard, 1 << 20, {}), kUserText);
        auto image = reader_->read(SelectionName::clipboard, "image/png", 1 << 20, {});
        EXPECT_TRUE(image && image->bytes == kUserImage);
        EXPECT_EQ(reader_->read_text(SelectionName::primary, 1 << 20, {}), kUserPrimary);
        for (auto which : {SelectionName::clipboard, SelectionName::primary}) {
            auto targets = reader_->targets(which, {});
            ASSERT_TRUE(targets.has_value());
            EXPECT_EQ(std::count(targets->begin(), targets->end(), std::string(kSecretHintTarget)), 0);
        }
    }

    std::optional<std::string> clipboard_text() {
        auto text = reader_->read_text(SelectionName::clipboard, 64 << 20, {});
        return text ? std::optional(std::move(*text)) : std::nullopt;
    }

    // Makes the client's own window, once the window manager manages it,
    // the active one, and waits until the program sees it so and the client
    // has taken the focus (a terminal's shell has set its mode up once the
    // output file exists).
    ::testing::AssertionResult focused(const DesktopClient& client) {
        if (!client.up())
            return ::testing::AssertionFailure() << client.name() << " never showed its window:" << client.trouble();
        request_activation(client.window());
        if (wait_until([&] { return client.started() && platform_->foreground_target().window == client.window(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << client.name() << "'s window " << client.window() << " never became the active one (the program sees "
               << platform_->foreground_target().window << ", the window manager " << active_window() << ")"
               << (client.started() ? "" : "; the client never made its output file");
    }

    // The path from a key to what the client writes down, tried with a probe
    // key. Returns what arrived.
    std::string take_keys(const DesktopClient& client) {
        (void)platform_->type_text(U".");
        wait_until([&] { return !client.contents().empty(); });
        return client.contents();
    }

    // Inserts the text by the method of that name; the insertion's waits
    // after its chord last until `settled` holds (see ChordPacedClock).
    InsertOutcome insert(const std::string& method, const std::string& text,
                         std::function<bool()> settled = {}) {
        chords_->forget_chords();
        clock_->settle_on(std::move(settled));
        std::atomic<bool> cancel{false};
        InsertOutcome outcome = insertion_->inserter.insert_text(settings(), RecordingMode::dictation,
                                                                 enum_from_name<InsertMethod>(method).value(),
                                                                 text, text, std::nullopt, cancel);
        clock_->settle_on({});
        return outcome;
    }

    // Whether the client holds exactly `text`, for waits.
    static std::function<bool()> holding(const DesktopClient& client, std::string text) {
        return [&client, text = std::move(text)] { return client.contents() == text; };
    }

    Result<SelectionRead> read_selection() {
        std::atomic<bool> cancel{false};
        return insertion_->selection.read_selection(cancel);
    }

    static inline std::string folder_;
    RecordingEventSink events_;
    QuietHud hud_platform_;
    SilentCues cues_;
    std::unique_ptr<X11InsertionPlatform> platform_;
    std::unique_ptr<ChordNotingPlatform> chords_;
    std::unique_ptr<ChordPacedClock> clock_;
    std::unique_ptr<Hud> hud_;
    // After the HUD, so it goes first with the work it still holds for it.
    std::unique_ptr<TimerThread> timers_;
    std::unique_ptr<InsertionParts> insertion_;
    std::unique_ptr<SelectionOwner> user_;
    std::unique_ptr<SelectionReader> reader_;
};

struct Landing {
    Kind kind;
    const char* method;
};

class TextLands : public DesktopInsertion, public ::testing::WithParamInterface<Landing> {};

TEST_P(TextLands, ExactlyAndTheUserClipboardComesBack) {
    const Landing c = GetParam();
    DesktopClient client(c.kind, folder_);
    ASSERT_TRUE(focused(client));
    give_user_clipboard();
    const std::string before = take_keys(client);
    auto outcome = insert(c.method, kDictated, holding(client, before + kDictated));
    EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
    EXPECT_TRUE(wait_until(holding(client, before + kDictated)))
        << client.name() << " " << c.method << " holds \"" << client.contents() << "\"";
    expect_user_clipboard_back();
}

INSTANTIATE_TEST_SUITE_P(Programs, TextLands,
                         ::testing::Values(Landing{Kind::gtk_view, "paste"}, Landing{Kind::gtk_view, "type"},
                                           Landing{Kind::tk_text, "paste"}, Landing{Kind::tk_text, "type"},
                                           Landing{Kind::xterm, "paste"}, Landing{Kind::xterm, "type"},
                                           Landing{Kind::lxterminal, "paste"},
                                           Landing{Kind::lxterminal, "type"},
                                           Landing{Kind::terminator, "paste"},
                                           Landing{Kind::terminator, "type"}),
                         [](const auto& info) {
                             return std::string(kind_name(info.param.kind)) + "_" + info.param.method;
                         });

// In a session with an input method every character is typed by its Unicode
// keysym, which the method passes on; each toolkit must take those keys as
// the characters they name, letters, digits and punctuation included.
TEST_F(DesktopInsertion, TypedPastAnInputMethodTheTextLandsExactly) {
    {
        ScopedEnv method("XMODIFIERS", "@im=vornask-test");
        open_platform();
    }
    const std::string text = kDictated + " ok: 42 (a+b)!~";
    for (Kind kind : {Kind::gtk_view, Kind::tk_text, Kind::xterm}) {
        DesktopClient client(kind, folder_);
        ASSERT_TRUE(focused(client));
        const std::string before = take_keys(client);
        auto outcome = insert("type", text);
        EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
        EXPECT_TRUE(wait_until(holding(client, before + text)))
            << client.name() << " holds \"" << client.contents() << "\"";
    }
}

TEST_F(DesktopInsertion, AClipboardChangedDuringTheRestoreDelayIsLeftAlone) {
    LogCapture log;
    DesktopClient client(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(client));
    give_user_clipboard();
    // The restore delay lasts until the user has copied.
    std::atomic<bool> copied{false};
    std::jthread paste([&] { insert("paste", "粘贴", [&] { return copied.load(); }); });
    EXPECT_TRUE(wait_until(holding(client, "粘贴"))) << "\"" << client.contents() << "\"";
    EXPECT_TRUE(user_->own(SelectionName::clipboard, text_selection_contents("后来复制的", false)));
    copied = true;
    paste.join();
    EXPECT_EQ(clipboard_text(), "后来复制的");
    auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] 粘贴后剪贴板被其他程序改动，跳过恢复"), lines.end());
}

const std::string kRestoreSkipped = "[INFO] 粘贴后剪贴板被其他程序改动，跳过恢复";

struct TakeOver {
    const char* name;
    std::optional<std::string> served_instead;  // what the manager serves in place of the text it read
    bool restored;
};

// A clipboard manager that takes every new clipboard over a millisecond
// after its owner took it, serving the text itself: after our write that is
// our own text, and the user's clipboard comes back over it. One that serves
// another text holds the user's next clipboard, which is left alone.
TEST_F(DesktopInsertion, AManagersEchoOfThePastedTextIsRestoredOverButOtherTextIsNot) {
    const TakeOver cases[] = {
        {"the manager echoes our text", std::nullopt, true},
        {"the manager serves other text", "别的程序刚复制的文字", false},
    };
    for (const TakeOver& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DesktopClient client(Kind::gtk_view, folder_);
        ASSERT_TRUE(focused(client));
        give_user_clipboard();
        const std::string before = take_keys(client);
        EchoingManager manager(c.served_instead);
        // The restore delay lasts until the manager has taken our text over
        // and the view has pasted (either text, as the manager took it over
        // before the chord or after).
        auto outcome = insert("paste", kDictated, [&] {
            return manager.takeovers() >= 1 && (client.contents() == before + kDictated ||
                                                client.contents() == before + c.served_instead.value_or(""));
        });
        EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
        const bool skipped = std::ranges::count(log.messages(), kRestoreSkipped) == 1;
        EXPECT_EQ(skipped, !c.restored);
        // Put back, the user's text is there, whether served by us or by the
        // manager, which takes that over too.
        EXPECT_EQ(clipboard_text(), c.restored ? kUserText : *c.served_instead);
    }
}

// Pasted into xterm through the primary selection, a manager that keeps the
// selections in step copies our text onto the clipboard a millisecond later:
// the user's clipboard, a picture beside its text, comes back over that copy.
// The primary selection is not put back: the manager would copy that onto the
// clipboard in turn.
TEST_F(DesktopInsertion, ThroughThePrimarySelectionASyncingManagersCopyIsRestoredOver) {
    const std::pair<const char*, std::string> cases[] = {
        {"nothing selected before", ""},
        {"a text selected before", kUserPrimary},
    };
    for (const auto& [name, selected] : cases) {
        SCOPED_TRACE(name);
        LogCapture log;
        DesktopClient client(Kind::xterm, folder_);
        ASSERT_TRUE(focused(client));
        give_user_clipboard();
        ASSERT_TRUE(user_->own(SelectionName::primary,
                               selected.empty() ? SelectionContents{} : text_selection_contents(selected, false)));
        const std::string before = take_keys(client);
        EchoingManager manager(std::nullopt, EchoingManager::Copies::primary);
        const auto changes_before = platform_->clipboard_sequence(Selection::primary);
        // The restore delay lasts until the manager has copied our text and
        // the terminal has pasted it.
        auto outcome = insert("paste", kDictated, [&] {
            return manager.takeovers() >= 1 && client.contents() == before + kDictated;
        });
        EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
        // Whatever the manager does about the primary selection as we leave
        // it, it has done.
        const auto changes = platform_->clipboard_sequence(Selection::primary) - changes_before;
        EXPECT_TRUE(wait_until([&] { return manager.changes_handled() == static_cast<int>(changes); }));
        EXPECT_EQ(clipboard_text(), kUserText);
        auto image = reader_->read(SelectionName::clipboard, "image/png", 1 << 20, {});
        EXPECT_TRUE(image && image->bytes == kUserImage);
        EXPECT_EQ(manager.takeovers(), 1);
        EXPECT_TRUE(log.messages().empty());
    }
}

// A new owner that never says what it holds may hold anything: it is left
// alone, and the paste does not wait on it.
TEST_F(DesktopInsertion, AClipboardTakenByAnOwnerThatNeverAnswersIsLeftAlone) {
    open_platform(false);
    LogCapture log;
    DesktopClient client(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(client));
    give_user_clipboard();
    std::unique_ptr<RogueOwner> silent;
    std::atomic<bool> taken{false};
    std::jthread paste([&] { insert("paste", "无人应答", [&] { return taken.load(); }); });
    EXPECT_TRUE(wait_until(holding(client, "无人应答"))) << "\"" << client.contents() << "\"";
    silent = std::make_unique<RogueOwner>(RogueOwner::Behaviour::silent);
    taken = true;
    paste.join();
    EXPECT_EQ(std::ranges::count(log.messages(), kRestoreSkipped), 1);
}

TEST_F(DesktopInsertion, TheClipboardComesBackWhenTheTargetAndTheCopyingProgramAreGoneBeforeTheRestore) {
    auto target = std::make_unique<DesktopClient>(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(*target));
    give_user_clipboard();
    // The restore delay lasts until both have gone.
    std::atomic<bool> gone{false};
    std::jthread paste([&] { insert("paste", "走了", [&] { return gone.load(); }); });
    EXPECT_TRUE(wait_until(holding(*target, "走了"))) << "\"" << target->contents() << "\"";
    target.reset();
    user_.reset();  // the program that copied has quit too
    gone = true;
    paste.join();
    EXPECT_EQ(reader_->read_text(SelectionName::clipboard, 1 << 20, {}), kUserText);
    auto image = reader_->read(SelectionName::clipboard, "image/png", 1 << 20, {});
    EXPECT_TRUE(image && image->bytes == kUserImage);
}

TEST_F(DesktopInsertion, SelectionIsReadFromATextViewAndNeverFromATerminal) {
    {
        DesktopClient view(Kind::gtk_view, folder_, "选中的文字");
        ASSERT_TRUE(focused(view));
        give_user_clipboard();
        // The copy wait lasts until the view has copied.
        const std::uint64_t before = platform_->clipboard_sequence(Selection::clipboard);
        chords_->forget_chords();
        clock_->settle_on([&] { return platform_->clipboard_sequence(Selection::clipboard) != before; });
        auto read = read_selection();
        clock_->settle_on({});
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->text, "选中的文字");
        expect_user_clipboard_back();
        EXPECT_EQ(view.contents(), "选中的文字");
    }
    for (Kind kind : {Kind::xterm, Kind::terminator}) {
        DesktopClient terminal(kind, folder_);
        SCOPED_TRACE(terminal.name());
        ASSERT_TRUE(focused(terminal));
        // Keys reach the running command from here on.
        const std::string before = take_keys(terminal);
        give_user_clipboard();
        std::uint64_t sequence = platform_->clipboard_sequence(Selection::clipboard);
        auto read = read_selection();
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(read->text.has_value());
        EXPECT_EQ(platform_->clipboard_sequence(Selection::clipboard), sequence);
        // No Ctrl+C reached the command (it would read one as a byte): the
        // next key is the next thing it reads.
        ASSERT_TRUE(platform_->type_text(U"!").has_value());
        EXPECT_TRUE(wait_until([&] { return terminal.contents() == before + "!"; }))
            << "\"" << terminal.contents() << "\"";
    }
}

TEST_F(DesktopInsertion, AReviewGoesBackToItsWindowEvenWhenMinimised) {
    DesktopClient target(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(target));
    ForegroundTarget where = platform_->foreground_target();
    ASSERT_EQ(where.window, target.window());
    DesktopClient other(Kind::tk_text, folder_);
    ASSERT_TRUE(focused(other));
    auto minimise = run_tool({"xdotool", "windowminimize", std::to_string(target.window())});
    ASSERT_TRUE(minimise.ok()) << minimise.failure();
    // The window manager iconifies in its own time; the review must start
    // from a window that really is minimised.
    ASSERT_TRUE(wait_until([&] { return minimised(target.window()); }));
    insertion_->review.offer({where, InsertMethod::type, RecordingMode::dictation});
    auto applied = insertion_->review.apply([this] { return settings(); }, "确认后的文字");
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_TRUE(wait_until([&] { return target.contents() == "确认后的文字"; })) << target.contents();
    EXPECT_EQ(other.contents(), "");
}

TEST_F(DesktopInsertion, AReviewWhoseWindowClosedGoesToTheClipboardWithAWarning) {
    LogCapture log;
    auto target = std::make_unique<DesktopClient>(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(*target));
    ForegroundTarget where = platform_->foreground_target();
    ASSERT_EQ(where.window, target->window());
    insertion_->review.offer({where, InsertMethod::paste, RecordingMode::dictation});
    target.reset();
    auto applied = insertion_->review.apply([this] { return settings(); }, "没处去的文字");
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_EQ(clipboard_text(), "没处去的文字");
    auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[WARN] 切回原程序失败，结果放到了剪贴板"), lines.end());
}

// X11 puts no barrier between programs: keys reach a window of root's like
// any other. So no target takes the elevated way (pasted whatever the
// method, the clipboard not saved, a warning): not a program of root's, not
// one whose process cannot be found, not a Flatpak program whose window
// publishes its pid inside the sandbox (2, a kernel thread of root out here).
TEST_F(DesktopInsertion, EveryTargetIsOrdinaryWhateverItsWindowPublishesOrWhoRunsIt) {
    const auto own = static_cast<std::uint32_t>(getpid());
    EXPECT_EQ(platform_->process_elevation(own), geteuid() == 0 ? 1 : 0);
    for (std::uint32_t other : {1u, 2u, 0u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(platform_->process_elevation(other), 0);
    }

    DesktopClient client(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(client));
    const std::string id = std::to_string(client.window());
    auto published = run_tool({"xprop", "-id", id, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", "2"});
    ASSERT_TRUE(published.ok()) << published.failure();
    auto reread = run_tool({"xprop", "-id", id, "_NET_WM_PID"});
    ASSERT_TRUE(reread.ok()) << reread.failure();
    ASSERT_NE(reread.out.find("= 2"), std::string::npos) << reread.out;
    EXPECT_EQ(platform_->foreground_target().pid, static_cast<std::uint32_t>(client.pid()));

    give_user_clipboard();
    const std::string before = take_keys(client);
    auto outcome = insert("type", "照常输入");
    EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
    EXPECT_TRUE(wait_until(holding(client, before + "照常输入"))) << "\"" << client.contents() << "\"";
    expect_user_clipboard_back();
    auto shows = [&](const char* phase) {
        const std::string start = std::string("{\"phase\":\"") + phase + "\"";
        auto events = events_.events();
        return std::any_of(events.begin(), events.end(),
                           [&](const auto& event) { return event.payload.starts_with(start); });
    };
    EXPECT_TRUE(shows("done"));
    EXPECT_FALSE(shows("warn"));
}

// Caps Lock changes what a key types, but not what was dictated; the user
// finds it locked as before.
TEST_F(DesktopInsertion, TextIsExactWithCapsLockOnAndLeavesItOn) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    auto caps_locked = [dpy] {
        XkbStateRec state{};
        XkbGetState(dpy, XkbUseCoreKbd, &state);
        return (state.locked_mods & LockMask) != 0;
    };
    DesktopClient client(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(client));
    const std::string before = take_keys(client);
    XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, LockMask);
    XSync(dpy, False);
    ASSERT_TRUE(caps_locked());
    auto outcome = insert("type", "Mixed Case: aBc " + kDictated);
    EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
    const std::string typed = before + "Mixed Case: aBc " + kDictated;
    EXPECT_TRUE(wait_until(holding(client, typed))) << "\"" << client.contents() << "\"";
    // The paste chord's V works with the lock on too.
    outcome = insert("paste", " Pasted", holding(client, typed + " Pasted"));
    EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
    EXPECT_TRUE(wait_until(holding(client, typed + " Pasted"))) << "\"" << client.contents() << "\"";
    EXPECT_TRUE(caps_locked());
    XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, 0);
    XCloseDisplay(dpy);
}

// The keycodes the server's layout leaves without any symbol: the keys
// typing can lend to characters the layout lacks.
int empty_keycodes() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 0;
    int min_code = 0, max_code = 0, width = 0;
    XDisplayKeycodes(dpy, &min_code, &max_code);
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_code), max_code - min_code + 1, &width);
    int empty = 0;
    for (int code = 0; syms && code <= max_code - min_code; ++code)
        empty += std::all_of(syms + code * width, syms + (code + 1) * width, [](KeySym s) { return s == NoSymbol; });
    if (syms) XFree(syms);
    XCloseDisplay(dpy);
    return empty;
}

// `distinct` characters the layout lacks, ten to a group with the layout's
// own keys between the groups; then characters typed again, some while
// their key still carries them, some (when there are more than the spare
// keys hold) after it took another.
std::string characters_the_layout_lacks(int distinct) {
    std::string text;
    for (int i = 0; i < distinct; ++i) {
        append_utf8(text, static_cast<char32_t>(0x4E00 + i * 7));
        if (i % 10 == 9) text += i % 20 == 19 ? "\n" : ", ";
    }
    for (int i : {distinct - 1, distinct - 2, 0, 1, distinct - 1, 2, 0})
        append_utf8(text, static_cast<char32_t>(0x4E00 + i * 7));
    return text;
}

// The GTK view gets more different characters than there are spare keys, so
// keys take new characters while it still reads the earlier ones. GTK reads
// the whole layout again at every change notice. Programs that look keys up
// through Xlib (Tk, xterm) read again only the keys a notice names, and
// Xlib forgets a notice it reads together with the answer to its own
// request; behind a loaded X server such a program can keep a key's earlier
// character, whatever the typing does (README's limits). They get as many
// different characters as there are spare keys, so no key changes its
// character under them.
TEST_F(DesktopInsertion, ManyDifferentCharactersArriveWholeAndInOrder) {
    const int spare = empty_keycodes();
    ASSERT_GT(spare, 0);
    struct Case {
        Kind kind;
        int distinct;
    };
    for (const Case& c : {Case{Kind::gtk_view, spare * 3 + 7}, Case{Kind::tk_text, spare}, Case{Kind::xterm, spare}}) {
        // Typing has rested and the spare keys are empty again, so no key
        // of this program's characters carried one of the program before.
        ASSERT_TRUE(wait_until([&] { return empty_keycodes() == spare; }, std::chrono::seconds(30)));
        const std::string text = characters_the_layout_lacks(c.distinct);
        DesktopClient client(c.kind, folder_);
        ASSERT_TRUE(focused(client));
        const std::string before = take_keys(client);
        auto outcome = insert("type", text);
        EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
        EXPECT_TRUE(wait_until(holding(client, before + text)))
            << client.name() << " holds \"" << client.contents() << "\"";
    }
}

TEST_F(DesktopInsertion, BadTextGivesACleanOutcomeAndNeverHangs) {
    DesktopClient client(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(client));
    std::string expected;
    struct Case {
        const char* method;
        std::string text;
        std::string lands;
    };
    const std::string nul("a\0b", 3);
    for (const Case& c : {Case{"type", nul, "ab"},
                          Case{"type", "c\xED\xA0\x80" "d\xFF" "e", "c\uFFFD\uFFFD\uFFFDd\uFFFDe"},
                          Case{"paste", "f\xED\xA0\x80" "g\xFF" "h", "f\uFFFD\uFFFD\uFFFDg\uFFFDh"}}) {
        expected += c.lands;
        auto outcome = insert(c.method, c.text, holding(client, expected));
        EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
        EXPECT_TRUE(wait_until(holding(client, expected))) << c.method << ": \"" << client.contents() << "\"";
    }
    // A megabyte pasted arrives whole.
    std::string large;
    while (large.size() < (1u << 20)) large += "一段很长的文字 line\n";
    expected += large;
    auto whole = [&] { return client.contents().size() == expected.size(); };
    auto outcome = insert("paste", large, whole);
    EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
    EXPECT_TRUE(wait_until(whole, std::chrono::seconds(120)));
    EXPECT_TRUE(client.contents() == expected);
}

// A clipboard whose owner never answers cannot be saved, so pasting would
// leave the dictated text in its place: the text is typed instead, after
// the snapshot's time limit at most, and the clipboard is never taken.
TEST_F(DesktopInsertion, AClipboardOwnerThatNeverAnswersKeepsItsClipboardAndTheTextIsTyped) {
    open_platform(false);
    LogCapture log;
    DesktopClient client(Kind::gtk_view, folder_);
    ASSERT_TRUE(focused(client));
    const std::string before = take_keys(client);
    RogueOwner silent(RogueOwner::Behaviour::silent);
    const std::uint64_t owners = platform_->clipboard_sequence(Selection::clipboard);
    const auto start = std::chrono::steady_clock::now();
    auto outcome = insert("paste", "照样输入");
    // A stop for a snapshot that ignores its limit only.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * kSnapshotTimeLimit);
    EXPECT_EQ(outcome.kind, InsertOutcome::Kind::inserted) << outcome.error;
    EXPECT_TRUE(wait_until(holding(client, before + "照样输入"))) << "\"" << client.contents() << "\"";
    EXPECT_EQ(platform_->clipboard_sequence(Selection::clipboard), owners);
    EXPECT_GT(silent.requests(), 0);
    auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] 没能读取原剪贴板，这次改为模拟键入，不动剪贴板"), lines.end());
}

}  // namespace
}  // namespace vornask
