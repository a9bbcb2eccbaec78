// The clipboard snapshot a paste takes, on the X11 insertion platform, while
// another client holds every answer in pieces the clipboard's owner may have
// under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "dictation/clipboard_work.h"
#include "platform/x11/clipboard/selection_owner.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "platform/x11/insertion/x11_insertion_platform.h"
#include "support/wait_until.h"
#include "idle_requestor.h"
#include "patience.h"

namespace vornask {
namespace {

const std::string kUserImage = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDRimage-bytes", 27);

std::string megabyte_of_text() {
    std::string text;
    while (text.size() < (1u << 20)) text += "用户复制的一大段文字 line " + std::to_string(text.size()) + "\n";
    return text;
}

// The clipboard as a program that copied an image and a long text serves it.
SelectionContents users_clipboard(const std::string& text) {
    return {{"UTF8_STRING", "UTF8_STRING", 8, text}, {"image/png", "image/png", 8, kUserImage}};
}

class PlatformSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        auto platform = X11InsertionPlatform::open();
        ASSERT_TRUE(platform.has_value()) << platform.error();
        platform_ = std::move(*platform);
        platform_->set_patience(kPatience);
        auto user = SelectionOwner::open();
        ASSERT_TRUE(user.has_value()) << user.error();
        user_ = std::move(*user);
        auto reader = SelectionReader::open();
        ASSERT_TRUE(reader.has_value()) << reader.error();
        reader_ = std::move(*reader);
        reader_->set_answer_wait(kPatience);
    }

    // What a paste does around the dictated text, as the core does it.
    SnapshotOutcome::Kind dictate(const std::string& text) {
        SnapshotOutcome saved = platform_->snapshot_clipboard(Selection::clipboard, kClipboardSnapshotBudget, never_cancelled_);
        EXPECT_TRUE(platform_->write_clipboard_text(Selection::clipboard, text, saved.snapshot != nullptr));
        if (saved.snapshot) {
            EXPECT_TRUE(platform_->restore_clipboard(Selection::clipboard, *saved.snapshot));
        }
        return saved.kind;
    }

    std::size_t text_bytes_offered() {
        auto text = reader_->read(SelectionName::clipboard, "UTF8_STRING", 64u << 20, {});
        return text ? text->bytes.size() : 0;
    }

    std::atomic<bool> never_cancelled_{false};
    std::unique_ptr<X11InsertionPlatform> platform_;
    std::unique_ptr<SelectionOwner> user_;
    std::unique_ptr<SelectionReader> reader_;
};

// After a dictation the program serves the user's clipboard it put back.
// Another client that holds every answer in pieces (asking for the large
// text and never taking a piece) must not make the next dictation put back
// a clipboard without its text: what the program serves is saved as it
// holds it, not asked of itself through the server.
TEST_F(PlatformSnapshot, AClipboardWeServeComesBackWholeWhileAnotherClientHoldsEveryTransfer) {
    const std::string text = megabyte_of_text();
    ASSERT_TRUE(user_->own(SelectionName::clipboard, users_clipboard(text)));
    ASSERT_EQ(dictate("第一段"), SnapshotOutcome::Kind::saved);
    user_.reset();  // the program that copied is gone; we serve its clipboard

    std::optional<TransferHolder> holder(std::in_place);
    ASSERT_EQ(holder->ask(), kTransfersInAll);
    EXPECT_EQ(dictate("第二段"), SnapshotOutcome::Kind::saved);
    auto offered = reader_->targets(SelectionName::clipboard, {});
    ASSERT_TRUE(offered.has_value());
    ASSERT_NE(std::find(offered->begin(), offered->end(), "UTF8_STRING"), offered->end())
        << "the text was left out of the clipboard put back";
    auto image = reader_->read(SelectionName::clipboard, "image/png", 1 << 20, {});
    EXPECT_TRUE(image && image->bytes == kUserImage);

    // Once the holder has gone, its answers end with its windows, and the
    // text can be read by anyone again.
    holder.reset();
    std::size_t bytes = 0;
    EXPECT_TRUE(wait_until([&] { return (bytes = text_bytes_offered()) > 0; }))
        << "the clipboard's text still offers " << bytes << " bytes";
    auto back = reader_->read(SelectionName::clipboard, "UTF8_STRING", 64u << 20, {});
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->bytes == text) << back->bytes.size() << " bytes came back";
}

}  // namespace
}  // namespace vornask
