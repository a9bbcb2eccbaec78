// The two files that hold keys and tokens are saved so that a crash cannot
// lose the rename, and never through a symbolic link.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "account/account.h"
#include "account_fixture.h"
#include "settings/settings_json.h"
#include "settings/settings_store.h"
#include "support/file_text.h"
#include "support/folder_sync_probe.h"

namespace vornask {
namespace {

namespace fs = std::filesystem;

class SavedFiles : public testing_account::AccountFixture {};

// Each save replaces a file that already holds other text, and the probe reports what the watched
// file held at each folder flush. The last flush must show the new text: one made before the
// rename would still show "older content" and fail here.
TEST_F(SavedFiles, TheFolderIsFlushedAfterTheRename) {
    Settings settings = default_settings();
    settings.llm.api_key = "sk-new";
    const std::string settings_text = settings_pretty_json(settings);
    const Session login{server.base_url(), "e@x", "tok"};
    // The account file's text is whatever its writer makes of the login.
    ASSERT_FALSE(write_account_file(account_path(), login).has_value());
    const std::string account_text = read_file_text(account_path());

    struct Case {
        const char* file;
        std::function<void()> save;
        std::string saved;
    } cases[] = {
        {"settings.json",
         [&] { ASSERT_TRUE(write_settings_file(dir / "settings.json", settings)); },
         settings_text},
        {"account.json",
         [&] { ASSERT_FALSE(write_account_file(account_path(), login).has_value()); },
         account_text},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / c.file) << "older content";
        folder_sync_probe::start(c.file);
        // An ASSERT inside a save lambda returns from that lambda only, so after a failed save the
        // loop still goes on to the flush checks.
        c.save();
        auto flushes = folder_sync_probe::taken();
        ASSERT_FALSE(flushes.empty()) << c.file;
        // Both sides are made canonical so that two spellings of one folder compare equal.
        EXPECT_EQ(fs::canonical(flushes.back().folder), fs::canonical(dir)) << c.file;
        EXPECT_EQ(flushes.back().watched_content, c.saved) << c.file;
    }
}

TEST_F(SavedFiles, TheLoginIsNeverWrittenThroughASymbolicLink) {
    fs::path elsewhere = dir / "elsewhere";
    std::ofstream(elsewhere) << "not ours";
    fs::path temporary = dir / "account.json.tmp";
    // The link sits at the temporary name the save wants to write, so a writer that followed it
    // would replace "not ours" in the other file.
    fs::create_symlink(elsewhere, temporary);

    log_in_as("tok");
    account.save_account();
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[ERROR] 保存登录状态失败：" +
                                                       temporary.string() +
                                                       " 是符号链接，为安全起见不会跟随它写入"});
    EXPECT_EQ(read_file_text(elsewhere), "not ours");
    EXPECT_FALSE(fs::exists(account_path()));
    // A refused save costs only the file: the login stays usable in memory.
    EXPECT_EQ(account.current_token(), "tok");
}

}  // namespace
}  // namespace vornask
