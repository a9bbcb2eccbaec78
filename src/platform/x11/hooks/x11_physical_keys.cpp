/*
 * Answers whether a virtual key is held, over its own X connection, with a mutex letting one query
 * run at a time. Opening confirms XKB, which the layout read in each query depends on. A lost
 * connection or an unreadable layout counts as not held.
 */
#include "platform/x11/hooks/x11_physical_keys.h"

#include <X11/XKBlib.h>

#include <atomic>
#include <mutex>

#include "platform/x11/base/x_client.h"
#include "platform/x11/base/x_connection.h"
#include "platform/x11/hooks/x11_keymap.h"

namespace vornask {

struct X11PhysicalKeys::Impl {
    std::mutex mutex;
    XClient client;
};

X11PhysicalKeys::X11PhysicalKeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11PhysicalKeys::~X11PhysicalKeys() = default;

Result<std::unique_ptr<X11PhysicalKeys>> X11PhysicalKeys::open(const char* display_name) {
    auto impl = std::make_unique<Impl>();
    impl->client = TRY(XClient::open(display_name, XClient::HiddenWindow::no));
    Display* dpy = impl->client.display();
    int opcode = 0, event_base = 0, error_base = 0;
    // Both go in as the version the program was built with and come back as the server's.
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy, &opcode, &event_base, &error_base, &major, &minor))
        return fail("X 显示服务没有 XKB 扩展");
    return std::unique_ptr<X11PhysicalKeys>(new X11PhysicalKeys(std::move(impl)));
}

bool X11PhysicalKeys::key_is_down(std::uint16_t vk) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->client.lost()) return false;
    Display* dpy = impl_->client.display();
    // Read afresh each time: the layout may have changed since, and the
    // question comes at most a few times a second.
    auto keymap = read_x11_keymap(dpy);
    if (!keymap || impl_->client.lost()) return false;
    std::bitset<256> down = server_keys_down(dpy);
    // The connection can break during the query itself, so the bitmap counts only once this check
    // passes.
    if (impl_->client.lost()) return false;
    // Several keycodes may share one virtual key, and any of them being down is enough.
    for (int code = 0; code < 256; ++code)
        if (keymap->vk_of_keycode[code] == vk && down[code]) return true;
    return false;
}

}  // namespace vornask
