// The selection owner and reader against each other and against raw X
// clients that misbehave, on the private X server the test runs under.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "core/log.h"
#include "atom_names_asked.h"
#include "support/wait_until.h"
#include "platform/x11/clipboard/selection_owner.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "fake_clipboard_manager.h"
#include "idle_requestor.h"
#include "patience.h"
#include "rogue_owner.h"
#include "scripted_owner.h"
#include "support/wait_until.h"
#include "test_display.h"

namespace vornask {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// An owner with the program's own limits, for the tests of them.
std::unique_ptr<SelectionOwner> make_owner_with_its_own_limits() {
    auto owner = SelectionOwner::open();
    EXPECT_TRUE(owner.has_value()) << (owner ? "" : owner.error());
    return owner ? std::move(*owner) : nullptr;
}

std::unique_ptr<SelectionOwner> make_owner() {
    auto owner = make_owner_with_its_own_limits();
    if (owner) owner->set_patience(kPatience);
    return owner;
}

// A reader as patient as kPatience; tests of its limits set their own.
std::unique_ptr<SelectionReader> make_reader() {
    auto reader = SelectionReader::open();
    EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error());
    if (!reader) return nullptr;
    (*reader)->set_answer_wait(kPatience);
    (*reader)->set_snapshot_limits(kPatience, kSnapshotTargetLimit);
    return std::move(*reader);
}

bool logged(const std::string& part) {
    auto lines = log_ring_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// What a read of text came back with, for a test's message.
std::string said(const expected<std::string, ReadMiss>& text) {
    if (text) return "text \"" + *text + "\"";
    return read_miss_name(text.error());
}

TEST(SelectionOwner, ServesTextUnderEveryTextTargetAndCountsItsOwnWrite) {
    auto owner = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(owner && reader);
    const std::string text = "a\nb 中文 😀 café";
    std::uint64_t before = owner->sequence(SelectionName::clipboard);
    auto written = owner->own(SelectionName::clipboard, text_selection_contents(text, true));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, before + 1);
    EXPECT_EQ(owner->sequence(SelectionName::clipboard), *written);

    auto targets = reader->targets(SelectionName::clipboard, {});
    ASSERT_TRUE(targets.has_value());
    for (const char* name : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "x-kde-passwordManagerHint"})
        EXPECT_NE(std::find(targets->begin(), targets->end(), name), targets->end()) << name;
    EXPECT_EQ(reader->read_text(SelectionName::clipboard, 1 << 20, {}), text);
    auto latin1 = reader->read(SelectionName::clipboard, "STRING", 1 << 20, {});
    ASSERT_TRUE(latin1.has_value());
    EXPECT_EQ(latin1->bytes, "a\nb ?? ? caf\xE9");
    auto text_target = reader->read(SelectionName::clipboard, "TEXT", 1 << 20, {});
    ASSERT_TRUE(text_target.has_value());
    EXPECT_EQ(text_target->type, "UTF8_STRING");
    EXPECT_EQ(reader->read(SelectionName::clipboard, "x-kde-passwordManagerHint", 64, {})->bytes, "secret");

    auto plain = owner->own(SelectionName::clipboard, text_selection_contents("x", false));
    ASSERT_TRUE(plain.has_value());
    targets = reader->targets(SelectionName::clipboard, {});
    EXPECT_EQ(std::find(targets->begin(), targets->end(), "x-kde-passwordManagerHint"), targets->end());
}

TEST(SelectionOwner, CountsOtherProgramsTakingTheSelection) {
    auto owner = make_owner();
    ASSERT_TRUE(owner);
    std::uint64_t before = owner->sequence(SelectionName::clipboard);
    {
        RogueOwner other(RogueOwner::Behaviour::silent);
        EXPECT_EQ(owner->sequence(SelectionName::clipboard), before + 1);
        EXPECT_FALSE(owner->owns(SelectionName::clipboard));
    }
    // Its connection closing leaves the clipboard without an owner: a change too.
    EXPECT_EQ(owner->sequence(SelectionName::clipboard), before + 2);
    EXPECT_EQ(owner->sequence(SelectionName::primary), owner->sequence(SelectionName::primary));
}

