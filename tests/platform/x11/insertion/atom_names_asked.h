#pragma once
// How many atoms this process has asked the X server to name, on any of its
// connections. The calls are passed on to Xlib unchanged: a test reads the
// count to hold a reader to counting what it has no need to name.
#include <cstddef>

namespace vornask {

std::size_t atom_names_asked();

}  // namespace vornask
