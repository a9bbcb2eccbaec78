#include "commands/sound_settings.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/log.h"
#include "core/thread.h"
#include "settings/file_io.h"

extern char** environ;

namespace vornask {

namespace fs = std::filesystem;

namespace {

struct SoundSettingsProgram {
    std::string_view name;
    std::vector<std::string> arguments;  // after argv[0]
};

// PulseAudio's own mixer first, opened on its input devices; then the
// settings of the big desktops.
const std::array<SoundSettingsProgram, 7>& sound_settings_programs() {
    static const std::array<SoundSettingsProgram, 7> programs{{
        {"pavucontrol", {"--tab=4"}},
        {"gnome-control-center", {"sound"}},
        {"kcmshell6", {"kcm_pulseaudio"}},
        {"kcmshell5", {"kcm_pulseaudio"}},
        {"pavucontrol-qt", {}},
        {"mate-volume-control", {}},
        {"cinnamon-settings", {"sound"}},
    }};
    return programs;
}

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

}  // namespace

std::optional<fs::path> find_program(std::string_view name, std::string_view search_path) {
    while (true) {
        std::size_t colon = search_path.find(':');
        std::string_view folder = search_path.substr(0, colon);
        if (folder.starts_with('/')) {
            fs::path candidate = fs::path(folder) / name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

Result<void> start_detached(const fs::path& program, const std::vector<std::string>& arguments) {
    SpawnSetup setup;
    // The child starts with the default signal handling and no blocked
    // signals, whatever this program's threads have set up.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int err = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                argv.data(), environ))
        return fail(settings_detail::os_error_text(err));
    // Not waited for by the caller; only reaped, so it leaves no zombie. The
    // reaper is no job the quit waits for: it lasts as long as the settings
    // window, and nothing is lost when the process ends under it.
    if (auto reaper = spawn_thread("child-reaper", [pid] { ::waitpid(pid, nullptr, 0); }))
        reaper->detach();
    else
        log_warn(reaper.error());  // the settings window opened all the same
    return {};
}

Result<void> open_sound_settings() {
    const char* search_path = std::getenv("PATH");
    if (search_path == nullptr) search_path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& candidate : sound_settings_programs()) {
        auto program = find_program(candidate.name, search_path);
        if (!program) continue;
        std::vector<std::string> arguments{std::string(candidate.name)};
        arguments.insert(arguments.end(), candidate.arguments.begin(), candidate.arguments.end());
        return start_detached(*program, arguments);
    }
    return fail("没有找到声音设置程序：请安装 pavucontrol（或桌面自带的声音设置）后再试");
}

}  // namespace vornask
