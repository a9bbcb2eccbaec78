/*
 * Keeps one login and the builtin service flags in memory, mirrors the login to a file and talks
 * to the account server. Everything sent to the server goes through account_request, which turns
 * failures into finished messages; login replies and service flags then flow into the state
 * guarded by lock_. A change to that state is made under the exclusive lock, which is released
 * before the file is saved or an event is sent, because both take lock_ again. The save path must
 * be set at start-up, or logins last only as long as the program. A background thread refreshes
 * the flags, and the destructor waits for it and for pending logouts.
 */
#include "account/account.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>

#include "core/json_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/thread.h"
#include "net/http_client.h"
#include "net/net_error.h"
#include "net/wording.h"
#include "settings/account_file.h"
#include "settings/file_io.h"

namespace vornask {

using settings_detail::os_error_text;

namespace {

// Set on every request, including the logouts and loop rounds that the destructor waits for.
constexpr std::chrono::seconds kAccountRequestTimeout{20};

// Caller holds the lock (either side).
bool is_logged_in_locked(const Session& login, const std::string& base) {
    // The addresses are compared as exact text, so a token is never offered to a server other than
    // the one that issued it. The stored login stays in place and counts again once the base
    // matches.
    return !login.token.empty() && login.server == base;
}

// Null keeps "not reported" apart from a reported false for the pages.
nlohmann::ordered_json availability_json(Availability a) {
    switch (a) {
    case Availability::yes: return true;
    case Availability::no: return false;
    default: return nullptr;
    }
}

// Only a real JSON boolean counts: true gives yes, while 1, "true", null or a missing key gives
// unreported.
Availability availability_of(const nlohmann::ordered_json& services, const char* key) {
    if (!services.is_object()) return Availability::unreported;
    auto it = services.find(key);
    if (it == services.end() || !it->is_boolean()) return Availability::unreported;
    return it->get<bool>() ? Availability::yes : Availability::no;
}

}  // namespace

nlohmann::ordered_json account_status_json(const AccountStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["server"] = status.server;
    out["loggedIn"] = status.logged_in;
    out["email"] = status.email;
    nlohmann::ordered_json services = nlohmann::ordered_json::object();
    services["stt"] = availability_json(status.services.stt);
    services["llm"] = availability_json(status.services.llm);
    out["services"] = std::move(services);
    out["version"] = status.version;
    return out;
}

std::string account_server_base() {
    const char* raw = std::getenv("VORNASK_SERVER");
    if (raw && is_valid_utf8(raw)) {
        // A value of " host// " becomes "host", so paths that start with "/" can be appended
        // directly. A value of only blanks or slashes ends up empty and falls through to the
        // built-in address, as does one that is not UTF-8.
        std::string_view value = trim(raw);
        while (!value.empty() && value.back() == '/') value.remove_suffix(1);
        if (!value.empty()) return std::string(value);
    }
    return std::string(kBuiltinAccountServer);
}

Account::Account(HttpClient& http, EventSink* sink) : http_(http), sink_(sink) {}

Account::~Account() {
    {
        // The flag is set under loop_mutex_ so the loop cannot miss it between testing its
        // condition and going to sleep. The mutex must be released before the join, since the loop
        // needs it to finish.
        std::lock_guard lock(loop_mutex_);
        loop_stopping_ = true;
    }
    loop_wake_.notify_all();
    if (loop_.joinable()) loop_.join();
    // Logout jobs hold a pointer to this account, so the members they use must outlive them.
    logouts_.wait();
}

void Account::set_account_file(std::filesystem::path path, Session login) {
    // Neither saves nor emits, and leaves the version as it was.
    std::unique_lock lock(lock_);
    path_ = std::move(path);
    login_ = std::move(login);
}

void Account::read_account_file(const std::filesystem::path& data_dir) {
    std::filesystem::path path = data_dir / "account.json";
    Session login = read_session_file(path);
    set_account_file(std::move(path), std::move(login));
}

std::optional<std::string> Account::current_token() const {
    // The token is returned as a copy, so it stays usable after another thread replaces the login.
    std::string base = account_server_base();
    std::shared_lock lock(lock_);
    if (!is_logged_in_locked(login_, base)) return std::nullopt;
    return login_.token;
}

void Account::forget_token(std::optional<std::string_view> expected) {
    {
        std::unique_lock lock(lock_);
        if (login_.token.empty()) return;
        // Compared under the exclusive lock, so a late 401 for an old token cannot wipe a login
        // stored in the meantime.
        if (expected && login_.token != *expected) return;
        login_ = Session{};
    }
    save_account();
    emit_account_updated();
}

std::optional<std::string> write_account_file(const std::filesystem::path& path,
                                              const Session& login) {
    std::filesystem::path temporary = path;
    // Turns account.json into account.json.tmp in the same folder, which lets the rename replace
    // the old file in one step.
    temporary.replace_extension("json.tmp");
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["server"] = login.server;
    value["email"] = login.email;
    value["token"] = login.token;
    // With the replace handler, text that is not valid UTF-8 is written with substitute
    // characters; the default handler would throw.
    std::string text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    auto fail_with = [&](std::string error) -> std::optional<std::string> {
        ::unlink(temporary.c_str());
        return error;
    };
    auto fd = settings_detail::create_private_file(temporary);
    if (!fd) return fail_with(fd.error());
    // Data is written, flushed and closed before the rename, so a failure at any of these steps
    // leaves the previous account file untouched. In the errno cases the error text is built
    // before fail_with runs, so its unlink cannot change the reported error.
    if (int err = settings_detail::write_all(fd->get(), text)) return fail_with(os_error_text(err));
    if (::fsync(fd->get()) != 0) return fail_with(os_error_text(errno));
    if (int err = fd->close()) return fail_with(os_error_text(err));
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail_with(os_error_text(errno));
    settings_detail::sync_parent_folder(path);
    return std::nullopt;
}

void Account::save_account() {
    // Taken before the login is copied, so whichever save runs last also writes the newest state.
    // lock_ is held only for the copy, which keeps readers from waiting on the disk. The order is
    // save_lock_ first, then lock_; a caller must hold neither.
    std::lock_guard save_lock(save_lock_);
    std::optional<std::filesystem::path> path;
    Session login;
    {
        std::shared_lock lock(lock_);
        path = path_;
        login = login_;
    }
    if (!path) return;
    if (!login.token.empty()) {
        if (auto error = write_account_file(*path, login))
            log_error("保存登录状态失败：" + *error);
        return;
    }
    // Logged out means no file, so one that is already missing counts as success.
    if (::unlink(path->c_str()) == 0 || errno == ENOENT) return;
    // Kept because the fallback write below may overwrite errno. The error is logged only if that
    // write fails as well.
    int err = errno;
    // A file that cannot be deleted must at least stop holding the token.
    if (write_account_file(*path, Session{}))
        log_error("保存登录状态失败：" + os_error_text(err));
}

AccountStatus Account::build_account_status() const {
    std::string base = account_server_base();
    AccountStatus status;
    std::shared_lock lock(lock_);
    status.server = base;
    status.logged_in = is_logged_in_locked(login_, base);
    // A login for another server is reported as logged out, with its email withheld.
    status.email = status.logged_in ? login_.email : std::string();
    status.services = services_;
    // Read while lock_ is still held. Logins and flags are changed before their bump, so a status
    // with version 7 contains every such change counted up to 7.
    status.version = version_.load();
    return status;
}

void Account::emit_account_updated() {
    // Bumped even without a sink, so account_version still shows the change. The bump comes before
    // the status is built, so the event carries the new number or a later one.
    version_.fetch_add(1);
    if (!sink_) return;
    // A page that is gone misses the event; the next status read catches up.
    (void)sink_->emit_all(PageEvent::account_updated, compact_json(account_status_json(build_account_status())));
}

BuiltinServices Account::builtin_services() const {
    std::shared_lock lock(lock_);
    return services_;
}

void Account::set_builtin_services(Availability stt, Availability llm) {
    {
        std::unique_lock lock(lock_);
        BuiltinServices next{stt, llm};
        // Unchanged flags send no event, so the repeated loop rounds stay silent until something
        // differs.
        if (services_ == next) return;
        services_ = next;
    }
    emit_account_updated();
}

void Account::apply_services(const nlohmann::ordered_json& services) {
    set_builtin_services(availability_of(services, "stt"), availability_of(services, "llm"));
}

Session Account::stored_session() const {
    std::shared_lock lock(lock_);
    return login_;
}

// --- requests ----------------------------------------------------------------

std::string Account::describe_error_status(std::uint16_t status, std::string_view body,
                                           std::string_view token) {
    if (status == 401) {
        std::optional<std::string> stored = current_token();
        // Only a 401 for the token still in use ends the login. Requests sent without a token pass
        // an empty one and never get that far.
        if (stored && !token.empty() && *stored == token) {
            log_warn("Vornask 登录已失效，需要重新登录");
            forget_token(*stored);
        }
    }
    return builtin_error_text(status, body);
}

std::string builtin_error_text(std::uint16_t status, std::string_view body) {
    // A 401 gets this fixed text whatever the body says. For other statuses the server's own
    // message wins: a 503 with a message shows it, a 503 without one reads as temporarily
    // unavailable, and a bare 500 shows just its number.
    if (status == 401) return "Vornask 登录已失效，请到 设置 → 账号 重新登录";
    if (auto message = error_message_from_body(body, "/error/message")) return *message;
    if (status == 502 || status == 503 || status == 504)
        return "Vornask 服务端暂时不可用（" + std::to_string(status) + "），稍后再试";
    return "Vornask 服务端返回 " + std::to_string(status);
}

Result<nlohmann::ordered_json> Account::account_request(HttpVerb verb, std::string_view path,
                                               const nlohmann::ordered_json* body,
                                               std::optional<std::string> token) {
    HttpRequest request;
    request.method = verb == HttpVerb::post ? "POST" : "GET";
    request.url = account_server_base() + std::string(path);
    request.timeout = kAccountRequestTimeout;
    if (body) request.json_body(compact_json(*body));
    if (token) request.bearer(*token);

    HttpResult reply = http_.send(request);
    if (!reply) {
        if (reply.error().stage == HttpFailure::Stage::send)
            return fail(describe_send_error(kAccountServerName, reply.error().error));
        return fail("读取服务端响应失败：" + reply.error().error.text());
    }
    std::string text = reply->text();
    if (!reply->success()) {
        // With a token, a 401 must pass through describe_error_status so that a dead login is
        // cleared. Without one, the server's message comes first, because the 401 text about an
        // expired login would mislead someone who is just logging in.
        if (token) return fail(describe_error_status(reply->status, text, *token));
        if (auto message = error_message_from_body(text, "/error/message")) return fail(*message);
        return fail(describe_error_status(reply->status, text, ""));
    }
    auto value = parse_json_reply(text);
    if (!value) return fail("Vornask 服务端返回的内容看不懂，可能地址不对");
    return std::move(*value);
}

Result<AccountStatus> Account::apply_login_response(const nlohmann::ordered_json& reply) {
    std::string token;
    if (reply.is_object()) {
        auto it = reply.find("token");
        if (it != reply.end() && it->is_string()) token = it->get<std::string>();
    }
    // Checked before anything is stored, so an incomplete reply leaves the current login as it
    // was. A missing email is tolerated and stays empty.
    if (token.empty()) return fail("服务端返回的登录信息不完整");
    std::string email;
    if (reply.contains(nlohmann::ordered_json::json_pointer("/user/email"))) {
        const auto& found = reply.at(nlohmann::ordered_json::json_pointer("/user/email"));
        if (found.is_string()) email = found.get<std::string>();
    }
    // The login records the server address that is_logged_in_locked later compares with the
    // current one.
    Session login{account_server_base(), std::move(email), std::move(token)};
    {
        std::unique_lock lock(lock_);
        login_ = std::move(login);
    }
    // A failed write is only logged; the login still holds for this run.
    save_account();
    emit_account_updated();
    log_info("已登录 Vornask 账号");
    return build_account_status();
}

Result<AccountStatus> Account::login_request(std::string_view path,
                                            const nlohmann::ordered_json& body) {
    // Sent without a token, so a refused attempt cannot clear a login that is already stored. TRY
    // returns a failure to the caller at once.
    auto reply = TRY(account_request(HttpVerb::post, path, &body, std::nullopt));
    return apply_login_response(reply);
}

Result<AccountStatus> Account::log_in(const std::string& email, const std::string& password) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email;
    body["password"] = password;
    return login_request("/api/auth/login", body);
}

