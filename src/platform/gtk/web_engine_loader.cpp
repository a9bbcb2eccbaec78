#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gtk/web_engine.h"

namespace vornask {

namespace {

// The module by the full name the loader would find for the program itself:
// in its library path, its run path (beside the program's other files once
// installed, in the build tree before), the system's folders. dlopen given
// a bare name searches the run path of whatever object calls it, and a
// sanitizer's runtime that wraps dlopen has none.
std::string module_path() {
    void* self = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    if (self && dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<max_align_t> buffer(size.dls_size / sizeof(max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + kWebEngineModule;
                if (access(path.c_str(), F_OK) == 0) return path;
            }
        }
    }
    return kWebEngineModule;  // for the loader's own words on why it is missing
}

}  // namespace

Result<std::unique_ptr<WebEngine>> load_web_engine(PageFiles files) {
    // Never unloaded, as the engine's libraries cannot be.
    void* module = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        return fail(std::string("无法加载网页引擎：") + (why ? why : kWebEngineModule));
    }
    auto make = reinterpret_cast<NewWebEngine>(dlsym(module, kNewWebEngineSymbol));
    if (!make) return fail(std::string("无法加载网页引擎：") + kWebEngineModule + " 不是本程序的模块");
    return std::unique_ptr<WebEngine>(make(&files));
}

}  // namespace vornask
