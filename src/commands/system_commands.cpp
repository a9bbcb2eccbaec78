#include "commands/system_commands.h"

#include "commands/autostart_entry.h"
#include "commands/sound_settings.h"

namespace vornask {

Result<std::string> open_mic_privacy_command(AppHandle&, ArgList&) {
    if (auto opened = open_sound_settings(); !opened) return fail(opened.error());
    return std::string("null");
}

Result<std::string> get_autostart_command(AppHandle&, ArgList&) {
    // An entry that cannot be read counts as off.
    auto enabled = autostart_enabled();
    return std::string(enabled && *enabled ? "true" : "false");
}

Result<std::string> set_autostart_command(AppHandle&, ArgList& args) {
    if (auto set = set_autostart_enabled(args.boolean(0)); !set) return fail(set.error());
    return std::string("null");
}

}  // namespace vornask
