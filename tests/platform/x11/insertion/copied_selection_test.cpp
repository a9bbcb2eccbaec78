// Reading a copied selection on X, from the Ctrl+C on: the program's own
// reading through the real reader, against X clients that take the clipboard
// as the copying program would and then answer slowly, never, or not with
// text. Only the key press is stood in for: the owner takes the clipboard
// when the chord is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "dictation/clipboard_work.h"
#include "dictation/clock.h"
#include "dictation/foreground.h"
#include "dictation/selected_text_reader.h"
#include "platform/x11/clipboard/selection_owner.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "platform/x11/insertion/x11_insertion_platform.h"
#include "support/wait_until.h"
#include "forwarding_platform.h"
#include "rogue_owner.h"
#include "scripted_owner.h"

namespace vornask {
namespace {

using std::chrono::milliseconds;
using Sent = ScriptedOwner::Offer::Sent;

const std::string kUserText = "用户自己复制的文字";
// The reading's bound here: long beside the late owners' 1.9 s at most, so
// they are read whatever the machine's load, while a silent owner still
// runs into it.
constexpr std::chrono::seconds kReadBound{20};
const std::string kTimedOut = "剪贴板没有在 20 秒内交出选中的文字";

// The real platform, but Ctrl+C runs `on_copy` (which makes a test's owner
// take the clipboard) and returns once the platform has counted the copy, as
// a program copies before the next key reaches it. The target is an editor.
class CopyingPlatform final : public ForwardingPlatform {
public:
    CopyingPlatform(X11InsertionPlatform& real, std::function<void()> on_copy)
        : ForwardingPlatform(real), on_copy_(std::move(on_copy)) {}

    Result<void> send_chord(const KeyChord& chord) override {
        if (chord.key != ChordKey::c) return real_.send_chord(chord);
        const std::uint64_t before = real_.clipboard_sequence(Selection::clipboard);
        on_copy_();
        if (!wait_until([&] { return real_.clipboard_sequence(Selection::clipboard) != before; }))
            return fail("the copy was never counted");
        return {};
    }
    ForegroundTarget foreground_target() override { return {"gedit", 4242, 0x3c00007}; }

private:
    std::function<void()> on_copy_;
};

// One reading with the program's own waits, on a clipboard the user's
// program holds until the copy.
class CopiedSelection : public ::testing::Test {
protected:
    void SetUp() override {
        auto platform = X11InsertionPlatform::open();
        ASSERT_TRUE(platform.has_value()) << platform.error();
        real_ = std::move(*platform);
        auto user = SelectionOwner::open();
        ASSERT_TRUE(user.has_value());
        user_ = std::move(*user);
        auto reader = SelectionReader::open();
        ASSERT_TRUE(reader.has_value());
        reader_ = std::move(*reader);
        // Only a hung run ends this reader's waits.
        reader_->set_answer_wait(std::chrono::seconds(60));
        ASSERT_TRUE(user_->own(SelectionName::clipboard, text_selection_contents(kUserText, false)));
    }

    // Reads the selection; `copy` takes the clipboard when Ctrl+C is sent.
    Result<SelectionRead> read_selection(std::function<void()> copy) {
        CopyingPlatform platform(*real_, std::move(copy));
        ClipboardWork clipboard(platform, system_clock());
        Foreground foreground(platform);
        SelectedTextReader selection(clipboard, foreground, kReadBound);
        return selection.read_selection(cancel_);
    }

    void expect_user_clipboard_back() {
        EXPECT_EQ(reader_->read_text(SelectionName::clipboard, 1 << 20, {}), kUserText);
    }

    std::atomic<bool> cancel_{false};
    std::unique_ptr<X11InsertionPlatform> real_;
    std::unique_ptr<SelectionOwner> user_;
    std::unique_ptr<SelectionReader> reader_;
};

// After a copy that landed, every request is waited for until the reading's
// one stop: a busy owner is read, a silent one is a failed read (the answer
// must not be pasted over what is still selected), and only an owner that
// says it has no text means nothing is selected.
TEST_F(CopiedSelection, IsWaitedForUntilItsStopAndIsNothingOnlyWhenTheOwnerSaysSo) {
    const std::vector<ScriptedOwner::Offer> word{{"UTF8_STRING", 8, 5, Sent::whole}};
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> copy;
        Result<std::optional<std::string>> read;
    };
    const Case cases[] = {
        {"an owner that never answers", [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::silent); },
         fail(kTimedOut)},
        {"an owner that answers each request 400 ms late",
         [&] { return std::make_shared<ScriptedOwner>(word, milliseconds(400)); }, std::string("abcde")},
        {"an owner busy for 1.9 s when asked",
         [&] { return std::make_shared<ScriptedOwner>(word, milliseconds(0), milliseconds(1900)); },
         std::string("abcde")},
        {"an owner that lists no text, and ignores requests for it",
         [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::lists_only_an_image); }, std::nullopt},
        {"an owner that refuses every request",
         [] { return std::make_shared<RogueOwner>(RogueOwner::Behaviour::refuses); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<void> owner;
        const auto started = std::chrono::steady_clock::now();
        auto read = read_selection([&] { owner = c.copy(); });
        // A failed read gives up at its bound, not before.
        if (!c.read) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, kReadBound);
        }
        if (!read)
            EXPECT_EQ(read.error(), c.read ? "a read of the text" : c.read.error());
        else if (!c.read)
            EXPECT_EQ(read->text.value_or("nothing selected"), "the failure: " + c.read.error());
        else
            EXPECT_EQ(read->text, *c.read);
        expect_user_clipboard_back();
    }
}

}  // namespace
}  // namespace vornask
