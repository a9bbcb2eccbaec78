#pragma once
// Microphone capture through a PulseAudio server, PipeWire's included.
//
// Devices are the server's sources minus the monitors of its outputs and
// the sources whose port says nothing is plugged in. A device is named by
// its description ("Built-in Audio Analog Stereo"), the name people
// recognise, and opened by the source's own name taken from the same
// listing. The default device is the server's default source, or the first
// microphone when that default is a monitor. Each listing and each stream
// has its own connection and threaded main loop; a stream delivers 10 ms
// buffers in the source's own sample type when the core handles it, as
// 32-bit float otherwise (the server converts).
#include <memory>

#include "audio/audio_capture.h"

namespace vornask {

std::shared_ptr<AudioBackend> make_pulse_audio_backend();

}  // namespace vornask