Result<AccountStatus> Account::register_account(const std::string& email, const std::string& password,
                                       const std::string& code) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email;
    body["password"] = password;
    body["code"] = code;
    return login_request("/api/auth/register", body);
}

Result<AccountStatus> Account::reset_password(const std::string& email, const std::string& code,
                                     const std::string& password) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email;
    body["code"] = code;
    body["password"] = password;
    return login_request("/api/auth/reset", body);
}

std::uint64_t cooldown_from_reply(const nlohmann::ordered_json& reply) {
    if (reply.is_object()) {
        auto it = reply.find("cooldown");
        // The parser gives unsigned integers only for digits without sign,
        // fraction or exponent.
        if (it != reply.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
    }
    return 60;
}

Result<std::uint64_t> Account::send_verification_code(const std::string& email,
                                                      const std::string& purpose) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email;
    body["purpose"] = purpose;
    auto reply = TRY(account_request(HttpVerb::post, "/api/auth/code", &body, std::nullopt));
    return cooldown_from_reply(reply);
}

void Account::log_out() {
    // The token must be copied before forget_token erases it. It is empty when the login belongs
    // to another server: that login is still cleared, but no server is told.
    std::optional<std::string> old = current_token();
    forget_token(std::nullopt);
    log_info("已退出 Vornask 账号");
    if (!old) return;
    auto started = logouts_.start("logout", [this, token = std::move(*old)] {
        // The login is already gone here; the server's answer changes nothing.
        (void)account_request(HttpVerb::post, "/api/auth/logout", nullptr, token);
    });
    if (!started) log_error("无法通知服务端退出登录：" + started.error());
}

