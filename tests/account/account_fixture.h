#pragma once
// A logged-out account state pointed at a fresh loopback account server,
// with a private account.json path, a recording event sink and a quiet log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "account/account.h"
#include "fakes/fake_http_server.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"

namespace vornask::testing_account {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class AccountFixture : public ::testing::Test {
protected:
    AccountFixture()
        : env_("VORNASK_SERVER", server.base_url()), sink(std::make_shared<RecordingEventSink>()) {
        dir = std::filesystem::temp_directory_path() /
              ("vornask-account-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir);
        reset_account_state_for_tests();
        set_account_file(dir / "account.json", Session{});
        set_account_event_sink(sink);
    }
    ~AccountFixture() override {
        reset_account_state_for_tests();
        std::filesystem::remove_all(dir);
    }

    void log_in_as(const std::string& token, const std::string& email = "a@b.c") {
        set_account_file(dir / "account.json", Session{server.base_url(), email, token});
    }
    std::filesystem::path account_path() const { return dir / "account.json"; }

    static int& counter() {
        static int n = 0;
        return n;
    }

    LogCapture log;
    fakes::FakeHttpServer server;
    ScopedEnv env_;
    std::shared_ptr<RecordingEventSink> sink;
    std::filesystem::path dir;
};

}  // namespace vornask::testing_account
