// A back end's own X connection, watched from a second connection of the
// test's on a private X server.
#include <gtest/gtest.h>

#include <utility>

#include "platform/x11/base/x_client.h"
// After GoogleTest: Xlib's macros spoil its names.
#include <X11/Xlib.h>

namespace vornask {
namespace {

class XClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        observer_ = open_x_display(nullptr).value_or(nullptr);
        ASSERT_NE(observer_, nullptr) << "no X display";
    }

    // Whether `window` exists, and the events some client selected on it.
    bool exists(Window window, long* events = nullptr) {
        XWindowAttributes attributes{};
        Status status = XGetWindowAttributes(observer_.get(), window, &attributes);
        take_x_error(observer_.get());
        if (status != 0 && events) *events = attributes.all_event_masks;
        return status != 0;
    }

    XDisplayHandle observer_;
};

TEST_F(XClientTest, HiddenWindowLivesAsLongAsTheClientAndReportsPropertyChanges) {
    auto bare = XClient::open(nullptr, XClient::HiddenWindow::no);
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_EQ(bare->window(), static_cast<Window>(None));

    auto opened = XClient::open(nullptr, XClient::HiddenWindow::yes);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    XClient client = std::move(*opened);
    Window window = client.window();
    ASSERT_NE(window, static_cast<Window>(None));
    XSync(client.display(), False);
    long events = 0;
    ASSERT_TRUE(exists(window, &events));
    EXPECT_TRUE(events & PropertyChangeMask);

    // Moved into another client, the window and connection go with it.
    XClient moved;
    moved = std::move(client);
    EXPECT_EQ(client.display(), nullptr);
    EXPECT_EQ(moved.window(), window);
    EXPECT_TRUE(exists(window));

    moved.close();
    EXPECT_EQ(moved.display(), nullptr);
    EXPECT_FALSE(exists(window));
}

TEST_F(XClientTest, ConnectionTheServerDropsIsReportedInsteadOfEndingTheProgram) {
    auto opened = XClient::open(nullptr, XClient::HiddenWindow::yes);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    XClient client = std::move(*opened);
    XSync(client.display(), False);
    EXPECT_FALSE(client.lost());

    XKillClient(observer_.get(), client.window());
    XSync(observer_.get(), False);
    XSync(client.display(), False);  // meets the closed connection
    EXPECT_TRUE(client.lost());
    client.close();
    EXPECT_TRUE(client.lost());
}

TEST(XClientOpen, UnreachableDisplayFailsWithItsMessage) {
    auto opened = XClient::open(":4093", XClient::HiddenWindow::yes);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "连接不上 X 显示服务");
}

}  // namespace
}  // namespace vornask