// Any client may send the owner a request that names the owner's own window
// as the requestor. Answering it in pieces used to change that window's
// event mask and leave the owner thread waiting for ever on its next write.
TEST(SelectionOwner, RequestsInItsOwnNameAreRefusedAndLaterWritesStillWork) {
    auto owner = make_owner();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->own(SelectionName::clipboard,
                           text_selection_contents(std::string(3'000'000, 'x'), false)));
    RawClient hostile;
    ASSERT_TRUE(hostile.dpy);
    Atom clipboard = hostile.atom("CLIPBOARD");
    Window owner_window = XGetSelectionOwner(hostile.dpy, clipboard);
    ASSERT_NE(owner_window, 0u);
    Atom property = hostile.atom("HOSTILE");
    XSelectInput(hostile.dpy, owner_window, PropertyChangeMask);
    XEvent forged{};
    forged.xselectionrequest.type = SelectionRequest;
    forged.xselectionrequest.owner = owner_window;
    forged.xselectionrequest.requestor = owner_window;
    forged.xselectionrequest.selection = clipboard;
    forged.xselectionrequest.target = hostile.atom("UTF8_STRING");
    forged.xselectionrequest.property = property;
    forged.xselectionrequest.time = CurrentTime;
    XSendEvent(hostile.dpy, owner_window, False, NoEventMask, &forged);
    XSync(hostile.dpy, False);
    owner->sequence(SelectionName::clipboard);  // a round trip: the request has been handled

    // Had it been answered, the announcement of a large answer would sit on
    // the owner's window; the hostile client then takes every piece.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(hostile.dpy, owner_window, property, 0, 0, False, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    if (data) XFree(data);
    EXPECT_EQ(type, static_cast<Atom>(None)) << "the owner answered a request in its own name";
    if (type != None) {
        const Atom incr = hostile.atom("INCR");
        for (bool ended = false; !ended;) {
            XEvent event;
            XWindowEvent(hostile.dpy, owner_window, PropertyChangeMask, &event);
            if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue) continue;
            XGetWindowProperty(hostile.dpy, owner_window, property, 0, 0, False, AnyPropertyType,
                               &type, &format, &count, &after, &data);
            if (data) XFree(data);
            if (type == None) continue;
            ended = type != incr && after == 0;
            XDeleteProperty(hostile.dpy, owner_window, property);
            XFlush(hostile.dpy);
        }
        owner->sequence(SelectionName::clipboard);
    }

    EXPECT_TRUE(owner->own(SelectionName::clipboard, text_selection_contents("next", false)));
    EXPECT_TRUE(owner->owns(SelectionName::clipboard));
}

// While another client holds the server grabbed, nothing the owner thread
// sends is answered; calls into it fail after a while instead of hanging
// their caller, and all is well once the grab ends.
TEST(SelectionOwner, CallsFailRatherThanHangWhileTheServerIsHeld) {
    auto owner = make_owner_with_its_own_limits();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->own(SelectionName::clipboard, text_selection_contents("before", false)));
    std::mutex mutex;
    std::condition_variable changed;
    bool grabbed = false, release = false;
    // Lets go after a minute in any case, so an owner that waits for the
    // grab to end fails the test instead of hanging it.
    std::thread holder([&] {
        RawClient grabber;
        XGrabServer(grabber.dpy);
        XSync(grabber.dpy, False);
        std::unique_lock lock(mutex);
        grabbed = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        XUngrabServer(grabber.dpy);
        XSync(grabber.dpy, False);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return grabbed; });
    }
    bool release_was_forced = false;
    EXPECT_FALSE(owner->own(SelectionName::clipboard, text_selection_contents("during", false)));
    EXPECT_FALSE(owner->owns(SelectionName::clipboard));
    owner->sequence(SelectionName::clipboard);  // comes back, with whatever it last counted
    {
        std::lock_guard lock(mutex);
        release_was_forced = release;
        release = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_FALSE(release_was_forced);
    EXPECT_TRUE(logged("剪贴板线程没有及时响应"));

    EXPECT_TRUE(owner->own(SelectionName::clipboard, text_selection_contents("after", false)));
    EXPECT_TRUE(owner->owns(SelectionName::clipboard));
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read_text(SelectionName::clipboard, 1 << 20, {}), "after");
}

TEST(SelectionOwner, LargeDataGoesInPiecesAndArrivesWhole) {
    auto owner = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(owner && reader);
    for (std::size_t size : {std::size_t{1} << 20, std::size_t{3} * 1000 * 1000 + 7}) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; i += 997) text[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(owner->own(SelectionName::clipboard, text_selection_contents(text, false)));
        auto got = reader->read_text(SelectionName::clipboard, 64u << 20, {});
        ASSERT_TRUE(got.has_value()) << size;
        EXPECT_TRUE(*got == text) << size << " bytes came back as " << got->size();
    }
}

// Requestors that ask for large targets by the thousand, all at once, and
// never take a piece get answers started for only a few; the rest are
// refused at once, and everyone else is still served meanwhile.
TEST(SelectionOwner, AnswersInPiecesAreCappedPerRequestorAndInAll) {
    auto owner = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(owner && reader);
    // Only the caps may end these answers, however slowly the test runs.
    owner->set_transfer_idle_limit(std::chrono::minutes(10));
    reader->set_answer_wait(std::chrono::seconds(30));
    const std::string large(1'000'000, 'x');  // goes in pieces
    ASSERT_TRUE(owner->own(SelectionName::clipboard, {{"UTF8_STRING", "UTF8_STRING", 8, large},
                                                      {"text/plain", "text/plain", 8, "small"}}));
    std::array<IdleRequestor, 8> requestors;
    const Atom utf8 = requestors[0].client.atom("UTF8_STRING");
    std::vector<Atom> properties(256);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < properties.size(); ++i) names.push_back("IDLE_" + std::to_string(i));
    std::vector<char*> name_pointers;
    for (std::string& name : names) name_pointers.push_back(name.data());
    XInternAtoms(requestors[0].client.dpy, name_pointers.data(), static_cast<int>(names.size()), False,
                 properties.data());

    std::size_t first = 0;
    for (std::size_t from = 0; from < properties.size(); from += 64)
        first += requestors[0].ask_multiple(utf8, std::span(properties).subspan(from, 64));
    EXPECT_EQ(first, kTransfersPerRequestor);
    EXPECT_EQ(reader->read_text(SelectionName::clipboard, 2 << 20, {}), large);

    std::size_t in_all = first;
    for (std::size_t r = 1; r < requestors.size(); ++r)
        in_all += requestors[r].ask_multiple(utf8, std::span(properties).subspan(0, 64));
    EXPECT_EQ(in_all, kTransfersInAll);
    IdleRequestor one_more;
    auto refused = one_more.convert(utf8, properties[0]);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->property, static_cast<Atom>(None));
    EXPECT_EQ(reader->read(SelectionName::clipboard, "text/plain", 64, {})->bytes, "small");
}

