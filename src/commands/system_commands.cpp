#include "commands/system_commands.h"

#include "commands/autostart_entry.h"
#include "commands/sound_settings.h"

namespace vornask {

Result<std::string> open_mic_privacy_command(const CommandContext&) {
    if (auto opened = open_sound_settings(); !opened) return fail(opened.error());
    return std::string("null");
}

Result<std::string> get_autostart_command(const CommandContext&) {
    // An entry that cannot be read counts as off.
    auto enabled = autostart_enabled();
    return std::string(enabled && *enabled ? "true" : "false");
}

Result<std::string> set_autostart_command(const CommandContext&, SetAutostartArgs args) {
    if (auto set = set_autostart_enabled(args.enabled); !set) return fail(set.error());
    return std::string("null");
}

}  // namespace vornask
