// The one name the sound module exports.
#include "platform/pulse/pulse_audio_capture.h"
#include "platform/pulse/pulse_cue_player.h"
#include "platform/pulse/sound_module.h"

extern "C" __attribute__((visibility("default"))) void vornask_open_sound(vornask::LogLineFn program_log,
                                                                         vornask::SoundParts* parts) {
    // Log forwarding comes first, so that lines logged while the parts are built, such as a cue
    // thread that fails to start, already reach the program's log.
    vornask::forward_log_to(program_log);
    parts->audio = vornask::make_pulse_audio_backend();
    parts->cues = std::make_unique<vornask::PulseCuePlayer>();
}