// The clipboard's text, read again and again until an answer comes, as once
// places for answers in pieces are free again; none if none came before the
// wait's stop.
std::optional<SelectionTarget> read_text_once_answered(SelectionReader& reader) {
    std::optional<SelectionTarget> got;
    wait_until([&] {
        auto read = reader.read(SelectionName::clipboard, "UTF8_STRING", 2 << 20, {});
        if (read) got = std::move(*read);
        return got.has_value();
    });
    return got;
}

// A requestor that asks again for the same property, and never takes a
// piece, still has its answer given up once the idle limit has passed since
// it first asked: asking again every little while does not hold the owner's
// answers in pieces for ever. Answers given up free their places, so a
// large target can then be read.
TEST(SelectionOwner, AskingAgainDoesNotKeepAnIdleAnswerAlive) {
    auto owner = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(owner && reader);
    constexpr auto idle_limit = std::chrono::seconds(2);
    owner->set_transfer_idle_limit(idle_limit);
    reader->set_answer_wait(std::chrono::seconds(30));
    const std::string large(1'000'000, 'x');
    ASSERT_TRUE(owner->own(SelectionName::clipboard, text_selection_contents(large, false)));
    TransferHolder holder;
    ASSERT_EQ(holder.ask(), kTransfersInAll);
    EXPECT_FALSE(reader->read(SelectionName::clipboard, "UTF8_STRING", 2 << 20, {}).has_value());
    // Asks again well within the idle limit of each earlier ask.
    std::atomic<bool> done{false};
    std::jthread asking([&] {
        while (!done) {
            for (auto until = SteadyClock::now() + idle_limit * 3 / 4; !done && SteadyClock::now() < until;)
                std::this_thread::sleep_for(milliseconds(10));
            if (!done) holder.ask();
        }
    });
    auto got = read_text_once_answered(*reader);
    EXPECT_TRUE(got.has_value()) << "the requestor that asks again held its answers throughout";
    done = true;
    asking.join();
    EXPECT_TRUE(got && got->bytes == large);
}

// A requestor that held every answer in pieces and then went (its windows
// destroyed, as when a program quits) gives its places back at once, not
// after the idle limit, here far longer than the wait.
TEST(SelectionOwner, ARequestorThatGoesGivesItsPlacesBack) {
    auto owner = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(owner && reader);
    owner->set_transfer_idle_limit(std::chrono::minutes(10));
    const std::string large(1'000'000, 'x');
    ASSERT_TRUE(owner->own(SelectionName::clipboard, text_selection_contents(large, false)));
    std::optional<TransferHolder> holder(std::in_place);
    ASSERT_EQ(holder->ask(), kTransfersInAll);
    EXPECT_FALSE(reader->read(SelectionName::clipboard, "UTF8_STRING", 2 << 20, {}).has_value());
    holder.reset();
    auto got = read_text_once_answered(*reader);
    EXPECT_TRUE(got.has_value()) << "the answers of a requestor that went still hold every place";
    EXPECT_TRUE(got && got->bytes == large);
}

TEST(SelectionSnapshot, SavesEveryTargetAndRestoresThemAll) {
    auto user = make_owner();  // stands in for the program that copied
    auto ours = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(user && ours && reader);
    std::string png("\x89PNG\r\n\x1a\n\0\0\0binary", 18);
    std::string big_image(2'000'000, '\x7f');
    SelectionContents offered{
        {"UTF8_STRING", "UTF8_STRING", 8, "用户的文字"},
        {"text/html", "text/html", 8, "<b>x</b>"},
        {"image/png", "image/png", 8, png},
        {"image/bmp", "image/bmp", 8, big_image},
        {"text/uri-list", "text/uri-list", 8, "file:///tmp/a\r\n"},
        {"application/x-app-private", "application/x-app-private", 32,
         std::string(reinterpret_cast<const char*>(std::array<long, 2>{7, -1}.data()), 2 * sizeof(long))},
    };
    ASSERT_TRUE(user->own(SelectionName::clipboard, offered));
    auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
    ASSERT_EQ(saved.outcome, SelectionSnapshot::Outcome::saved);
    ASSERT_EQ(saved.contents.size(), offered.size());
    for (std::size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(saved.contents[i].target, offered[i].target);
        EXPECT_EQ(saved.contents[i].type, offered[i].type);
        EXPECT_EQ(saved.contents[i].format, offered[i].format);
        EXPECT_TRUE(saved.contents[i].bytes == offered[i].bytes) << offered[i].target;
    }
    user.reset();  // the program that copied is gone
    ASSERT_TRUE(ours->own(SelectionName::clipboard, text_selection_contents("dictated", true)));
    ASSERT_TRUE(ours->own(SelectionName::clipboard, saved.contents));
    EXPECT_EQ(reader->read(SelectionName::clipboard, "image/png", 1 << 20, {})->bytes, png);
    EXPECT_TRUE(reader->read(SelectionName::clipboard, "image/bmp", 4 << 20, {})->bytes == big_image);
    EXPECT_EQ(reader->read_text(SelectionName::clipboard, 1 << 20, {}), "用户的文字");
}

