#pragma once
// The bytes of a whole file, for tests that look at what was written; empty
// when the file cannot be read.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vornask {

inline std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace vornask
