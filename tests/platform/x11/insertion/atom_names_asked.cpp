#include "atom_names_asked.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

namespace vornask {
namespace {

std::atomic<std::size_t> asked{0};

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

std::size_t atom_names_asked() { return asked.load(); }

}  // namespace vornask

// Defined in the test program, these come before Xlib's own for every caller
// in it, which they then call.
extern "C" Status XGetAtomNames(Display* dpy, Atom* atoms, int count, char** names) {
    using Real = Status (*)(Display*, Atom*, int, char**);
    static const Real real = vornask::next_definition<Real>("XGetAtomNames");
    if (count > 0) vornask::asked += static_cast<std::size_t>(count);
    return real(dpy, atoms, count, names);
}

extern "C" char* XGetAtomName(Display* dpy, Atom atom) {
    using Real = char* (*)(Display*, Atom);
    static const Real real = vornask::next_definition<Real>("XGetAtomName");
    ++vornask::asked;
    return real(dpy, atom);
}
