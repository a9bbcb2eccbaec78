/*
 * Turns what the desktop helpers report into the JSON text a command answers with: "null" for an
 * action done, "true" or "false" for the start-up entry's state.
 */
#include "commands/system_commands.h"

#include "commands/autostart_entry.h"
#include "commands/sound_settings.h"

namespace vornask {

Result<std::string> open_mic_privacy_command(const CommandContext&) {
    TRY(open_sound_settings());
    return std::string("null");
}

Result<std::string> get_autostart_command(const CommandContext&) {
    // An entry that cannot be read counts as off.
    auto enabled = autostart_enabled();
    // The result is tested before its value, which exists only on success.
    return std::string(enabled && *enabled ? "true" : "false");
}

Result<std::string> set_autostart_command(const CommandContext&, SetAutostartArgs args) {
    TRY(set_autostart_enabled(args.enabled));
    return std::string("null");
}

}  // namespace vornask
