// The commands that reach past the program: the start-up entry, the
// desktop's sound settings and the on-screen record button's message to the
// controller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "call.h"
#include "core/desktop_entry.h"
#include "commands/app_state.h"
#include "fake_app.h"
#include "started_dispatcher.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vornask {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Member order matters: `state` is built from `controller.first`, and `dispatcher` from `pool`,
// `app` and `*state`, so each has to follow what it is built from.
struct CommandsFixture : ::testing::Test {
    FakeApp app;
    TaskPool pool;
    // The controller's inbox, read here in its place.
    std::pair<ControllerSender, ControllerReceiver> controller = make_channel<ControllerEvent>();
    // memory_state() would not do here: it lets the receiver go when it returns, and record_button
    // is rejected once that is gone.
    std::unique_ptr<AppState> state = std::make_unique<AppState>(
        controller.first, "/tmp/none/settings.json", "/tmp/none", default_settings(), open_memory_history_db());
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);

    // The body of an answer the command must give without failing.
    std::string resolved(const std::string& command, json args = json::object()) {
        // An unanswered command turns into a text that no test expects, so the caller's comparison
        // fails without an empty optional being read.
        auto answer = call(dispatcher, command, std::move(args));
        if (!answer) return "(not handled)";
        EXPECT_TRUE(answer->ok) << command << ": " << answer->body;
        return answer->body;
    }
    std::string rejected(const std::string& command, json args = json::object()) {
        auto answer = call(dispatcher, command, std::move(args));
        if (!answer) return "(not handled)";
        EXPECT_FALSE(answer->ok) << command << ": " << answer->body;
        return answer->body;
    }
};

// --- the start-up entry --------------------------------------------------------------

struct AutostartTest : CommandsFixture {
    TempDir home{"vornask-autostart"};
    ScopedEnv config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    fs::path entry = home.path() / "config/autostart/com.zorvik.win.desktop";

    // The running program is the test binary itself, so its path comes from /proc/self/exe. It
    // needs desktop_exec_argument() because a path with a space, for example, is written in
    // quotes.
    static std::string own_exec_line() {
        auto exec = desktop_exec_argument(fs::read_symlink("/proc/self/exe").string());
        return "Exec=" + exec.value() + " --hidden";
    }
    void write_entry(const std::string& text) {
        fs::create_directories(entry.parent_path());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the next command reads it.
        std::ofstream(entry) << text;
    }
};

TEST_F(AutostartTest, TurningOnWritesAnEntryThatStartsThisProgramHiddenAndOffRemovesIt) {
    EXPECT_EQ(resolved("get_autostart"), "false");

    EXPECT_EQ(resolved("set_autostart", {{"enabled", true}}), "null");
    EXPECT_EQ(resolved("get_autostart"), "true");
    std::string text = read_file_text(entry);
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Vornask\n" + own_exec_line() +
                        "\nTerminal=false\n");
    EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
    // Turning it on twice is the same as once.
    EXPECT_EQ(resolved("set_autostart", {{"enabled", true}}), "null");
    EXPECT_EQ(read_file_text(entry), text);

    EXPECT_EQ(resolved("set_autostart", {{"enabled", false}}), "null");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(resolved("get_autostart"), "false");
    EXPECT_EQ(resolved("set_autostart", {{"enabled", false}}), "null");
}

