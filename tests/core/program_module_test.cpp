#include "core/program_module.h"

#include <gtest/gtest.h>

#include <string>

namespace vornask {
namespace {

// Test programs find the HTTP transport's module through their run path, as
// the program finds its modules once installed.
TEST(ProgramModule, FindsAModuleInTheRunPathOrSaysWhyItCannot) {
    struct Case {
        const char* file;
        const char* entry;
        const char* error;  // part of the error; null when the entry is found
    };
    const Case cases[] = {
        {"libzorvik-http.so", "vornask_new_http_transport", nullptr},
        {"libzorvik-http.so", "vornask_no_such_entry", "libzorvik-http.so 不是本程序的模块"},
        {"libzorvik-none.so", "vornask_new_http_transport", "libzorvik-none.so: cannot open shared object file"},
    };
    for (const Case& c : cases) {
        auto entry = open_program_module(c.file, c.entry);
        if (!c.error) {
            ASSERT_TRUE(entry) << c.file << ": " << entry.error();
            EXPECT_NE(*entry, nullptr);
            continue;
        }
        ASSERT_FALSE(entry) << c.file << " " << c.entry;
        EXPECT_NE(entry.error().find(c.error), std::string::npos) << entry.error();
    }
}

}  // namespace
}  // namespace vornask
