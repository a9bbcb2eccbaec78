#pragma once
// The tray icon (AppIndicator) with its menu: show, pause hotkeys, quit.
// What the items do is the caller's.
#include <functional>
#include <span>

#include "core/result.h"

typedef struct _AppIndicator AppIndicator;

namespace vornask {

struct TrayItems {
    std::function<void()> show;
    std::function<void(bool ticked)> pause;
    std::function<void()> quit;
};

class Tray {
public:
    explicit Tray(TrayItems items) : items_(std::move(items)) {}
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Puts the icon (a PNG image) and its menu on the desktop's tray.
    // Main thread, once.
    Result<void> build(std::span<const unsigned char> icon_png);

private:
    TrayItems items_;
    AppIndicator* indicator_ = nullptr;
};

}  // namespace vornask
