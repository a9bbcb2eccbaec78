#pragma once
// The processes behind windows, as the pages ask about them (the running
// programs a rule may name). Calls may come at any time, from any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace vornask {

class ProcessQuery {
public:
    virtual ~ProcessQuery() = default;

    // Full path of the process's executable; none on any failure.
    virtual std::optional<std::string> process_image_path(std::uint32_t pid) = 0;

    // This program's own process id.
    virtual std::uint32_t own_pid() = 0;
};

}  // namespace vornask