TEST_F(AutostartTest, AnEntryCountsOnlyWhenItStartsThisProgramAndIsNotHidden) {
    const std::string ours = own_exec_line();
    // Blanks around the Exec line, a carriage return and a comment ahead of the group are
    // accepted. Exec counts only inside [Desktop Entry], so a matching line in an action group
    // does not help, and Hidden=true overrides a match. The 9 cut off in the fourth case is the
    // length of " --hidden", which leaves the right program without its argument. The last case
    // puts 70 * 1024 = 71680 comment characters ahead of a good entry and still expects "false".
    const std::pair<std::string, std::string> cases[] = {
        {"[Desktop Entry]\nType=Application\n" + ours + "\n", "true"},
        {"# written by hand\n[Desktop Entry]\n  " + ours + "  \r\nName=Vornask\n", "true"},
        {"[Desktop Entry]\nExec=/old/place/vornask --hidden\n", "false"},
        {"[Desktop Entry]\n" + ours.substr(0, ours.size() - 9) + "\n", "false"},
        {"[Desktop Entry]\n" + ours + "\nHidden=true\n", "false"},
        {"[Desktop Entry]\n" + ours + "\nHidden=false\n", "true"},
        {"[Desktop Action Hidden]\n" + ours + "\n", "false"},
        {"[Desktop Entry]\nExec=/old/place/vornask --hidden\n[Desktop Action x]\n" + ours + "\n",
         "false"},
        {"", "false"},
        {std::string(70 * 1024, '#') + "\n[Desktop Entry]\n" + ours + "\n", "false"},
    };
    for (const auto& [text, expected] : cases) {
        write_entry(text);
        EXPECT_EQ(resolved("get_autostart"), expected) << text.substr(0, 200);
    }
    // Turning it on repairs an entry that starts another copy.
    write_entry("[Desktop Entry]\nExec=/old/place/vornask --hidden\n");
    resolved("set_autostart", {{"enabled", true}});
    EXPECT_EQ(resolved("get_autostart"), "true");
}

TEST_F(AutostartTest, WithoutAConfigFolderOfItsOwnTheEntryGoesUnderHome) {
    ScopedEnv home_env("HOME", (home.path() / "home").string());
    // Two cases in which XDG_CONFIG_HOME names no usable folder: no value, and a relative path,
    // which the XDG base directory rules say to ignore. Both must lead to $HOME/.config.
    for (std::optional<std::string> xdg : {std::optional<std::string>(), std::optional<std::string>("relative/config")}) {
        config.set(xdg);
        resolved("set_autostart", {{"enabled", true}});
        EXPECT_TRUE(fs::exists(home.path() / "home/.config/autostart/com.zorvik.win.desktop"));
        EXPECT_EQ(resolved("get_autostart"), "true");
        // Also prepares the second pass: with the file still there, the exists check would pass
        // without anything being written.
        resolved("set_autostart", {{"enabled", false}});
        EXPECT_EQ(resolved("get_autostart"), "false");
    }
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeRejectsWithTheSystemsReason) {
    fs::create_directories(home.path() / "config");
    std::ofstream(home.path() / "config/autostart") << "a file, not a folder";
    std::string message = rejected("set_autostart", {{"enabled", true}});
    EXPECT_TRUE(message.starts_with("写入开机启动项失败：")) << message;
    EXPECT_EQ(resolved("get_autostart"), "false");
    // There is nothing to remove, so turning off succeeds even where turning on just failed.
    EXPECT_EQ(resolved("set_autostart", {{"enabled", false}}), "null");
}

// The program run from where an install put it: the entry starts that place,
// also after a rebuild or a package upgrade replaced the file while the
// program ran (the running program's link then reads "<place> (deleted)").
struct InstalledAutostartTest : AutostartTest {
    fs::path program = home.path() / "my programs/bin/zorvik";

