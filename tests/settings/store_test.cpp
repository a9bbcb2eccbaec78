// settings.json on disk: loading bad files without losing them, the atomic
// private write, migration of the older layout and hotkey repair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "settings/account_file.h"
#include "settings/data_dir.h"
#include "settings/settings_json.h"
#include "settings/settings_store.h"
#include "support/file_text.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next step reads it. Binary mode and the string's own length keep zero bytes, as in
// the Utf16 case.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The mask drops the file type and keeps the permission bits, so a regular file comes out as plain
// 0600. stat follows links: given a link, it reports the rights of the target.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Gives each test an empty folder of its own and captures the log from before the test body until
// after it. The suites below differ in name and parameters but share these paths.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, since mkdtemp writes the name it chose over the
        // X characters.
        char name[] = "/tmp/vornask-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        path_ = dir_ / "settings.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // These two names must match the ones the store uses. Tests put a folder or a link at them to
    // make a certain step fail.
    fs::path backup() const { return dir_ / "settings.json.broken"; }
    fs::path tmp() const { return dir_ / "settings.json.tmp"; }

    fs::path dir_;
    fs::path path_;
    LogCapture log_;
};

// ---------------------------------------------------------------------------
// Loading

using LoadSettings = TempDir;

// A first start has no file yet, which is no fault: nothing is logged, and the defaults are not
// written out.
TEST_F(LoadSettings, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
    EXPECT_EQ(load_settings_file(path_), default_settings());
    EXPECT_TRUE(log_.messages().empty());
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Bytes that cannot be used as settings, and the warnings they cause, in order.
struct BadFileCase {
    const char* name;
    // A std::string, because the Utf16 case contains zero bytes that would end a C string.
    std::string bytes;
    // WARN lines with {backup} standing for the backup's path.
    std::vector<std::string> warnings;
};

// Has the same shape as nested() in the reader's tests: the object is the first level and the
// arrays are the rest.
std::string nested_file(int levels) {
    return R"({"x":)" + std::string(static_cast<std::size_t>(levels - 1), '[') +
           std::string(static_cast<std::size_t>(levels - 1), ']') + "}";
}

// Imitates a save that broke off. The cut comes just before the key, after the comma, the line
// break and two blanks of indentation, which is why the CutOffMidWrite row expects column 2. Its
// line number 48 moves when a default written before the hotkeys gains or loses a line.
std::string cut_off_file() {
    std::string text = settings_pretty_json(default_settings());
    return text.substr(0, text.find("\"hotkeys\""));
}

// The fixed beginning and end of a parse warning; a row puts the reader's message between them.
const std::string kParseFault = "[WARN] 设置文件解析失败：";
const std::string kBackedUp = "，已备份到 {backup}，先使用默认设置";

// The bytes come from the row, the folder and the log from TempDir.
class LoadBadFile : public TempDir, public testing::WithParamInterface<BadFileCase> {};

// A file that cannot be read must not cost the user anything: it stays in place byte for byte, a
// copy goes beside it, and the program runs on the defaults.
TEST_P(LoadBadFile, UsesDefaultsWarnsAndKeepsTheFile) {
    write_file(path_, GetParam().bytes);
    EXPECT_EQ(load_settings_file(path_), default_settings());

    std::vector<std::string> expected;
    // Taken by value, since the placeholder is replaced in the copy and the parameter is const.
    for (std::string line : GetParam().warnings) {
        // 8 is the length of "{backup}". A warning without the placeholder would make replace
        // throw, so each row must have it.
        line.replace(line.find("{backup}"), 8, backup().string());
        expected.push_back(line);
    }
    EXPECT_EQ(log_.messages(), expected);
    EXPECT_EQ(read_file_text(path_), GetParam().bytes) << "the user's file must stay as it was";
    EXPECT_EQ(read_file_text(backup()), GetParam().bytes);
    // The copy may hold the user's keys, so it is for the owner alone whatever rights the settings
    // file had.
    EXPECT_EQ(mode_of(backup()), 0600u);
    EXPECT_FALSE(fs::exists(tmp()));
}

// The Utf16 row gives its length, 6, because the literal holds zero bytes. It expects two
// warnings: one for the encoding, then one for the parse of the text after bad bytes were
// replaced. DeepNesting has 200 levels but fails at column 132, where level 128 opens, so the
// reader stops there and does not go on to the end.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadBadFile,
    testing::Values(
        BadFileCase{"Empty", "", {kParseFault + "EOF while parsing a value at line 1 column 0" + kBackedUp}},
        BadFileCase{"WhiteSpaceOnly", " \n \t",
                    {kParseFault + "EOF while parsing a value at line 2 column 2" + kBackedUp}},
        BadFileCase{"Utf16",
                    std::string("\xFF\xFE{\0}\0", 6),
                    {"[WARN] 设置文件不是 UTF-8 编码，部分中文可能显示成乱码" + kBackedUp,
                     kParseFault + "expected value at line 1 column 1" + kBackedUp}},
        BadFileCase{"DuplicateKeys", R"({"llm": {}, "llm": {}})",
                    {kParseFault + "duplicate field `llm` at line 1 column 17" + kBackedUp}},
        BadFileCase{"WrongType", R"({"llm": {"timeoutSecs": 60.0}})",
                    {kParseFault + "invalid type: floating point `60.0`, expected u64 at line 1 "
                                   "column 28" + kBackedUp}},
        BadFileCase{"TextNull", R"({"appearance": {"theme": null}})",
                    {kParseFault + "invalid type: null, expected a string at line 1 column 29" +
                     kBackedUp}},
        BadFileCase{"DeepNesting", nested_file(200),
                    {kParseFault + "recursion limit exceeded at line 1 column 132" + kBackedUp}},
        BadFileCase{"CutOffMidWrite", cut_off_file(),
                    {kParseFault + "EOF while parsing a value at line 48 column 2" + kBackedUp}}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader removes the mark before parsing; settings_from_json itself refuses it. A file with
// the mark is a normal file, so there is no warning and no backup.
TEST_F(LoadSettings, ByteOrderMarkIsSkipped) {
    write_file(path_, "\xEF\xBB\xBF{\"stt\": {\"language\": \"en\"}}");
    Settings s = load_settings_file(path_);
    EXPECT_EQ(s.stt.language, "en");
    EXPECT_TRUE(log_.messages().empty());
    EXPECT_FALSE(fs::exists(backup()));
}

// The byte FF is never valid, and C3 needs a second byte that the blank is not, so each becomes
// one U+FFFD. The result is still valid JSON and its values are used, but the original bytes would
// be lost at the next save, hence the backup.
TEST_F(LoadSettings, BytesThatAreNotUtf8AreBackedUpAndReplaced) {
    std::string bytes = "{\"stt\": {\"hotwords\": \"a\xFF\xC3 b\"}}";
    write_file(path_, bytes);
    Settings s = load_settings_file(path_);
    EXPECT_EQ(s.stt.hotwords, "a\uFFFD\uFFFD b");
    EXPECT_EQ(log_.messages(),
              std::vector<std::string>{"[WARN] 设置文件不是 UTF-8 编码，部分中文可能显示成乱码，已备份到 " +
                                       backup().string() + "，先使用默认设置"});
    EXPECT_EQ(read_file_text(backup()), bytes);
    EXPECT_EQ(read_file_text(path_), bytes);
}

TEST_F(LoadSettings, AFailedBackupGivesTheShortWarning) {
    write_file(path_, "{");
    // A folder at the backup's path makes the copy fail. The warning then must not claim that
    // there is a backup.
    fs::create_directory(backup());
    EXPECT_EQ(load_settings_file(path_), default_settings());
    EXPECT_EQ(log_.messages(),
              std::vector<std::string>{
                  kParseFault + "EOF while parsing an object at line 1 column 1，先使用默认设置"});
}

TEST_F(LoadSettings, AnUnreadableFileIsRetriedThenReported) {
    // A folder can be opened for reading, but reading from it fails with error 21, so this reaches
    // the fault of a read and not that of a missing file.
    fs::create_directory(path_);
    EXPECT_EQ(load_settings_file(path_), default_settings());
    // The copy of a folder fails too, so the warning takes its short form.
    EXPECT_EQ(log_.messages(), std::vector<std::string>{
                                   "[WARN] 读取设置文件失败：Is a directory (os error 21)，先使用默认设置"});
}

// What may stand at the path of settings.json or account.json instead of a
// small file. A FIFO used to hold start-up for ever, a link to /dev/zero to
// fill the memory.
struct StrangeFileCase {
    // Also selects the check in expect_untouched, so a renamed row has to be renamed there too.
    const char* name;
    // Returns nothing, which allows an ASSERT inside the Fifo row's function.
    std::function<void(const fs::path&)> make;
    // The reason in the WARN line; empty when the file is read.
    std::string reason;
};

// GoogleTest calls this to show a parameter. Without it the raw bytes of the struct would be
// printed, function object included.
void PrintTo(const StrangeFileCase& c, std::ostream* os) { *os << c.name; }

// A file of exactly `size` bytes holding `json`, padded with blanks.
void write_padded(const fs::path& path, const std::string& json, std::size_t size) {
    // resize pads when size is larger than the text and would cut the JSON when smaller. Blanks
    // after the value are allowed, so the padded file still parses.
    std::string bytes = json;
    bytes.resize(size, ' ');
    write_file(path, bytes);
}

// 16 times 1048576 is 16777216, the number in the message below; change both together.
constexpr std::size_t kLimit = 16u << 20;
const std::string kTooLarge = "文件太大（超过 16777216 字节）";

// The two regular files lie on either side of the limit: exactly 16777216 bytes is read, one more
// is refused. Their JSON serves both readers, as the settings reader skips "token" and the account
// reader skips "general".
const StrangeFileCase kStrangeFiles[] = {
    {"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "不是普通文件"},
    {"LinkToDevZero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
     "不是普通文件"},
    {"Directory", [](const fs::path& p) { fs::create_directory(p); },
     "Is a directory (os error 21)"},
    {"OverTheLimit",
     [](const fs::path& p) {
         write_padded(p, R"({"general": {"historyLimit": 5}, "token": "t"})", kLimit + 1);
     },
     kTooLarge},
    {"AtTheLimit",
     [](const fs::path& p) {
         write_padded(p, R"({"general": {"historyLimit": 5}, "token": "t"})", kLimit);
     },
     ""},
};

// Puts the same strange files at the settings path and at the account path, and shares the guard
// against a read that does not return.
class StrangeFile : public TempDir, public testing::WithParamInterface<StrangeFileCase> {
protected:
    // Runs `read` on a thread of its own so that a read that waits fails the
    // test instead of hanging it; a FIFO is then opened for writing and
    // closed, which ends the wait.
    template <class F>
    auto without_hanging(const fs::path& path, F read) -> decltype(read()) {
        using T = decltype(read());
        // The detached thread shares ownership of the promise, so it stays valid while set_value
        // finishes, even if this function has already returned.
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        // read is copied into the thread, and for the same reason the callers capture their paths
        // by value and not by reference.
        std::thread([promise, read] { promise->set_value(read()); }).detach();
        // A guard against a hang, not a measure of speed.
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waits on what stands at " << path;
            // Each new attempt to read waits again.
            while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it,
                // so this loop cannot get stuck itself. When a reader is waiting, open succeeds,
                // and the close gives that reader the end of the file.
                int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
        // Reached only when the value is ready, so the fixture is not torn down while the read
        // still runs.
        return future.get();
    }

    // What stands at the path is left as it was.
    void expect_untouched(const fs::path& path) {
        const std::string name = GetParam().name;
        // symlink_status looks at the link itself and not at what it points to.
        auto type = fs::symlink_status(path).type();
        if (name == "Fifo") {
            EXPECT_EQ(type, fs::file_type::fifo);
        } else if (name == "LinkToDevZero") {
            EXPECT_EQ(fs::read_symlink(path), "/dev/zero");
        } else if (name == "Directory") {
            EXPECT_TRUE(fs::is_empty(path));
        } else {
            ASSERT_EQ(type, fs::file_type::regular);
            // An empty reason marks the row that is read, whose file has kLimit bytes; the refused
            // one has one byte more.
            EXPECT_EQ(fs::file_size(path), GetParam().reason.empty() ? kLimit : kLimit + 1);
        }
    }
};

// The warning must come once and in its short form, and nothing may be left beside the file.
TEST_P(StrangeFile, SettingsFallBackToTheDefaultsWithOneWarning) {
    GetParam().make(path_);
    Settings s = without_hanging(path_, [p = path_] { return load_settings_file(p); });
    if (GetParam().reason.empty()) {
        // 5 differs from the default of 20, so this shows that the file was really read.
        EXPECT_EQ(s.general.history_limit, 5u);
        EXPECT_TRUE(log_.messages().empty());
    } else {
        EXPECT_EQ(s, default_settings());
        // No copy either: the backup reads the same way.
        EXPECT_EQ(log_.messages(),
                  std::vector<std::string>{"[WARN] 读取设置文件失败：" + GetParam().reason +
                                           "，先使用默认设置"});
        EXPECT_FALSE(fs::exists(backup()));
    }
    expect_untouched(path_);
    EXPECT_FALSE(fs::exists(tmp()));
}

// Account files go through the same limits as settings files, but a refused one gives an empty
// session, which means signed out, and a warning of its own.
TEST_P(StrangeFile, TheAccountFileIsReadOnlyWhenItIsASmallFileOrWarnedOf) {
    fs::path account = dir_ / "account.json";
    GetParam().make(account);
    Session session = without_hanging(account, [account] { return read_session_file(account); });
    if (GetParam().reason.empty()) {
        // The file holds only the token, so server and email are empty.
        EXPECT_EQ(session, (Session{"", "", "t"}));
        EXPECT_TRUE(log_.messages().empty());
    } else {
        EXPECT_EQ(session, Session{});
        EXPECT_EQ(log_.messages(),
                  std::vector<std::string>{"[WARN] 读取账号文件失败：" + GetParam().reason +
                                           "，先按未登录处理"});
    }
    expect_untouched(account);
}

INSTANTIATE_TEST_SUITE_P(Table, StrangeFile, testing::ValuesIn(kStrangeFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The older backup has wider rights on purpose: the new one must be 0600 and must not take over
// 0644 from the file it replaces.
TEST_F(LoadSettings, TheBackupReplacesAnOlderOne) {
    write_file(backup(), "old backup");
    fs::permissions(backup(), fs::perms(0644));
    write_file(path_, "[");
    load_settings_file(path_);
    EXPECT_EQ(read_file_text(backup()), "[");
    EXPECT_EQ(mode_of(backup()), 0600u);
}

// Both sections use the older layout. Loading moves them to the built-in providers and drops the
// old address and model, but the file keeps its old text until something saves the settings.
TEST_F(LoadSettings, MigrationHappensInMemoryOnly) {
    std::string bytes = R"({"stt": {"baseUrl": "https://stt.vornask.com/v1", "apiKey": "k"},
                            "llm": {"baseUrl": "https://api.deepseek.com/v1", "model": "m"}})";
    write_file(path_, bytes);
    Settings s = load_settings_file(path_);
    EXPECT_EQ(s.stt.provider.value(), SpeechProvider::builtin);
    EXPECT_EQ(s.stt.base_url, std::nullopt);
    EXPECT_EQ(s.llm.provider.value(), LlmProvider::builtin);
    EXPECT_EQ(s.llm.model, "");
    EXPECT_EQ(read_file_text(path_), bytes);
    EXPECT_TRUE(log_.messages().empty());
}

// In contrast to migration, a repaired hotkey is saved at once.
TEST_F(LoadSettings, AnUnusableHotkeyIsRepairedAndWrittenBack) {
    write_file(path_, R"({"hotkeys": {"dictation": "", "command": "RCtrl"}, "rules": []})");
    Settings s = load_settings_file(path_);
    EXPECT_EQ(s.hotkeys.dictation, "RAlt");
    EXPECT_EQ(log_.messages(),
              std::vector<std::string>{
                  "[WARN] 听写快捷键「」不能用（快捷键格式不对：「」），已恢复成右 Alt"});
    // Comparing with the whole text of s shows that the rest of the loaded settings is written as
    // well. The empty rules list is part of that and must not turn back into the default rules.
    EXPECT_EQ(read_file_text(path_), settings_pretty_json(s));
    EXPECT_TRUE(s.rules.empty());
    EXPECT_EQ(mode_of(path_), 0600u);
}

// ---------------------------------------------------------------------------
// Writing

using WriteSettings = TempDir;

// Both the old file and a leftover temporary one are readable by others, so the 0600 at the end
// can come from neither of them.
TEST_F(WriteSettings, ReplacesTheFileWithAPrivateOneAndLeavesNoTemporary) {
    write_file(path_, "old");
    fs::permissions(path_, fs::perms(0644));
    write_file(tmp(), "left by a failed save");
    fs::permissions(tmp(), fs::perms(0666));
    Settings s = default_settings();
    // Cleared to pin how an empty map is written: as {} on one line.
    s.stt.channels.clear();

    auto written = write_settings_file(path_, s);
    ASSERT_TRUE(written) << written.error();
    std::string text = read_file_text(path_);
    EXPECT_EQ(text, settings_pretty_json(s));
    EXPECT_NE(text.find("\"channels\": {}"), std::string::npos);
    // The text ends with the closing brace, without a line break after it.
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(mode_of(path_), 0600u);
    EXPECT_FALSE(fs::exists(tmp()));
}

TEST_F(WriteSettings, AFailedTemporaryFileLeavesTheFileUntouched) {
    write_file(path_, "user's file");
    // A folder at the temporary path makes the first step fail, before anything touches
    // settings.json.
    fs::create_directory(tmp());
    auto written = write_settings_file(path_, default_settings());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "写入设置失败：Is a directory (os error 21)");
    EXPECT_EQ(read_file_text(path_), "user's file");
}

// Here the temporary file is written and the rename fails, as a file cannot replace a folder. The
// message starts differently from that of a failed write, so the two steps can be told apart, and
// the new settings survive in the temporary file.
TEST_F(WriteSettings, AFailedRenameKeepsTheTemporaryFile) {
    fs::create_directory(path_);
    write_file(path_ / "inside", "x");
    auto written = write_settings_file(path_, default_settings());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "保存设置失败：Is a directory (os error 21)");
    EXPECT_EQ(read_file_text(tmp()), settings_pretty_json(default_settings()));
    EXPECT_EQ(mode_of(tmp()), 0600u);
}

TEST_F(WriteSettings, ANonFiniteTemperatureIsNeverWritten) {
    write_file(path_, "user's file");
    Settings s = default_settings();
    // JSON has no way to write infinity. The reader can produce it from a number such as 1e39, so
    // the writer has to refuse it, and no temporary file may remain afterwards.
    s.llm.temperature = std::numeric_limits<float>::infinity();
    auto written = write_settings_file(path_, s);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "写入设置失败：temperature 不是有限的数值");
    EXPECT_EQ(read_file_text(path_), "user's file");
    EXPECT_FALSE(fs::exists(tmp()));
}

