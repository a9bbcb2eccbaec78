#pragma once
// The tray icon (AppIndicator) with its menu: show, pause hotkeys, quit.
#include "core/result.h"
#include "platform/gtk/desktop.h"

namespace vornask {

Result<void> build_tray(GtkDesktop& desktop);

}  // namespace vornask
