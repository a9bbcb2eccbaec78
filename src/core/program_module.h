#pragma once
// The program's own modules: parts of it built as libraries of their own and
// opened only when first wanted, so the libraries that only they need are not
// loaded while the program starts. A module is found where the loader would
// find a library of the program itself (its library path, its run path, the
// system's folders) and is never closed.
#include <string_view>

#include "core/result.h"

namespace vornask {

// The address of the module's `entry`, or the loader's words on why it
// cannot be had.
Result<void*> open_program_module(std::string_view file_name, const char* entry);

}  // namespace vornask