TEST_F(WriteSettings, NeverWritesThroughASymbolicLink) {
    write_file(path_, "user's file");
    fs::path elsewhere = dir_ / "elsewhere";
    write_file(elsewhere, "not ours");
    // If the writer followed this link, the settings would overwrite a file that is not the
    // program's.
    fs::create_symlink(elsewhere, tmp());
    auto written = write_settings_file(path_, default_settings());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              "写入设置失败：" + tmp().string() + " 是符号链接，为安全起见不会跟随它写入");
    EXPECT_EQ(read_file_text(elsewhere), "not ours");
    EXPECT_EQ(read_file_text(path_), "user's file");
}

// The same rule for the copy of a bad file. The refused backup counts as a failed one, so the
// warning is the short form without a path.
TEST_F(LoadSettings, TheBackupIsNeverWrittenThroughASymbolicLink) {
    fs::path elsewhere = dir_ / "elsewhere";
    write_file(elsewhere, "not ours");
    fs::create_symlink(elsewhere, backup());
    write_file(path_, "{");
    EXPECT_EQ(load_settings_file(path_), default_settings());
    EXPECT_EQ(log_.messages(),
              std::vector<std::string>{
                  kParseFault + "EOF while parsing an object at line 1 column 1，先使用默认设置"});
    EXPECT_EQ(read_file_text(elsewhere), "not ours");
}

