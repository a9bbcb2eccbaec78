#pragma once
// A logged-out account of its own pointed at a fresh loopback account
// server, with a private account.json path, a recording event sink and a
// quiet log.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>

#include "account/account.h"
#include "fakes/fake_http_server.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/recording_event_sink.h"

namespace vornask::testing_account {

using ::vornask::ScopedEnv;

// Holds the server's answers until the test opens the gate (or a generous
// safety limit passes), and tells whether any answer has gone out, so a
// test can show that a call returned before the server said anything.
class AnswerGate {
public:
    fakes::FakeHttpServer::Handler holding(fakes::FakeReply reply) {
        return [state = state_, reply](const fakes::FakeRequest&) {
            std::unique_lock lock(state->mutex);
            state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->open; });
            state->answered = true;
            return reply;
        };
    }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    bool answered() const {
        std::lock_guard lock(state_->mutex);
        return state_->answered;
    }
    ~AnswerGate() { open(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool answered = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class AccountFixture : public ::testing::Test {
protected:
    AccountFixture()
        : env_("VORNASK_SERVER", server.base_url()), sink(std::make_shared<RecordingEventSink>()) {
        dir = std::filesystem::temp_directory_path() /
              ("vornask-account-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir);
        account.set_account_file(dir / "account.json", Session{});
    }
    ~AccountFixture() override { std::filesystem::remove_all(dir); }

    void log_in_as(const std::string& token, const std::string& email = "a@b.c") {
        account.set_account_file(dir / "account.json", Session{server.base_url(), email, token});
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
    HttpClient http;
    Account account{http, sink.get()};
};

}  // namespace vornask::testing_account