TEST(SelectionSnapshot, EmptyClipboardIsSavedAsEmptyAndRestoresToNoOwner) {
    auto ours = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(ours && reader);
    ASSERT_TRUE(ours->own(SelectionName::primary, {}));
    auto saved = reader->snapshot(SelectionName::primary, 1 << 20);
    EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::saved);
    EXPECT_TRUE(saved.contents.empty());
    ASSERT_TRUE(ours->own(SelectionName::primary, text_selection_contents("t", false)));
    ASSERT_TRUE(ours->own(SelectionName::primary, saved.contents));
    EXPECT_FALSE(ours->owns(SelectionName::primary));
    EXPECT_EQ(reader->targets(SelectionName::primary, {}), std::vector<std::string>{});
}

TEST(SelectionSnapshot, OverBudgetAbandonsTheWholeSnapshot) {
    auto user = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(user && reader);
    struct Case {
        std::size_t first, second, budget;
        SelectionSnapshot::Outcome outcome;
    };
    for (const Case& c : {Case{100, 100, 200, SelectionSnapshot::Outcome::saved},
                          Case{100, 101, 200, SelectionSnapshot::Outcome::too_large},
                          Case{1'000'000, 10, 999'999, SelectionSnapshot::Outcome::too_large}}) {
        ASSERT_TRUE(user->own(SelectionName::clipboard,
                              {{"a/a", "a/a", 8, std::string(c.first, 'a')},
                               {"b/b", "b/b", 8, std::string(c.second, 'b')}}));
        auto saved = reader->snapshot(SelectionName::clipboard, c.budget);
        EXPECT_EQ(saved.outcome, c.outcome) << c.first << "+" << c.second << " in " << c.budget;
        if (c.outcome != SelectionSnapshot::Outcome::saved) {
            EXPECT_TRUE(saved.contents.empty());
        }
    }
}

// The budget counts bytes as they are held: Xlib hands each format-32 item
// over as a long, twice its size on the wire. Every property counts, an
// INCR-typed one included.
TEST(SelectionSnapshot, BudgetCountsDataAsHeldInMemory) {
    constexpr std::size_t budget = 64 * 1024;
    constexpr std::size_t longs_in_budget = budget / sizeof(long);
    using Sent = ScriptedOwner::Offer::Sent;
    using Outcome = SelectionSnapshot::Outcome;
    struct Case {
        const char* what;
        std::vector<ScriptedOwner::Offer> offers;
        Outcome outcome;
    };
    const Case cases[] = {
        {"format 32, exactly the budget", {{"x/32", 32, longs_in_budget, Sent::whole}}, Outcome::saved},
        {"format 32, one item over", {{"x/32", 32, longs_in_budget + 1, Sent::whole}}, Outcome::too_large},
        {"format 32 over the budget, then a large target",
         {{"x/32", 32, longs_in_budget + 1, Sent::whole}, {"x/8", 8, 3 * budget, Sent::whole}},
         Outcome::too_large},
        {"format 32 in pieces, exactly the budget", {{"x/32", 32, longs_in_budget, Sent::in_pieces}},
         Outcome::saved},
        {"format 32 in pieces, one item over", {{"x/32", 32, longs_in_budget + 1, Sent::in_pieces}},
         Outcome::too_large},
        {"format 8, half and half", {{"a/8", 8, budget / 2, Sent::whole}, {"b/32", 32, longs_in_budget / 2, Sent::whole}},
         Outcome::saved},
        {"data typed INCR, larger than the budget", {{"x/incr", 32, budget, Sent::as_incr_typed}},
         Outcome::too_large},
    };
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    // Only the budget may end these snapshots, however loaded the machine.
    reader->set_answer_wait(std::chrono::seconds(30));
    reader->set_snapshot_limits(std::chrono::seconds(60), kSnapshotTargetLimit);
    for (const Case& c : cases) {
        ScriptedOwner owner(c.offers);
        auto saved = reader->snapshot(SelectionName::clipboard, budget);
        EXPECT_EQ(saved.outcome, c.outcome) << c.what;
        EXPECT_LE(contents_size(saved.contents), budget) << c.what;
        if (c.outcome == Outcome::saved) {
            EXPECT_EQ(saved.contents.size(), c.offers.size()) << c.what;
        }
    }
}

// However many targets are offered and however slowly they come, a snapshot
// ends at its limits, and says so. What it could not read makes it
// incomplete: a part of the clipboard is never put back as the whole.
TEST(SelectionSnapshot, EndsAtItsTargetAndTimeLimitsIncomplete) {
    auto many = [](std::size_t count) {
        std::vector<ScriptedOwner::Offer> offers;
        for (std::size_t i = 0; i < count; ++i)
            offers.push_back({"application/x-target-" + std::to_string(i), 8, 16});
        return offers;
    };
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    reader->set_answer_wait(std::chrono::seconds(60));
    clear_log_ring();
    {
        // Only the target limit can end this one.
        reader->set_snapshot_limits(std::chrono::seconds(120), kSnapshotTargetLimit);
        ScriptedOwner owner(many(10'000));
        auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
        EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::incomplete);
        EXPECT_TRUE(saved.contents.empty());
        EXPECT_TRUE(logged("剪贴板里的格式超过 100 种"));
    }
    {
        // Only the time limit can end this one: each answer takes 250 ms,
        // so at most 20 fit in the 5 s allowed.
        reader->set_snapshot_limits(std::chrono::seconds(5), 100'000);
        ScriptedOwner owner(many(2'000), std::chrono::milliseconds(250));
        auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
        EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::incomplete);
        EXPECT_TRUE(saved.contents.empty());
        EXPECT_TRUE(logged("读取剪贴板超时"));
    }
}

// An owner may list a hundred thousand targets, and naming them takes the X
// server seconds. The snapshot counts them before it names any, and ends
// incomplete; the text read looks for the text targets among them by number
// and reads the text. Neither asks for a single name. (How soon each ends
// is what bench_clipboard_snapshot measures.)
TEST(SelectionSnapshot, AnOwnerOfAHundredThousandTargetsIsCountedNotNamed) {
    std::vector<ScriptedOwner::Offer> offers;
    for (int i = 0; i < 130'000; ++i) offers.push_back({"application/x-many-" + std::to_string(i), 8, 4});
    offers[65'000] = {"UTF8_STRING", 8, 5};
    ScriptedOwner owner(std::move(offers));
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    clear_log_ring();
    // Only the target limit can end this one.
    reader->set_snapshot_limits(std::chrono::minutes(10), kSnapshotTargetLimit);
    const std::size_t named_before = atom_names_asked();
    auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
    EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::incomplete);
    EXPECT_TRUE(saved.contents.empty());
    EXPECT_TRUE(logged("剪贴板里的格式超过 100 种"));
    EXPECT_EQ(atom_names_asked() - named_before, 0u) << "names asked for by the snapshot";
    const std::size_t named_by_snapshot = atom_names_asked();
    EXPECT_EQ(said(reader->read_text(SelectionName::clipboard, 1 << 20, {})), "text \"abcde\"");
    EXPECT_EQ(atom_names_asked() - named_by_snapshot, 0u) << "names asked for by the text read";
}

// A target the owner refuses is a form it does not have (GTK has no icon of
// a picture over 256 pixels, xterm no USER without $USER): the snapshot
// leaves it out and keeps the rest, byte for byte, wherever the refusal
// comes; what is put back offers the rest only.
TEST(SelectionSnapshot, ATargetTheOwnerRefusesIsLeftOutAndTheRestKept) {
    using Sent = ScriptedOwner::Offer::Sent;
    struct Case {
        const char* what;
        std::vector<ScriptedOwner::Offer> offers;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"refused after the text", {{"UTF8_STRING", 8, 10}, {"image/png", 8, 10, Sent::refused}}, {"UTF8_STRING"}},
        {"refused before the text", {{"image/png", 8, 10, Sent::refused}, {"UTF8_STRING", 8, 10}}, {"UTF8_STRING"}},
        {"refused between answers in pieces",
         {{"image/png", 8, 300'000, Sent::in_pieces}, {"image/x-icon", 8, 10, Sent::refused},
          {"image/bmp", 32, 100'000, Sent::in_pieces}},
         {"image/png", "image/bmp"}},
        {"xterm's USER, without $USER",
         {{"UTF8_STRING", 8, 10}, {"STRING", 8, 10}, {"USER", 8, 4, Sent::refused}, {"HOSTNAME", 8, 9}},
         {"UTF8_STRING", "STRING", "HOSTNAME"}},
        {"every target refused", {{"image/png", 8, 10, Sent::refused}}, {}},
    };
    auto reader = make_reader();
    auto ours = make_owner();
    ASSERT_TRUE(reader && ours);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectionContents offered;
        {
            ScriptedOwner owner(c.offers);
            for (const std::string& target : c.kept) {
                auto read = reader->read(SelectionName::clipboard, target, 4 << 20, {});
                ASSERT_TRUE(read.has_value()) << target;
                offered.push_back(std::move(*read));
            }
            clear_log_ring();
            auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
            ASSERT_EQ(saved.outcome, SelectionSnapshot::Outcome::saved);
            ASSERT_EQ(saved.contents.size(), offered.size());
            for (std::size_t i = 0; i < offered.size(); ++i) {
                EXPECT_EQ(saved.contents[i].target, offered[i].target);
                EXPECT_EQ(saved.contents[i].format, offered[i].format) << offered[i].target;
                EXPECT_TRUE(saved.contents[i].bytes == offered[i].bytes) << offered[i].target;
            }
            EXPECT_TRUE(log_ring_lines().empty());
            ASSERT_TRUE(ours->own(SelectionName::clipboard, saved.contents));
        }
        auto targets = reader->targets(SelectionName::clipboard, {});
        ASSERT_TRUE(targets.has_value());
        std::erase_if(*targets, [](const std::string& t) {
            return t == "TARGETS" || t == "MULTIPLE" || t == "TIMESTAMP" || t == "SAVE_TARGETS";
        });
        EXPECT_EQ(*targets, c.kept);
        for (const SelectionTarget& target : offered) {
            auto back = reader->read(SelectionName::clipboard, target.target, 4 << 20, {});
            EXPECT_TRUE(back && back->bytes == target.bytes) << target.target;
        }
    }
}

// An owner that lists a target and never answers for it, or answers without
// the data, has not handed the clipboard over: the snapshot keeps nothing
// and names the target in the log, whatever came before or after it.
TEST(SelectionSnapshot, ATargetOfferedButNotHandedOverMakesItIncomplete) {
    using Sent = ScriptedOwner::Offer::Sent;
    struct Case {
        const char* what;
        std::vector<ScriptedOwner::Offer> offers;
        const char* missing;
    };
    const Case cases[] = {
        {"never answered", {{"UTF8_STRING", 8, 10}, {"text/html", 8, 10, Sent::unanswered}}, "text/html"},
        {"answered without the data, before the text",
         {{"image/png", 8, 10, Sent::not_put}, {"UTF8_STRING", 8, 10}}, "image/png"},
    };
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    // Only an answer that never comes is late, however loaded the machine.
    reader->set_snapshot_limits(std::chrono::seconds(5), kSnapshotTargetLimit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_log_ring();
        ScriptedOwner owner(c.offers);
        auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
        EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::incomplete);
        EXPECT_TRUE(saved.contents.empty());
        EXPECT_TRUE(logged(c.missing));
    }
}

// An owner that takes its time over each answer (GTK encodes a picture anew
// for each form it is asked for) is waited for until the snapshot's time
// limit, however short the reader's wait for a single answer.
TEST(SelectionSnapshot, SlowAnswersAreWaitedForUntilTheTimeLimit) {
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    reader->set_answer_wait(milliseconds(50));
    reader->set_snapshot_limits(kPatience, kSnapshotTargetLimit);
    using Sent = ScriptedOwner::Offer::Sent;
    ScriptedOwner owner({{"image/png", 8, 300'000, Sent::in_pieces}, {"image/bmp", 8, 1'000}, {"UTF8_STRING", 8, 5}},
                        milliseconds(400));
    auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
    EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::saved);
    EXPECT_EQ(saved.contents.size(), 3u);
}

// An owner that never answers costs the snapshot its time limit and no
// more, whether it is silent from the first question, only over one target,
// or halfway through an answer it then never ends (it went away): nothing is
// kept of what came before.
TEST(SelectionSnapshot, OwnersThatFailToAnswerCostItsTimeLimit) {
    constexpr std::chrono::seconds kLimit{5};
    using Sent = ScriptedOwner::Offer::Sent;
    const std::pair<const char*, std::function<std::shared_ptr<void>()>> owners[] = {
        {"silent", [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::silent); }},
        {"silent over its picture",
         [] {
             return std::make_shared<ScriptedOwner>(
                 std::vector<ScriptedOwner::Offer>{{"UTF8_STRING", 8, 5}, {"image/png", 8, 10, Sent::unanswered}});
         }},
        {"gone halfway through", [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::dies_after_first_piece); }},
    };
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    reader->set_snapshot_limits(kLimit, kSnapshotTargetLimit);
    for (const auto& [what, make] : owners) {
        SCOPED_TRACE(what);
        auto owner = make();
        const auto start = SteadyClock::now();
        auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
        EXPECT_NE(saved.outcome, SelectionSnapshot::Outcome::saved);
        EXPECT_TRUE(saved.contents.empty());
        EXPECT_LT(SteadyClock::now() - start, 3 * kLimit);  // a stop for a wait that ignores the limit only
    }
}

// Esc ends a snapshot where it is, however far off its time limit and
// however long the owner keeps silent; nothing is logged of it.
TEST(SelectionSnapshot, ACancelEndsItWithoutAWord) {
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    reader->set_snapshot_limits(std::chrono::hours(1), kSnapshotTargetLimit);
    using Sent = ScriptedOwner::Offer::Sent;
    ScriptedOwner owner({{"UTF8_STRING", 8, 5}, {"image/png", 8, 10, Sent::unanswered}});
    std::atomic<bool> cancel{false};
    std::jthread esc([&] {
        // Once the text has been answered, the picture is being waited for.
        wait_until([&] { return owner.requests() >= 3; });
        cancel = true;
    });
    clear_log_ring();
    // Only the cancel can end this snapshot before the test's own time limit.
    auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20, &cancel);
    EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::incomplete);
    EXPECT_TRUE(saved.contents.empty());
    EXPECT_TRUE(log_ring_lines().empty());
}

// Too large is told apart from no text at all. The answer given up then does
// not spill into the next one, though its owner sends on what it started.
TEST(SelectionRead, TextBeyondTheBudgetIsTooLargeHoweverItIsSent) {
    using Sent = ScriptedOwner::Offer::Sent;
    constexpr std::size_t budget = 64 * 1024;
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    reader->set_answer_wait(std::chrono::seconds(30));
    for (Sent sent : {Sent::whole, Sent::in_pieces}) {
        SCOPED_TRACE(sent == Sent::whole ? "whole" : "in pieces");
        ScriptedOwner owner({{"UTF8_STRING", 8, budget + 1, sent}, {"STRING", 8, 10, Sent::whole}});
        auto text = reader->read_text(SelectionName::clipboard, budget, {});
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error(), ReadMiss::too_large);
        EXPECT_EQ(reader->read_text(SelectionName::clipboard, budget + 1, {})->size(), budget + 1);
    }
}