// What start-up finds of earlier runs: files with wider rights than the
// program gives them now, and the temporary file of a save that was killed.
TEST_F(TempDir, StartUpTightensTheFilesAndClearsKilledSaves) {
    struct Case {
        const char* file;
        unsigned mode;
        unsigned tightened;
    } cases[] = {
        {"settings.json", 0644, 0600},
        {"settings.json", 0666, 0600},
        {"settings.json", 0604, 0600},
        {"settings.json", 0600, 0600},
        {"settings.json", 0400, 0400},
        {"account.json", 0644, 0600},
        {"account.json", 0640, 0600},
    };
    const std::string settings_text = settings_pretty_json(default_settings());
    const std::string account_text = R"({"server": "https://s", "email": "e@x", "token": "t"})";
    for (const auto& c : cases) {
        fs::path file = dir_ / c.file;
        // Only the last extension is replaced, so settings.json becomes settings.json.tmp. The
        // path is copied first because replace_extension changes it in place.
        fs::path killed = fs::path(file).replace_extension("json.tmp");
        bool settings = std::string(c.file) == "settings.json";
        write_file(file, settings ? settings_text : account_text);
        fs::permissions(file, fs::perms(c.mode));
        write_file(killed, "half of a save");
        fs::permissions(killed, fs::perms(0644));

        // The reader that belongs to the file does the tightening and the clearing, so each is
        // called on its own file.
        if (settings) EXPECT_EQ(load_settings_file(file), default_settings()) << c.file;
        else EXPECT_EQ(read_session_file(file), (Session{"https://s", "e@x", "t"})) << c.file;

        EXPECT_EQ(mode_of(file), c.tightened) << c.file << " " << std::oct << c.mode;
        EXPECT_FALSE(fs::exists(killed)) << c.file;
        // The next row starts from a fresh file and cannot inherit these rights.
        fs::remove(file);
    }
    // Tightening and clearing are silent. This is checked before the links below, whose target is
    // no JSON and may cause a warning.
    EXPECT_TRUE(log_.messages().empty());

    // Only a regular file is taken for a killed save; a link is not followed
    // and what it points at keeps its rights.
    fs::path elsewhere = dir_ / "elsewhere";
    write_file(elsewhere, "not ours");
    fs::permissions(elsewhere, fs::perms(0644));
    fs::create_symlink(elsewhere, tmp());
    fs::create_symlink(elsewhere, path_);
    // The returned settings do not matter here, only what happened to the links and to their
    // target.
    load_settings_file(path_);
    EXPECT_TRUE(fs::is_symlink(tmp()));
    EXPECT_EQ(mode_of(elsewhere), 0644u);
    EXPECT_EQ(read_file_text(elsewhere), "not ours");
}

