/*
 * Opens the sound module at run time and has its entry point fill in the SoundParts handed back to
 * the caller.
 */
#include "platform/pulse/sound_module.h"

#include "core/program_module.h"

namespace vornask {

Result<SoundParts> open_sound_module() {
    auto entry = open_program_module(kSoundModule, kOpenSoundSymbol);
    if (!entry) return fail("无法加载声音模块：" + entry.error());
    SoundParts parts;
    reinterpret_cast<OpenSound>(*entry)(&log_line, &parts);
    return parts;
}

}  // namespace vornask
