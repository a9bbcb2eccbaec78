#pragma once
// The dictation pipeline's desktop on X11, GTK and PulseAudio, built once at
// start-up and kept for the life of the process.
#include <memory>

#include "core/result.h"
#include "dictation/desktop_services.h"

namespace vornask {

class GtkDesktop;

class DictationDesktop {
public:
    // On the main thread, once the HUD and review windows exist.
    static Result<std::unique_ptr<DictationDesktop>> open(GtkDesktop& desktop);
    ~DictationDesktop();

    DesktopServices services();

private:
    struct Parts;
    explicit DictationDesktop(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace vornask
