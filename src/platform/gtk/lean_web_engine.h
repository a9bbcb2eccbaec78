#pragma once
// The pages are a local bundle that never navigates and uses no media,
// WebGL, plug-ins or web storage; a tray program keeps them open all day.
// These settings keep the web engine to what such pages need.
#include <webkit2/webkit2.h>

namespace vornask {

// A web context with no resource caches whose web and network processes
// give memory back once they grow past a modest size. Call before any other
// web context or data manager exists (the network process's settings are
// global to the program).
WebKitWebContext* new_lean_web_context();

// Per view: the features the pages do not use are switched off, and pages
// are drawn without the GPU.
void apply_lean_settings(WebKitSettings* settings);

}  // namespace vornask
