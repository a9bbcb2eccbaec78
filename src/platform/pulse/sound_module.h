#pragma once
// The program's sound on PulseAudio, the microphones and the cue player, in
// a module of its own. The program opens it once the main window's page has
// started: libpulse and the libraries it brings (libsndfile with its codecs,
// libsystemd, libgcrypt) would otherwise load before the program's first
// window, and nothing needs them before.
#include <memory>

#include "audio/audio_capture.h"
#include "core/log.h"
#include "core/result.h"
#include "dictation/hud_platform.h"

namespace vornask {

struct SoundParts {
    std::shared_ptr<AudioBackend> audio;
    std::unique_ptr<CuePlayer> cues;
};

Result<SoundParts> open_sound_module();

// The module's entry, looked up by name when it is opened. The module's log
// lines go to `program_log`.
using OpenSound = void (*)(LogLineFn program_log, SoundParts* parts);
inline constexpr const char* kOpenSoundSymbol = "vornask_open_sound";
inline constexpr const char* kSoundModule = "libzorvik-sound.so";

}  // namespace vornask