// An owner may answer in as many tiny pieces as it likes, each well within
// the wait for one piece. A read still ends at its stop, and a cancel from
// another thread ends it where it is; the owner left dripping then costs
// the reader nothing when it reads what the next owner offers.
TEST(SelectionRead, EndsAtItsStopHoweverItsOwnerDrips) {
    using Sent = ScriptedOwner::Offer::Sent;
    auto reader = make_reader();
    auto ours = make_owner();
    ASSERT_TRUE(reader && ours);
    for (bool by_cancel : {false, true}) {
        SCOPED_TRACE(by_cancel ? "cancelled" : "out of time");
        ScriptedOwner dripping({{"UTF8_STRING", 8, 1'000'000, Sent::dripping}});
        std::atomic<bool> cancel{false};
        ReadStop stop;
        std::jthread canceller;
        if (by_cancel) {
            // Only the cancel can end this read; a read that misses it hangs
            // until the test's own time limit.
            stop.cancel = &cancel;
            canceller = std::jthread([&] {
                std::this_thread::sleep_for(milliseconds(300));
                cancel = true;
            });
        } else {
            stop.until = SteadyClock::now() + milliseconds(500);
        }
        auto text = reader->read_text(SelectionName::clipboard, 1 << 20, stop);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error(), ReadMiss::stopped);

        for (const char* next : {"next", "and the next"}) {
            ASSERT_TRUE(ours->own(SelectionName::clipboard, text_selection_contents(next, false)));
            EXPECT_EQ(reader->read_text(SelectionName::clipboard, 1 << 20, {}), next);
            auto offered = reader->targets(SelectionName::clipboard, {});
            ASSERT_TRUE(offered.has_value());
            EXPECT_NE(std::find(offered->begin(), offered->end(), "UTF8_STRING"), offered->end());
        }
    }
}

