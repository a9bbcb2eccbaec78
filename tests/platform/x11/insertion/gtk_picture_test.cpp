// A picture copied in a real GTK 3 program, through the X11 insertion
// platform's snapshot and restore. GTK offers a picture in 14 forms and
// encodes it anew each time one is asked for; it refuses the 8 icon forms
// for a picture over 256 pixels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop_clients.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "platform/x11/insertion/x11_insertion_platform.h"

namespace vornask {
namespace {

// How long GTK or the X server may take to answer: a stop for a run that
// hangs, never the verdict.
constexpr std::chrono::milliseconds kGtkPatience{120'000};
constexpr std::size_t kBudget = 64u << 20;

const std::vector<std::string> kIconForms = {"image/x-icon",   "image/x-ico",     "image/x-win-bitmap",
                                             "image/vnd.microsoft.icon", "application/ico", "image/ico",
                                             "image/icon",     "text/ico"};

bool is_meta(const std::string& target) {
    return target == "TARGETS" || target == "MULTIPLE" || target == "TIMESTAMP" || target == "SAVE_TARGETS";
}

// GTK's TIFF (written by libtiff, little-endian, in one strip) has its
// directory at an even offset; when the picture's data ends one byte short
// of it, the byte between is never written and holds whatever was in
// memory: any two answers may differ there, or happen to agree. Its offset,
// when there is one.
std::optional<std::size_t> tiff_padding(const std::string& tiff) {
    auto number = [&](std::size_t at, std::size_t bytes) -> std::optional<std::uint32_t> {
        if (at + bytes > tiff.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(tiff[at + i]);
        return value;
    };
    if (tiff.compare(0, 4, std::string("II*\0", 4)) != 0) return std::nullopt;
    const auto directory = number(4, 4);
    const auto entries = directory ? number(*directory, 2) : std::nullopt;
    if (!entries) return std::nullopt;
    std::optional<std::uint32_t> strip_offset, strip_bytes;
    for (std::uint32_t i = 0; i < *entries; ++i) {
        const std::size_t entry = *directory + 2 + 12 * std::size_t{i};
        const auto tag = number(entry, 2), type = number(entry + 2, 2), count = number(entry + 4, 4);
        if (!tag || !type || count != 1u) continue;
        const auto value = number(entry + 8, *type == 3 ? 2 : 4);  // SHORT or LONG
        if (*tag == 273) strip_offset = value;
        if (*tag == 279) strip_bytes = value;
    }
    if (!strip_offset || !strip_bytes || std::size_t{*strip_offset} + *strip_bytes + 1 != *directory)
        return std::nullopt;
    return *directory - 1;
}

// What GTK gives for one form, asked twice: none when it refused. Bytes
// that differ between the two answers, or that GTK never writes, are GTK's
// to vary; every other byte is the picture's.
struct GtkForm {
    std::string target;
    std::optional<SelectionTarget> first;
    std::string varies;  // per byte of `first`: 1 where it may differ
};

::testing::AssertionResult same_but_where_gtk_varies(const GtkForm& gtk, const SelectionTarget& got) {
    const SelectionTarget& want = *gtk.first;
    if (got.type != want.type || got.format != want.format)
        return ::testing::AssertionFailure() << "type " << got.type << "/" << got.format << ", GTK's " << want.type
                                             << "/" << want.format;
    if (got.bytes.size() != want.bytes.size())
        return ::testing::AssertionFailure() << got.bytes.size() << " bytes, GTK's " << want.bytes.size();
    for (std::size_t i = 0; i < want.bytes.size(); ++i)
        if (!gtk.varies[i] && got.bytes[i] != want.bytes[i])
            return ::testing::AssertionFailure() << "byte " << i << " of " << want.bytes.size() << " differs";
    return ::testing::AssertionSuccess();
}

class GtkPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/vornask-gtk-picture-XXXXXX";
        folder_ = mkdtemp(pattern);
    }

    void SetUp() override {
        auto platform = X11InsertionPlatform::open();
        ASSERT_TRUE(platform.has_value()) << platform.error();
        platform_ = std::move(*platform);
        platform_->set_patience(kGtkPatience);
        auto reader = SelectionReader::open();
        ASSERT_TRUE(reader.has_value()) << reader.error();
        reader_ = std::move(*reader);
        reader_->set_answer_wait(kGtkPatience);
    }

    // Each form the clipboard's owner offers, read twice.
    std::vector<GtkForm> read_each_form_twice() {
        std::vector<GtkForm> forms;
        auto offered = reader_->targets(SelectionName::clipboard, {});
        EXPECT_TRUE(offered.has_value());
        if (!offered) return forms;
        for (const std::string& target : *offered) {
            if (is_meta(target)) continue;
            GtkForm form{target, std::nullopt, {}};
            auto first = reader_->read(SelectionName::clipboard, target, kBudget, {});
            auto second = reader_->read(SelectionName::clipboard, target, kBudget, {});
            EXPECT_EQ(first.has_value(), second.has_value()) << target;
            if (first) {
                EXPECT_EQ(first->bytes.size(), second ? second->bytes.size() : 0) << target;
                form.varies.assign(first->bytes.size(), 0);
                for (std::size_t i = 0; second && i < std::min(first->bytes.size(), second->bytes.size()); ++i)
                    form.varies[i] = first->bytes[i] != second->bytes[i];
                if (auto unwritten = target == "image/tiff" ? tiff_padding(first->bytes) : std::nullopt)
                    form.varies[*unwritten] = 1;
                form.first = std::move(*first);
            } else {
                EXPECT_EQ(first.error(), ReadMiss::unavailable) << target;
            }
            forms.push_back(std::move(form));
        }
        return forms;
    }

    static inline std::string folder_;
    std::unique_ptr<X11InsertionPlatform> platform_;
    std::unique_ptr<SelectionReader> reader_;
};

struct PictureCase {
    DesktopClient::Picture picture;
    bool icons;  // whether GTK has the icon forms (256 pixels at most)
};

// Saved while GTK holds the picture, the dictated text put on the clipboard
// and the picture put back: every form GTK has comes back as GTK gives it,
// and the forms it refuses are not offered.
TEST_F(GtkPicture, EveryFormGtkHasComesBackByteForByte) {
    const PictureCase cases[] = {{{64, 48, 8}, true}, {{640, 480, 8}, false}, {{1920, 1200, 8}, false}};
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height));
        DesktopClient gtk(folder_, c.picture);
        ASSERT_TRUE(gtk.up()) << gtk.trouble();
        ASSERT_TRUE(wait_until([&] { return gtk.started(); }, kGtkPatience));
        const std::vector<GtkForm> forms = read_each_form_twice();
        ASSERT_EQ(forms.size(), 14u);
        std::vector<std::string> kept;
        for (const GtkForm& form : forms) {
            const bool icon = std::find(kIconForms.begin(), kIconForms.end(), form.target) != kIconForms.end();
            EXPECT_EQ(form.first.has_value(), !icon || c.icons) << form.target;
            if (form.first) kept.push_back(form.target);
        }

        std::atomic<bool> never{false};
        SnapshotOutcome saved = platform_->snapshot_clipboard(Selection::clipboard, kBudget, never);
        ASSERT_EQ(saved.kind, SnapshotOutcome::Kind::saved);
        ASSERT_TRUE(platform_->write_clipboard_text(Selection::clipboard, "口述的文字", true));
        ASSERT_TRUE(platform_->restore_clipboard(Selection::clipboard, *saved.snapshot));

        auto offered = reader_->targets(SelectionName::clipboard, {});
        ASSERT_TRUE(offered.has_value());
        std::erase_if(*offered, is_meta);
        EXPECT_EQ(*offered, kept);
        for (const GtkForm& form : forms) {
            if (!form.first) continue;
            auto back = reader_->read(SelectionName::clipboard, form.target, kBudget, {});
            ASSERT_TRUE(back.has_value()) << form.target;
            EXPECT_TRUE(same_but_where_gtk_varies(form, *back)) << form.target;
        }
    }
}

}  // namespace
}  // namespace vornask
