#pragma once
// The login to the maker's account server and what that server reports
// about the builtin services: one state per program behind a read-write
// lock, the writer of account.json, the "account-updated" event, the account
// server client and the loop that keeps the service flags fresh.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "settings/session.h"
#include "core/background_jobs.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "net/http_client.h"

namespace vornask {

// The maker's account server when VORNASK_SERVER does not name another.
inline constexpr std::string_view kBuiltinAccountServer = "https://api.vornask.com";
// The name failures of the account server are worded with.
inline constexpr std::string_view kAccountServerName = "Vornask 服务器";

// Whether a builtin service is available, as the server last reported it.
enum class Availability : std::uint8_t { no = 0, yes = 1, unreported = 2 };

struct BuiltinServices {
    Availability stt = Availability::unreported;
    Availability llm = Availability::unreported;
    bool operator==(const BuiltinServices&) const = default;
};

// What the pages see of the account.
struct AccountStatus {
    std::string server;
    bool logged_in = false;
    std::string email;
    BuiltinServices services;
    std::uint64_t version = 0;
};

// {"server", "loggedIn", "email", "services": {"stt", "llm"}, "version"}.
nlohmann::ordered_json account_status_json(const AccountStatus& status);

// VORNASK_SERVER trimmed, without trailing "/", or the built-in address.
// Read anew at every call.
std::string account_server_base();

enum class HttpVerb : std::uint8_t { get, post };

// account.json through "account.json.tmp" (created anew, never through a
// symbolic link), flushed, renamed, mode 0600; the folder is flushed too.
// The error text when it failed.
std::optional<std::string> write_account_file(const std::filesystem::path& path,
                                              const Session& login);

// The message for a non-success status of the maker's own server.
std::string builtin_error_text(std::uint16_t status, std::string_view body);

// The reply's "cooldown" when it is a non-negative integer, else 60.
std::uint64_t cooldown_from_reply(const nlohmann::ordered_json& reply);

// The login and the service flags of one running program, built once by its
// owner and handed to every part that needs the token or the flags. Every
// member may be called from any thread.
class Account {
public:
    // Requests to the account server go through `http`; "account-updated"
    // goes to `sink` when one is given. Both must outlive the account.
    explicit Account(HttpClient& http, EventSink* sink = nullptr);
    // Stops the service loop and waits for a logout still telling the server.
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    HttpClient& http() const { return http_; }

    // --- state -----------------------------------------------------------------

    // Start-up: reads <data_dir>/account.json (missing or unreadable means
    // logged out) and keeps its path for every later save.
    void read_account_file(const std::filesystem::path& data_dir);
    // The same with a login already read; the path is where saves go.
    void set_account_file(std::filesystem::path path, Session login);

    // The stored token when it belongs to the current server, else nothing.
    std::optional<std::string> current_token() const;
    // Clears the stored login when a token is stored and either nothing is
    // expected or the stored token is exactly `expected`; then saves and emits.
    void forget_token(std::optional<std::string_view> expected);
    // Writes or deletes account.json from the stored login; failures are logged.
    void save_account();
    // Bumps the version and sends "account-updated" when there is a sink.
    void emit_account_updated();
    AccountStatus build_account_status() const;
    BuiltinServices builtin_services() const;
    void set_builtin_services(Availability stt, Availability llm);
    // Booleans at "stt" and "llm" of `services` are taken, anything else is
    // unreported.
    void apply_services(const nlohmann::ordered_json& services);
    std::uint64_t account_version() const { return version_.load(); }
    // A copy of the stored login, whatever server it belongs to.
    Session stored_session() const;

    // --- account server client -------------------------------------------------

    // One request to account_server_base() + path with a 20 s limit; the
    // reply's JSON value or a finished message.
    Result<nlohmann::ordered_json> account_request(HttpVerb verb, std::string_view path,
                                                   const nlohmann::ordered_json* body,
                                                   std::optional<std::string> token);

    // builtin_error_text; a 401 for the stored token also clears the login.
    std::string describe_error_status(std::uint16_t status, std::string_view body,
                                      std::string_view token);

    Result<AccountStatus> apply_login_response(const nlohmann::ordered_json& reply);
    Result<AccountStatus> log_in(const std::string& email, const std::string& password);
    Result<AccountStatus> register_account(const std::string& email, const std::string& password,
                                           const std::string& code);
    Result<AccountStatus> reset_password(const std::string& email, const std::string& code,
                                         const std::string& password);
    // The cooldown in seconds before another code may be asked for.
    Result<std::uint64_t> send_verification_code(const std::string& email,
                                                 const std::string& purpose);
    // Clears the login at once; tells the server in the background.
    void log_out();
    Result<nlohmann::ordered_json> fetch_account_overview();
    Result<nlohmann::ordered_json> fetch_server_config();

    // One round of the service-availability loop: asks for the server's
    // config and returns how long to wait before the next round (600 s, or
    // 60 s after a failure). `last_ok` carries whether the previous round
    // succeeded (true before the first), so one warning is logged per streak
    // of failures.
    std::chrono::seconds service_info_round(bool& last_ok);
    // Runs the rounds on a thread of the account's own until it is destroyed.
    void start_service_info_loop();

private:
    Result<AccountStatus> login_request(std::string_view path, const nlohmann::ordered_json& body);

    HttpClient& http_;
    EventSink* const sink_;

    mutable std::shared_mutex lock_;
    Session login_;
    std::optional<std::filesystem::path> path_;
    BuiltinServices services_;
    std::atomic<std::uint64_t> version_{0};
    // One save at a time, so a slow write never lands after a later one.
    std::mutex save_lock_;

    // Logouts still telling the server; the destructor waits for them.
    BackgroundJobs logouts_{&program_jobs()};

    std::mutex loop_mutex_;
    std::condition_variable loop_wake_;
    bool loop_stopping_ = false;
    std::thread loop_;
};

}  // namespace vornask