// A read with a time to stop waits for each answer until then, however
// short the reader's per-answer wait (its own 300 ms here): a slow owner is
// read. One that ends without its text says why: the owner refused it or
// lists no text, or no answer came (before the stop, or for a read without
// a time, within the per-answer wait). An owner that does answer is given a
// stop far beyond its delay, so a loaded machine cannot turn its late answer
// into a missed one; the silent owner's stop is what it is waited out to.
TEST(SelectionRead, TellsARefusalFromAnAnswerThatNeverCame) {
    const std::vector<ScriptedOwner::Offer> word{{"UTF8_STRING", 8, 5}};
    constexpr std::chrono::seconds kWaitedOut{2};
    constexpr std::chrono::seconds kFarOff{60};
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> owner;
        std::optional<std::chrono::seconds> stop_after;
        expected<std::string, ReadMiss> text;
    };
    const Case cases[] = {
        {"silent, until the stop", [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::silent); },
         kWaitedOut, unexpected(ReadMiss::stopped)},
        {"silent, without a time", [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::silent); },
         std::nullopt, unexpected(ReadMiss::unanswered)},
        {"each answer 400 ms late", [&] { return std::make_shared<ScriptedOwner>(word, milliseconds(400)); },
         kFarOff, "abcde"},
        {"busy for 1.9 s", [&] { return std::make_shared<ScriptedOwner>(word, milliseconds(0), milliseconds(1900)); },
         kFarOff, "abcde"},
        {"refuses", [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::refuses); }, kFarOff,
         unexpected(ReadMiss::unavailable)},
        {"lists no text, and ignores requests for it",
         [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::lists_only_an_image); }, kFarOff,
         unexpected(ReadMiss::unavailable)},
    };
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = c.owner();
        ReadStop stop;
        if (c.stop_after) stop.until = SteadyClock::now() + *c.stop_after;
        EXPECT_EQ(said(reader->read_text(SelectionName::clipboard, 1 << 20, stop)), said(c.text));
    }
}