Result<nlohmann::ordered_json> Account::fetch_account_overview() {
    std::optional<std::string> token = current_token();
    if (!token) return fail("还没登录 Vornask 账号");
    auto reply = account_request(HttpVerb::get, "/api/me", nullptr, token);
    if (!reply) return reply;
    // A successful reply without "services" passes null, which resets both flags to unreported. A
    // failed request returned earlier and leaves the flags alone.
    apply_services(reply->is_object() && reply->contains("services") ? (*reply)["services"]
                                                                       : nlohmann::ordered_json());
    return reply;
}

Result<nlohmann::ordered_json> Account::fetch_server_config() {
    auto reply = account_request(HttpVerb::get, "/api/config", nullptr, std::nullopt);
    if (!reply) return reply;
    apply_services(reply->is_object() && reply->contains("services") ? (*reply)["services"]
                                                                       : nlohmann::ordered_json());
    return reply;
}

std::chrono::seconds Account::service_info_round(bool& last_ok) {
    auto reply = fetch_server_config();
    if (reply) {
        last_ok = true;
        return std::chrono::seconds(600);
    }
    // For the rounds ok, fail, fail, ok, fail this logs two warnings, one at the start of each
    // streak.
    if (last_ok) log_warn("获取 Vornask 服务端信息失败：" + reply.error());
    last_ok = false;
    return std::chrono::seconds(60);
}

void Account::start_service_info_loop() {
    // A second call does nothing while the thread object is held.
    if (loop_.joinable()) return;
    auto started = spawn_thread("service-info", [this] {
            bool last_ok = true;
            std::unique_lock lock(loop_mutex_);
            while (!loop_stopping_) {
                // The mutex is released during the request so the destructor can set the flag
                // without waiting for the network. wait_for tests the flag before sleeping, so a
                // stop requested during the round ends the loop at once.
                lock.unlock();
                auto wait = service_info_round(last_ok);
                lock.lock();
                loop_wake_.wait_for(lock, wait, [this] { return loop_stopping_; });
            }
        });
    // Without it the flags stay as the server last reported them.
    if (started)
        loop_ = std::move(*started);
    else
        log_error("无法启动服务信息线程：" + started.error());
}

}  // namespace vornask
