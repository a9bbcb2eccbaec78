/*
 * Converts captured float audio to 16-bit samples through scratch buffers that are reused between
 * calls.
 */
#include "audio/recorder.h"

namespace vornask {

void resample_and_push(Recorder& recorder, std::span<const float> input, bool flush) {
    // process() appends, so samples left from the previous call would be pushed twice.
    recorder.filtered.clear();
    recorder.resampler.process(input, flush, recorder.filtered);
    if (recorder.filtered.empty()) return;

    recorder.chunk.clear();
    recorder.chunk.reserve(recorder.filtered.size());
    for (float x : recorder.filtered) recorder.chunk.push_back(to_pcm16(x));
    // Runs under the caller's lock, so a sink must not lock `recorder.mutex` itself.
    if (recorder.sink) recorder.sink(recorder.chunk);
    recorder.samples.insert(recorder.samples.end(), recorder.chunk.begin(), recorder.chunk.end());
}

}  // namespace vornask