// Esc ends a read where it is, however far off its stop and however long
// its owner keeps silent.
TEST(SelectionRead, ACancelEndsTheWaitForASilentOwner) {
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    RogueOwner silent(RogueOwner::Behaviour::silent);
    std::atomic<bool> cancel{false};
    std::jthread esc([&] {
        wait_until([&] { return silent.requests() > 0; });
        cancel = true;
    });
    // Only the cancel can end this read before the test's own time limit.
    const ReadStop stop{SteadyClock::now() + std::chrono::hours(1), &cancel};
    EXPECT_EQ(said(reader->read_text(SelectionName::clipboard, 1 << 20, stop)), "stopped");
}

// At quit, what we serve on the clipboard goes to the clipboard manager,
// which serves it from then on; the user's contents outlive the program.
TEST(ClipboardHandOver, ManagerKeepsTheContentsAfterWeQuit) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0binary", 18);
    const SelectionContents users{
        {"UTF8_STRING", "UTF8_STRING", 8, "用户的文字"},
        {"image/png", "image/png", 8, png},
        {"application/x-app-private", "application/x-app-private", 32,
         std::string(reinterpret_cast<const char*>(std::array<long, 2>{7, -1}.data()), 2 * sizeof(long))},
    };
    using Behaviour = FakeClipboardManager::Behaviour;
    const std::pair<Behaviour, const char*> managers[] = {
        {Behaviour::saves_each_target, "each target"},
        {Behaviour::saves_with_multiple, "MULTIPLE"},
        {Behaviour::saves_answering_first, "answers, then takes the clipboard"},
    };
    for (auto [behaviour, what] : managers) {
        SCOPED_TRACE(what);
        FakeClipboardManager manager(behaviour);
        auto ours = make_owner();
        auto reader = make_reader();
        ASSERT_TRUE(ours && reader);
        reader->set_answer_wait(std::chrono::seconds(30));
        ASSERT_TRUE(ours->own(SelectionName::clipboard, users));
        auto offered = reader->targets(SelectionName::clipboard, {});
        ASSERT_TRUE(offered.has_value());
        EXPECT_NE(std::find(offered->begin(), offered->end(), "SAVE_TARGETS"), offered->end());

        EXPECT_EQ(ours->hand_over_clipboard(std::chrono::seconds(60)), ClipboardHandOver::taken);
        EXPECT_FALSE(ours->owns(SelectionName::clipboard));
        ours.reset();  // the program has ended
        for (const SelectionTarget& t : users) {
            auto got = reader->read(SelectionName::clipboard, t.target, 1 << 20, {});
            ASSERT_TRUE(got.has_value()) << t.target;
            EXPECT_EQ(got->bytes, t.bytes) << t.target;
            EXPECT_EQ(got->format, t.format) << t.target;
        }
    }
}

