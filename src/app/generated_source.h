#pragma once
// What the build-time tools that turn files into C++ sources share: the
// byte array they write, writing the source out, and failing loudly.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

namespace vornask::generated_source {

// `const unsigned char <name>[] = {…};` holding `size` bytes (at least one).
inline void write_byte_array(std::ostream& out, std::string_view name, const unsigned char* data,
                             std::size_t size) {
    out << "const unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 24 == 0) out << "\n";
        out << static_cast<unsigned>(data[i]) << ",";
    }
    out << "\n};\n";
}

inline bool write_file(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// Prints "<tool>: <message>" and gives the exit status of a failed build step.
inline int fail(std::string_view tool, const std::string& message) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), message.c_str());
    return 1;
}

}  // namespace vornask::generated_source