// ---------------------------------------------------------------------------
// Hotkey repair

struct RepairCase {
    const char* name;
    const char* dictation;
    const char* command;
    const char* warning;  // nullptr: nothing to repair
    const char* repaired_dictation;
    const char* repaired_command;
};

class RepairHotkeys : public TempDir, public testing::WithParamInterface<RepairCase> {};

// The log and the file go together: a repair gives one warning and a saved file, and a usable pair
// gives neither.
TEST_P(RepairHotkeys, ReplacesAndReportsInOneLine) {
    const RepairCase& c = GetParam();
    Settings s = default_settings();
    s.hotkeys.dictation = c.dictation;
    s.hotkeys.command = c.command;
    // The path serves for saving the repaired settings; no file exists there beforehand.
    repair_hotkeys(s, path_);
    EXPECT_EQ(s.hotkeys.dictation, c.repaired_dictation);
    EXPECT_EQ(s.hotkeys.command, c.repaired_command);
    if (c.warning == nullptr) {
        EXPECT_TRUE(log_.messages().empty());
        EXPECT_FALSE(fs::exists(path_));
    } else {
        EXPECT_EQ(log_.messages(), std::vector<std::string>{std::string("[WARN] ") + c.warning});
        EXPECT_EQ(read_file_text(path_), settings_pretty_json(s));
    }
}