TEST(ClipboardHandOver, SaysWhyNothingWasHandedOver) {
    using Behaviour = FakeClipboardManager::Behaviour;
    struct Case {
        const char* what;
        std::optional<Behaviour> manager;
        bool we_serve;
        ClipboardHandOver outcome;
    };
    const Case cases[] = {
        {"no manager runs", std::nullopt, true, ClipboardHandOver::no_manager},
        {"the manager refuses", Behaviour::refuses, true, ClipboardHandOver::refused},
        {"the manager never answers", Behaviour::never_answers, true, ClipboardHandOver::manager_silent},
        {"the manager says it saved what it did not", Behaviour::answers_without_saving, true,
         ClipboardHandOver::manager_silent},
        {"another client answers in the manager's name", Behaviour::answered_by_another_client, true,
         ClipboardHandOver::manager_silent},
        {"another program holds the clipboard", Behaviour::saves_each_target, false,
         ClipboardHandOver::nothing_held},
    };
    for (const Case& c : cases) {
        std::optional<FakeClipboardManager> manager;
        if (c.manager) manager.emplace(*c.manager);
        auto ours = make_owner();
        ASSERT_TRUE(ours);
        ASSERT_TRUE(ours->own(SelectionName::clipboard, text_selection_contents("ours", false)));
        std::optional<RogueOwner> other;
        if (!c.we_serve) other.emplace(RogueOwner::Behaviour::silent);
        // Only a manager that does not settle it costs the whole wait.
        const auto wait = c.outcome == ClipboardHandOver::manager_silent ? milliseconds(300)
                                                                         : milliseconds(60'000);
        const auto start = SteadyClock::now();
        EXPECT_EQ(ours->hand_over_clipboard(wait), c.outcome) << c.what;
        if (c.outcome == ClipboardHandOver::manager_silent) {
            EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(20)) << c.what;  // safety limit only
        }
        if (c.outcome == ClipboardHandOver::refused) {
            EXPECT_EQ(manager->save_requests(), 1);
        }
        if (c.we_serve) {
            EXPECT_TRUE(ours->owns(SelectionName::clipboard)) << c.what;
        }
    }
}

}  // namespace
}  // namespace vornask
