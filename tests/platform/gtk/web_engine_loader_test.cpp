#include "platform/gtk/web_engine.h"

#include <gmodule.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace vornask {
namespace {

// GTK opens modules of its own through GModule while it starts (input
// methods, image loaders, builder signals), while the engine's libraries
// load on their thread; neither may wait for the other for good.
TEST(WebEngineLoader, OpensOnItsThreadWhileThisThreadOpensModules) {
    auto opened = std::async(std::launch::async, [] {
        start_opening_web_engine();
        // WebKit's libraries take tens of milliseconds to load: libraries
        // opened meanwhile (GModule opens each name once; these are GTK's
        // own, so they are there) meet the thread in the middle of its work.
        for (const char* name : {"libz.so.1", "libpng16.so.16", "libfreetype.so.6", "libfontconfig.so.1",
                                 "libharfbuzz.so.0", "libpango-1.0.so.0", "libcairo.so.2", "libgio-2.0.so.0",
                                 "libgdk_pixbuf-2.0.so.0", "libatk-1.0.so.0", "libgdk-3.so.0", "libgtk-3.so.0"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (GModule* module = g_module_open(name, G_MODULE_BIND_LAZY)) g_module_close(module);
        }
        auto engine = load_web_engine([](std::string_view) { return std::nullopt; });
        return engine ? std::string() : engine.error();
    });
    if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fputs("the engine's module and GModule waited for each other\n", stderr);
        std::_Exit(1);  // the threads cannot be freed, and the test would never end
    }
    EXPECT_EQ(opened.get(), "");
}

}  // namespace
}  // namespace vornask
