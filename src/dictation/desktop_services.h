#pragma once
// The desktop facilities the dictation pipeline and its page commands use,
// handed over together by start-up. Each lives as long as the program.
namespace vornask {

class InsertionPlatform;
class HudPlatform;
class CuePlayer;
class WindowList;

struct DesktopServices {
    InsertionPlatform& insertion;
    HudPlatform& hud;
    CuePlayer& cues;
    WindowList& windows;
};

}  // namespace vornask
