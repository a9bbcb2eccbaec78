#include "core/program_module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace vornask {

namespace {

// The module by its full name in the program's own search path. dlopen given
// a bare name searches the run path of whatever object calls it, and a
// sanitizer's runtime that wraps dlopen has none.
std::string module_path(std::string_view file_name) {
    void* self = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    if (self && dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<max_align_t> buffer(size.dls_size / sizeof(max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + std::string(file_name);
                if (access(path.c_str(), F_OK) == 0) return path;
            }
        }
    }
    return std::string(file_name);  // for the loader's own words on why it is missing
}

// A module's libraries look their symbols up among themselves first. In the
// usual order every lookup first searches the program's own libraries, some
// eighty of them, before it reaches the module's: WebKit's libraries make so
// many lookups that they took 230 ms to load that way and 80-120 ms this way.
// The order decides only where a symbol is defined more than once, and the
// program itself defines none its libraries use: it is built without copy
// relocations (see CMakeLists.txt), which would give it its own copy of a
// library's variable. A preloaded library is another matter: it is there to
// stand in for library functions, and one that replaces malloc would leave a
// module's libraries on the C library's heap while the rest of the program
// frees on its own. A sanitizer's runtime is such a library and refuses the
// order outright.
int module_binding() {
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    static const int binding = [] {
        const char* preload = std::getenv("LD_PRELOAD");
        struct stat listed {};
        bool preloaded = (preload && *preload) ||
                         (stat("/etc/ld.so.preload", &listed) == 0 && listed.st_size > 0);
        return preloaded ? 0 : RTLD_DEEPBIND;
    }();
    return binding;
#endif
}

}  // namespace

Result<void*> open_program_module(std::string_view file_name, const char* entry) {
    // Never closed: what a module hands out lives as long as the process.
    void* module = dlopen(module_path(file_name).c_str(), RTLD_NOW | RTLD_LOCAL | module_binding());
    if (!module) {
        const char* why = dlerror();
        return fail(why ? why : std::string(file_name));
    }
    void* address = dlsym(module, entry);
    if (!address) return fail(std::string(file_name) + " 不是本程序的模块");
    return address;
}

}  // namespace vornask
