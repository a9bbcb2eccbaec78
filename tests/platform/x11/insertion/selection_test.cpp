// The selection owner and reader against each other and against raw X
// clients that misbehave, on the private X server the test runs under.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/x11/clipboard/selection_owner.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "rogue_owner.h"

namespace vornask {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

std::unique_ptr<SelectionOwner> make_owner() {
    auto owner = SelectionOwner::open();
    EXPECT_TRUE(owner.has_value()) << (owner ? "" : owner.error());
    return owner ? std::move(*owner) : nullptr;
}

std::unique_ptr<SelectionReader> make_reader() {
    auto reader = SelectionReader::open();
    EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error());
    return reader ? std::move(*reader) : nullptr;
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

    auto targets = reader->targets(SelectionName::clipboard);
    ASSERT_TRUE(targets.has_value());
    for (const char* name : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "x-kde-passwordManagerHint"})
        EXPECT_NE(std::find(targets->begin(), targets->end(), name), targets->end()) << name;
    EXPECT_EQ(reader->read_text(SelectionName::clipboard, 1 << 20), text);
    auto latin1 = reader->read(SelectionName::clipboard, "STRING", 1 << 20);
    ASSERT_TRUE(latin1.has_value());
    EXPECT_EQ(latin1->bytes, "a\nb ?? ? caf\xE9");
    auto text_target = reader->read(SelectionName::clipboard, "TEXT", 1 << 20);
    ASSERT_TRUE(text_target.has_value());
    EXPECT_EQ(text_target->type, "UTF8_STRING");
    EXPECT_EQ(reader->read(SelectionName::clipboard, "x-kde-passwordManagerHint", 64)->bytes, "secret");

    auto plain = owner->own(SelectionName::clipboard, text_selection_contents("x", false));
    ASSERT_TRUE(plain.has_value());
    targets = reader->targets(SelectionName::clipboard);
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

TEST(SelectionOwner, LargeDataGoesInPiecesAndArrivesWhole) {
    auto owner = make_owner();
    auto reader = make_reader();
    ASSERT_TRUE(owner && reader);
    for (std::size_t size : {std::size_t{1} << 20, std::size_t{3} * 1000 * 1000 + 7}) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; i += 997) text[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(owner->own(SelectionName::clipboard, text_selection_contents(text, false)));
        auto got = reader->read_text(SelectionName::clipboard, 64u << 20);
        ASSERT_TRUE(got.has_value()) << size;
        EXPECT_TRUE(*got == text) << size << " bytes came back as " << got->size();
    }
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
    EXPECT_EQ(reader->read(SelectionName::clipboard, "image/png", 1 << 20)->bytes, png);
    EXPECT_TRUE(reader->read(SelectionName::clipboard, "image/bmp", 4 << 20)->bytes == big_image);
    EXPECT_EQ(reader->read_text(SelectionName::clipboard, 1 << 20), "用户的文字");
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
    EXPECT_EQ(reader->targets(SelectionName::primary), std::vector<std::string>{});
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

TEST(SelectionSnapshot, OwnersThatFailToAnswerCostABoundedWait) {
    auto reader = make_reader();
    ASSERT_TRUE(reader);
    reader->set_answer_wait(milliseconds(200));
    {
        RogueOwner silent(RogueOwner::Behaviour::silent);
        auto start = SteadyClock::now();
        EXPECT_EQ(reader->snapshot(SelectionName::clipboard, 1 << 20).outcome,
                  SelectionSnapshot::Outcome::unreadable);
        EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));  // safety limit only
    }
    {
        RogueOwner dying(RogueOwner::Behaviour::dies_after_first_piece);
        auto saved = reader->snapshot(SelectionName::clipboard, 64u << 20);
        EXPECT_EQ(saved.outcome, SelectionSnapshot::Outcome::saved);
        EXPECT_TRUE(saved.contents.empty());  // the half-sent target is left out
    }
}

}  // namespace
}  // namespace vornask