// An unusable key first goes back to its default, and conflicts are looked for afterwards. In a
// conflict dictation keeps its key and the rewrite key changes, to RCtrl, or to RAlt when
// dictation already covers RCtrl. In RepairThenConflict "Ctrl+A+B" has two ordinary keys and
// becomes RCtrl, which dictation holds, so it ends as RAlt, with both steps in one line. "Ctrl"
// and "RCtrl" conflict too, because the first covers the second.
INSTANTIATE_TEST_SUITE_P(
    Table, RepairHotkeys,
    testing::Values(
        RepairCase{"Defaults", "RAlt", "RCtrl", nullptr, "RAlt", "RCtrl"},
        RepairCase{"EmptyDictation", "", "RCtrl",
                   "听写快捷键「」不能用（快捷键格式不对：「」），已恢复成右 Alt", "RAlt", "RCtrl"},
        RepairCase{"UnknownCommand", "Ctrl+Shift+Space", "Hyper",
                   "改写快捷键「Hyper」不能用（不认识的按键「Hyper」），已恢复成右 Ctrl",
                   "Ctrl+Shift+Space", "RCtrl"},
        RepairCase{"BothSame", "RAlt", "RAlt", "听写和改写的快捷键冲突，改写已改成 RCtrl", "RAlt",
                   "RCtrl"},
        RepairCase{"BothRCtrl", "RCtrl", "RCtrl", "听写和改写的快捷键冲突，改写已改成 RAlt", "RCtrl",
                   "RAlt"},
        RepairCase{"CoveredByDictation", "Ctrl", "RCtrl",
                   "听写和改写的快捷键冲突，改写已改成 RAlt", "Ctrl", "RAlt"},
        RepairCase{"RepairThenConflict", "RCtrl", "Ctrl+A+B",
                   "改写快捷键「Ctrl+A+B」不能用（快捷键「Ctrl+A+B」只能有一个非修饰键），已恢复成右 "
                   "Ctrl；听写和改写的快捷键冲突，改写已改成 RAlt",
                   "RCtrl", "RAlt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The repair must hold for the running program even if it cannot be saved.
TEST_F(TempDir, AFailedRepairWriteIsLoggedAndTheRepairStays) {
    // Makes the temporary file impossible to write, so the save fails after the settings in memory
    // were changed.
    fs::create_directory(tmp());
    Settings s = default_settings();
    s.hotkeys.command = "RAlt";
    repair_hotkeys(s, path_);
    EXPECT_EQ(s.hotkeys.command, "RCtrl");
    EXPECT_EQ(log_.messages(),
              (std::vector<std::string>{"[WARN] 听写和改写的快捷键冲突，改写已改成 RCtrl",
                                        "[ERROR] 写入设置失败：Is a directory (os error 21)"}));
    EXPECT_FALSE(fs::exists(path_));
}

// ---------------------------------------------------------------------------
// Migration

Settings with_llm(const char* provider, const char* base_url, const char* api_key) {
    // Starts from the defaults so that only the LLM section differs between the rows.
    Settings s = default_settings();
    s.llm.provider = LlmProviderChoice::read(provider);
    s.llm.base_url = base_url;
    s.llm.api_key = api_key;
    // The same model in every row shows whether migration cleared it or kept it.
    s.llm.model = "some-model";
    return s;
}

// The settings before migration and the three members it may change.
struct LlmMigrationCase {
    const char* name;
    Settings before;
    const char* provider;
    const char* base_url;
    const char* model;
};

class MigrateLlm : public testing::TestWithParam<LlmMigrationCase> {};

// Migration works on the object in place, so the parameter is copied first.
TEST_P(MigrateLlm, SettlesAnEmptyProvider) {
    Settings s = GetParam().before;
    migrate_legacy_settings(s);
    EXPECT_EQ(s.llm.provider.text(), GetParam().provider);
    EXPECT_EQ(s.llm.base_url, GetParam().base_url);
    EXPECT_EQ(s.llm.model, GetParam().model);
}

// Only a truly empty provider is settled; a single blank counts as set and stays. The former
// default address without a key becomes builtin and loses address and model. With a key it is the
// user's own account, so it becomes custom and keeps both. The comparison ignores blanks around
// the address, U+3000 included. A blank address gives builtin but is itself left as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, MigrateLlm,
    testing::Values(
        LlmMigrationCase{"FormerDefault", with_llm("", "https://api.deepseek.com/v1", ""),
                         "builtin", "", ""},
        LlmMigrationCase{"FormerDefaultWithBlanks",
                         with_llm("", " https://api.deepseek.com/v1\u3000", " "), "builtin", "", ""},
        LlmMigrationCase{"FormerDefaultWithKey", with_llm("", "https://api.deepseek.com/v1", "k"),
                         "custom", "https://api.deepseek.com/v1", "some-model"},
        LlmMigrationCase{"NoBaseUrl", with_llm("", "  ", "k"), "builtin", "  ", "some-model"},
        LlmMigrationCase{"OtherBaseUrl", with_llm("", "http://localhost:8080/v1", ""), "custom",
                         "http://localhost:8080/v1", "some-model"},
        LlmMigrationCase{"BlankProviderStays", with_llm(" ", "https://api.deepseek.com/v1", ""),
                         " ", "https://api.deepseek.com/v1", "some-model"},
        LlmMigrationCase{"SetProviderStays", with_llm("builtin", "x", ""), "builtin", "x",
                         "some-model"}),
    [](const auto& info) { return std::string(info.param.name); });

// An address in the older layout, and whether it belongs to the former built-in service.
struct SpeechMigrationCase {
    const char* name;
    std::optional<std::string> base_url;
    bool builtin;  // else: the "custom" channel holds the legacy values
};

class MigrateSpeech : public testing::TestWithParam<SpeechMigrationCase> {};

// The legacy members are cleared on both paths. What differs is whether their values are dropped,
// for the former host, or moved into the "custom" channel.
TEST_P(MigrateSpeech, MovesTheLegacyEndpoint) {
    Settings s = default_settings();
    // Neither builtin nor custom, so both outcomes are visible as a change.
    s.stt.provider = SpeechProvider::groq;
    s.stt.protocol = SpeechProtocol::http;
    // Fills the target channel beforehand, to show that it is left alone for the former host and
    // overwritten as a whole otherwise.
    const Channel old{"old", "old", "old", SpeechProtocolChoice::read("old")};
    s.stt.channels["custom"] = old;
    s.stt.base_url = GetParam().base_url;
    s.stt.api_key = "key";
    s.stt.model = "model";
    migrate_legacy_settings(s);

    EXPECT_EQ(s.stt.base_url, std::nullopt);
    EXPECT_EQ(s.stt.api_key, std::nullopt);
    EXPECT_EQ(s.stt.model, std::nullopt);
    if (GetParam().builtin) {
        EXPECT_EQ(s.stt.provider.value(), SpeechProvider::builtin);
        EXPECT_EQ(s.stt.channels.at("custom"), old);
    } else {
        EXPECT_EQ(s.stt.provider.value(), SpeechProvider::custom);
        // The address moves over exactly as written, with any blanks around it, and the protocol
        // is http and no longer "old".
        EXPECT_EQ(s.stt.channels.at("custom"), (Channel{*GetParam().base_url, "key", "model", SpeechProtocol::http}));
    }
    // "custom" and three others: migration replaces an entry and adds none.
    EXPECT_EQ(s.stt.channels.size(), 4u);
}

// What counts is the host of the parsed address, so case, port, path, user info, backslashes and
// an escaped dot make no difference. A longer host that merely begins with the former one is
// another host. Text that yields no valid host, for example because port 99999 is above 65535, is
// kept as a custom address.
INSTANTIATE_TEST_SUITE_P(
    Table, MigrateSpeech,
    testing::Values(
        SpeechMigrationCase{"FormerHost", "https://stt.vornask.com/v1", true},
        SpeechMigrationCase{"FormerHostAnyCasePortPath", " HTTPS://STT.Vornask.COM:8443/a/b?c ", true},
        SpeechMigrationCase{"FormerHostWithUserInfo", "wss://u:p@stt.vornask.com", true},
        SpeechMigrationCase{"FormerHostBackslashes", "http:\\\\stt.vornask.com\\v1", true},
        SpeechMigrationCase{"FormerHostEscaped", "https://stt%2Evornask.com/", true},
        SpeechMigrationCase{"FormerHostOtherScheme", "foo://STT.vornask.com/x", true},
        SpeechMigrationCase{"OtherHostWithBlanks", "  https://api.example.com/v1 ", false},
        SpeechMigrationCase{"LookalikeHost", "https://stt.vornask.com.example.net/v1", false},
        SpeechMigrationCase{"BadPort", "https://stt.vornask.com:99999/v1", false},
        SpeechMigrationCase{"NoScheme", "stt.vornask.com/v1", false},
        SpeechMigrationCase{"NoHost", "mailto:stt.vornask.com", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an address, the key and the model have nowhere to go and are dropped. Comparing the
// whole object shows that neither the provider nor a channel changed.
TEST(MigrateSpeech, BlankOrMissingBaseUrlOnlyDropsTheLegacyMembers) {
    for (std::optional<std::string> base_url : {std::optional<std::string>{},
                                                std::optional<std::string>{" \t"}}) {
        Settings s = default_settings();
        s.stt.base_url = base_url;
        s.stt.api_key = "key";
        s.stt.model = "model";
        migrate_legacy_settings(s);
        EXPECT_EQ(s, default_settings());
    }
}

// ---------------------------------------------------------------------------
// account.json and the data directory

TEST_F(TempDir, AccountFileIsReadOrSilentlyEmpty) {
    fs::path account = dir_ / "account.json";
    EXPECT_EQ(read_session_file(account), Session{});
    write_file(account, R"({"server": "https://s", "email": "e@x", "token": "t", "v": 2})");
    EXPECT_EQ(read_session_file(account), (Session{"https://s", "e@x", "t"}));
    // One bad member empties the whole session, and the valid server and email are not kept.
    write_file(account, R"({"server": "https://s", "email": "e@x", "token": null})");
    EXPECT_EQ(read_session_file(account), Session{});
    // The mark is a fault here, although the settings loader skips it.
    write_file(account, "\xEF\xBB\xBF{\"token\": \"t\"}");
    EXPECT_EQ(read_session_file(account), Session{});
    EXPECT_TRUE(log_.messages().empty());
}

// These tests change the process's environment, which later tests in the same run would see, so
// the old values are saved and put back.
class DataDir : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because setenv may invalidate the pointer getenv
            // returned. nullopt means the variable was not set, which is not the same as empty.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            // A variable that was not set is removed again and not set to an empty text.
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
        TempDir::TearDown();
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The parent folder does not exist either, and it is created with the same private rights.
TEST_F(DataDir, CreatedPrivateUnderXdgConfigHome) {
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    auto made = ensure_data_dir();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, dir_ / "config" / "com.zorvik.win");
    EXPECT_EQ(mode_of(*made), 0700u);
    EXPECT_EQ(mode_of(dir_ / "config"), 0700u);

    // A folder left with wider rights by an earlier run is tightened by the next call, not just
    // accepted because it exists.
    fs::permissions(*made, fs::perms(0755));
    ASSERT_TRUE(ensure_data_dir());
    EXPECT_EQ(mode_of(*made), 0700u);
}

TEST_F(DataDir, FallsBackToHomeWhenXdgConfigHomeIsUnsetOrRelative) {
    ::setenv("HOME", dir_.c_str(), 1);
    // The cast gives all items of the list one type, as a bare nullptr would not match the
    // strings. The XDG rules demand an absolute path, so the relative one is treated like no
    // value.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        if (xdg) ::setenv("XDG_CONFIG_HOME", xdg, 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        auto made = ensure_data_dir();
        ASSERT_TRUE(made) << made.error();
        // From the second round on the folder is already there, so this also shows that repeated
        // calls succeed.
        EXPECT_EQ(*made, dir_ / ".config" / "com.zorvik.win");
    }
}

TEST_F(DataDir, AFileInTheWayIsReported) {
    // A regular file where the parent folder should be makes creation fail with error 20. The
    // message names the full folder that was wanted, not the file in the way.
    write_file(dir_ / "config", "not a folder");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    auto made = ensure_data_dir();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "无法创建数据目录 " + (dir_ / "config" / "com.zorvik.win").string() +
                                "：Not a directory (os error 20)");
}

}  // namespace
}  // namespace vornask