    // The probe, started from `program`; `before_go` runs once it is running.
    struct Run {
        std::string said;
        std::string entry;
    };
    // Copies the probe to `program`, starts it and talks to it over two pipes: the probe writes
    // "ready", `before_go` runs, "go" is sent, and the probe answers with one line. If "ready"
    // does not come, `before_go` is not run and `said` stays empty.
    Run run_installed(const std::function<void()>& before_go) {
        fs::create_directories(program.parent_path());
        fs::copy_file(VORNASK_AUTOSTART_PROBE, program);
        // Close-on-exec: the probe keeps only the two ends dup2 gives it.
        int to_probe[2], from_probe[2];
        EXPECT_EQ(::pipe2(to_probe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(from_probe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copy that dup2 makes does not carry the close-on-exec flag, so 0 and 1 stay open in
        // the probe while the four original descriptors close.
        posix_spawn_file_actions_adddup2(&actions, to_probe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_probe[1], 1);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        // posix_spawn returns the error number itself, 0 when the probe started. Passing `environ`
        // hands on the XDG_CONFIG_HOME set by the fixture, so the probe's entry lands below
        // `home`.
        const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_probe[0]);
        ::close(from_probe[1]);
        // This side's copies of the probe's two ends are closed by now. With the write end still
        // open here, a probe that died would leave fgets waiting instead of giving end of file.
        FILE* out = ::fdopen(from_probe[0], "r");
        auto read_line = [&] {
            char buffer[4096];
            std::string line = std::fgets(buffer, sizeof buffer, out) ? buffer : "";
            if (line.ends_with('\n')) line.pop_back();
            return line;
        };
        Run run;
        if (spawned == 0 && read_line() == "ready") {
            before_go();
            EXPECT_EQ(::write(to_probe[1], "go\n", 3), 3);
            run.said = read_line();
        }
        ::close(to_probe[1]);
        std::fclose(out);
        int status = 0;
        // The pipe to the probe is closed before this wait, so a probe still reading its input
        // sees the end. If nothing was started `pid` is still -1, which waitpid would take as any
        // child.
        if (spawned == 0) ::waitpid(pid, &status, 0);
        EXPECT_EQ(spawned, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        run.entry = read_file_text(entry);
        return run;
    }
    std::string installed_exec_line() {
        return "Exec=" + desktop_exec_argument(program.string()).value() + " --hidden";
    }
    void replace_program() {
        // Linux refuses to write to a file that is being run, so the new copy is made beside it
        // and renamed into place. The running probe keeps the old file.
        fs::copy_file(VORNASK_AUTOSTART_PROBE, program.string() + ".new");
        fs::rename(program.string() + ".new", program);
    }
};

TEST_F(InstalledAutostartTest, TheEntryStartsTheInstalledProgramAlsoAfterItsFileWasReplaced) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced while running" : "as installed");
        // Drops the first pass's program, which copy_file would refuse to overwrite, and its
        // entry, which could pass for the second one's.
        fs::remove_all(home.path());
        Run run = run_installed([&] {
            if (replaced) replace_program();
        });
        EXPECT_EQ(run.said, "enabled: true");
        EXPECT_EQ(run.entry, "[Desktop Entry]\nType=Application\nName=Vornask\n" + installed_exec_line() +
                                 "\nTerminal=false\n");
    }
}

TEST_F(InstalledAutostartTest, AProgramWhoseFileWasRemovedWritesNoEntry) {
    Run run = run_installed([&] { fs::remove(program); });
    // The message names the plain place, without the " (deleted)" that the link ends in by then.
    EXPECT_EQ(run.said, "rejected: 程序文件已被删除，找不到程序：" + program.string());
    EXPECT_FALSE(fs::exists(entry));
}

// --- the sound settings ----------------------------------------------------------------

struct SoundSettingsTest : CommandsFixture {
    TempDir dir{"vornask-sound"};
    fs::path bin = dir.path() / "bin";
    fs::path started = dir.path() / "started";
    // PATH holds nothing but `bin`, so sound programs installed on the machine that runs the tests
    // do not count.
    ScopedEnv path_env{"PATH", bin.string()};

    SoundSettingsTest() { fs::create_directories(bin); }

