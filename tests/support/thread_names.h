#pragma once
// The names threads carry, as top and a debugger show them.
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vornask {

inline std::string this_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Every thread of this process at the moment of asking.
inline std::vector<std::string> process_thread_names() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

}  // namespace vornask
