#pragma once
// What the program sends its pages during one long recording, in order and
// with the time of each from the recording's start: the HUD shown recording,
// the microphone's level reports for the whole length, on the realtime road
// also the running transcript as the recogniser's partial and final results
// come, then the working state, the result, the history refresh of every
// window and the HUD hidden. Made one step at a time: a thirty-minute
// recording has tens of thousands of steps, and its transcripts grow to
// several KiB each.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dictation_cycle.h"

namespace vornask {

// How the text is obtained: streamed while the user speaks (the pages see
// it grow), or uploaded once the recording ends (no running transcript).
enum class Road { realtime, batch };

// The level meter reports at most every 40 ms and only when a 10 ms capture
// buffer arrives past that, so reports come a little further apart: the
// program was seen sending about 19 a second.
inline constexpr std::chrono::microseconds kLevelPeriod{1'000'000 / 19};

// The recogniser's partial results while the user speaks: the program sends
// its audio in frames of 40 ms or more as it comes and passes each result on
// to every window at once; a new partial comes every few frames, taken here
// as one for every fourth level report (about 5 a second), each a character
// longer. A sentence is spoken for 8 s, ends in its final result, and a
// pause of 2 s follows.
inline constexpr int kLevelsPerPartial = 4;
inline constexpr std::chrono::milliseconds kSentenceSpoken{8000};
inline constexpr std::chrono::milliseconds kSentencePause{2000};

struct TimedStep {
    std::chrono::microseconds at{0};  // from the recording's start
    CycleStep step;
};

class LongRecording {
public:
    // Recording `n` (from 0) of `length` on `road`.
    LongRecording(Road road, int n, std::chrono::microseconds length);

    // The next step, or none after the last.
    std::optional<TimedStep> next();

    // Counts so far.
    int level_events() const { return levels_; }
    int transcript_events() const { return transcripts_; }

private:
    void fill();
    void level_and_transcript();
    void ending();
    std::string sentence_prefix(int sentence, int characters) const;

    Road road_;
    int n_;
    std::chrono::microseconds length_;
    enum class Phase { start, recording, over } phase_ = Phase::start;
    std::deque<TimedStep> ready_;
    int levels_ = 0;
    int transcripts_ = 0;
    std::string finals_;  // the final results so far, joined
    int said_ = -1;       // the last sentence whose final result was sent
    std::vector<std::string> characters_;
};

}  // namespace vornask