    // A program that writes its arguments, one a line, where the test looks.
    void install(const std::string& name, fs::path folder = {}) {
        if (folder.empty()) folder = bin;
        fs::create_directories(folder);
        // The script writes a .part file and renames it, so the test never reads half the
        // arguments. /bin/mv is named in full because PATH does not reach it. Without arguments
        // printf still writes one empty line.
        std::ofstream(folder / name) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << started.string()
                                     << ".part' && /bin/mv '" << started.string() << ".part' '"
                                     << started.string() << "'\n";
        fs::permissions(folder / name, fs::perms::owner_all);
    }
    std::string arguments_seen() {
        // A safety limit for a loaded machine, not a measure of speed.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The script may write its file after the command has answered, so the test polls for it.
        while (!fs::exists(started) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return read_file_text(started);
    }
};

TEST_F(SoundSettingsTest, StartsTheFirstSoundSettingsInstalledWithItsArguments) {
    struct Case {
        std::vector<std::string> installed;
        std::string arguments;
    };
    // The first two cases install two programs each, and the arguments tell which one was taken:
    // pavucontrol before gnome-control-center, and that before kcmshell6.
    const Case cases[] = {
        {{"pavucontrol", "gnome-control-center"}, "--tab=4\n"},
        {{"gnome-control-center", "kcmshell6"}, "sound\n"},
        {{"kcmshell5"}, "kcm_pulseaudio\n"},
        {{"pavucontrol-qt"}, "\n"},
        {{"cinnamon-settings"}, "sound\n"},
    };
    for (const auto& c : cases) {
        fs::remove_all(bin);
        fs::remove(started);
        for (const auto& name : c.installed) install(name);
        EXPECT_EQ(resolved("open_mic_privacy"), "null");
        EXPECT_EQ(arguments_seen(), c.arguments) << c.installed.front();
    }
}

TEST_F(SoundSettingsTest, PassesOverWhatCannotRunAndFoldersNotNamedInFull) {
    // Not executable, a folder, and a program in a relative PATH entry.
    std::ofstream(bin / "pavucontrol") << "#!/bin/sh\n";
    // Folders carry execute permission as well, so a check of that bit alone would take this one.
    fs::create_directories(bin / "gnome-control-center");
    fs::path relative = dir.path() / "here";
    install("kcmshell6", relative);
    // The working folder belongs to the whole process; the destructor puts it back even if the
    // test leaves early.
    struct BackHome {
        fs::path was = fs::current_path();
        ~BackHome() { fs::current_path(was); }
    } back_home;
    fs::current_path(dir.path());
    // Walking this PATH: "here" is relative, `bin` holds only the two unusable names, the empty
    // entry between the colons means the current folder, and "later" has the kcmshell5 whose
    // arguments are expected below.
    path_env.set("here:" + bin.string() + "::" + (dir.path() / "later").string());
    install("kcmshell5", dir.path() / "later");
    EXPECT_EQ(resolved("open_mic_privacy"), "null");
    EXPECT_EQ(arguments_seen(), "kcm_pulseaudio\n");
    fs::remove_all(dir.path() / "later");
    EXPECT_EQ(rejected("open_mic_privacy"),
              "没有找到声音设置程序：请安装 pavucontrol（或桌面自带的声音设置）后再试");
}

TEST_F(SoundSettingsTest, AProgramThatCannotStartRejectsWithTheSystemsText) {
    // Executable, but the system cannot run it: not a program at all.
    std::ofstream(bin / "pavucontrol") << "no interpreter line here";
    fs::permissions(bin / "pavucontrol", fs::perms::owner_all);
    // Error 8 is ENOEXEC on Linux. The failure to start has to be known before the command
    // answers.
    EXPECT_EQ(rejected("open_mic_privacy"), "Exec format error (os error 8)");
}

// --- the record button -------------------------------------------------------------------

TEST_F(CommandsFixture, RecordButtonHandsEachPressToTheControllerInOrder) {
    auto& rx = controller.second;
    for (bool pressed : {true, false, true}) EXPECT_EQ(resolved("record_button", {{"pressed", pressed}}), "null");
    for (bool pressed : {true, false, true}) {
        auto event = rx.try_recv();
        ASSERT_EQ(event.status, RecvStatus::ok);
        auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value->value);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->pressed, pressed);
    }
    // The status timeout means open but empty, so exactly three events came.
    EXPECT_EQ(rx.try_recv().status, RecvStatus::timeout);
}

TEST_F(CommandsFixture, RecordButtonRejectsWhenNoControllerWillAnswer) {
    const char* message = "录音按钮没有反应：听写没有在运行，请重启 Vornask 后再试";
    // Once the controller is gone.
    { auto gone = std::move(controller.second); }
    // With the receiver destroyed a send fails, and the command turns that into this message for
    // presses and releases alike.
    for (bool pressed : {true, false}) EXPECT_EQ(rejected("record_button", {{"pressed", pressed}}), message);
}

}  // namespace
}  // namespace vornask
