#include "core/program_module.h"
#include "platform/gtk/web_engine.h"

namespace vornask {

Result<std::unique_ptr<WebEngine>> load_web_engine(PageFiles files) {
    auto entry = open_program_module(kWebEngineModule, kNewWebEngineSymbol);
    if (!entry) return fail("无法加载网页引擎：" + entry.error());
    auto make = reinterpret_cast<NewWebEngine>(*entry);
    return std::unique_ptr<WebEngine>(make(&files));
}

}  // namespace vornask
