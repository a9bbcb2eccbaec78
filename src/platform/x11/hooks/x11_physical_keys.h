#pragma once
// Which keys the X server reports held right now, on a connection of its
// own, for a thread other than the hooks' (the controller asks before it
// gives up a recording whose hotkey has been silent for long: X repeats no
// modifier key, so a held Right Alt sends nothing after its press). No X11
// type crosses this header.
#include <memory>

#include "core/result.h"
#include "hotkey/hook_engine.h"

namespace vornask {

class X11PhysicalKeys final : public PhysicalKeys {
public:
    // Connects to `display_name` (nullptr: $DISPLAY) and checks for XKB.
    static Result<std::unique_ptr<X11PhysicalKeys>> open(const char* display_name = nullptr);
    ~X11PhysicalKeys() override;
    X11PhysicalKeys(const X11PhysicalKeys&) = delete;
    X11PhysicalKeys& operator=(const X11PhysicalKeys&) = delete;

    // Any thread. Up when the connection is lost or the layout cannot be read.
    bool key_is_down(std::uint16_t vk) const override;

private:
    struct Impl;
    explicit X11PhysicalKeys(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornask
