/*
 * Exercises Account against a loopback server with canned replies, from reading the server address
 * through login, service flags, rejected tokens and logout to saving the login file. Most tests
 * set a reply, call one method and then compare four things that have to agree: the stored
 * session, the file on disk, the emitted events and the log lines. The fixture's session is put in
 * place directly, so tests that watch a file disappear first write it themselves. Table tests
 * reuse one account across their rows and therefore restore its state at the start of a row where
 * an earlier row could have changed it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "account/account.h"
#include "account_fixture.h"
#include "support/thread_names.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using testing_account::AccountFixture;
using testing_account::ScopedEnv;
using json = nlohmann::ordered_json;

// A file that cannot be opened gives an empty string, so a comparison with expected contents fails
// instead of throwing.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(AccountServerBase, TrimsBlanksAndTrailingSlashes) {
    struct Case {
        std::optional<std::string> env;
        std::string expected;
    } cases[] = {
        {std::nullopt, "https://api.vornask.com"},
        {"", "https://api.vornask.com"},
        {" \t// \u3000", "https://api.vornask.com"},
        {" /x/ ", "/x"},
        {"  https://acct.example:8443/base// \n", "https://acct.example:8443/base"},
        {"http://127.0.0.1:9", "http://127.0.0.1:9"},
        {"\xff\xfe", "https://api.vornask.com"},
    };
    for (const auto& c : cases) {
        // Set anew for each row and undone at the end of it; nullopt stands for a variable that is
        // not set at all.
        ScopedEnv env("VORNASK_SERVER", c.env);
        EXPECT_EQ(account_server_base(), c.expected) << c.env.value_or("<unset>");
    }
}

// A service the server has not reported is null, which keeps "unknown" apart from a plain false.
TEST(AccountStatusJson, KeysInOrderAndNullForUnreported) {
    AccountStatus status{"https://s", true, "me@x", {Availability::yes, Availability::unreported}, 7};
    EXPECT_EQ(account_status_json(status).dump(),
              R"({"server":"https://s","loggedIn":true,"email":"me@x","services":{"stt":true,"llm":null},"version":7})");
}

class AccountLogin : public AccountFixture {};

// A login counts only when the reply is a 2xx object with a usable string token; a missing or
// mistyped e-mail is tolerated and stored as blank. A 401 here shows the server's own sentence if
// it sent one, because no token was rejected, only the credentials. The last rows tell apart a
// body cut short, a closed connection and a reset one, each with its own wording.
TEST_F(AccountLogin, RepliesDecideWhatIsStored) {
    struct Case {
        const char* label;
        FakeReply reply;
        std::optional<std::string> error;  // nullopt: logged in
        std::string email;                 // stored e-mail on success
    } cases[] = {
        {"token and e-mail", FakeReply::json(200, R"({"token":"t1","user":{"email":"Me@X.cn"}})"),
         std::nullopt, "Me@X.cn"},
        {"token without user", FakeReply::json(200, R"({"token":"t2"})"), std::nullopt, ""},
        {"e-mail of another type", FakeReply::json(200, R"({"token":"t3","user":{"email":5}})"),
         std::nullopt, ""},
        {"empty token", FakeReply::json(200, R"({"token":"","user":{"email":"a"}})"),
         "服务端返回的登录信息不完整", ""},
        {"numeric token", FakeReply::json(200, R"({"token":12})"), "服务端返回的登录信息不完整", ""},
        {"no token", FakeReply::json(200, R"({"user":{}})"), "服务端返回的登录信息不完整", ""},
        {"JSON null", FakeReply::json(200, "null"), "服务端返回的登录信息不完整", ""},
        {"array", FakeReply::json(200, R"([{"token":"t"}])"), "服务端返回的登录信息不完整", ""},
        {"HTML page", FakeReply::text(200, "<!doctype html><p>hi</p>", "text/html"),
         "Vornask 服务端返回的内容看不懂，可能地址不对", ""},
        {"truncated JSON", FakeReply::truncated(200, R"({"token":"abcdef"})", 6),
         "读取服务端响应失败：连接在响应结束前断开了", ""},
        {"server's own 401 sentence",
         FakeReply::json(401, R"({"error":{"message":"邮箱或密码不对"}})"), "邮箱或密码不对", ""},
        {"401 without a message", FakeReply::json(401, "{}"),
         "Vornask 登录已失效，请到 设置 → 账号 重新登录", ""},
        {"503 HTML", FakeReply::text(503, "<html>busy</html>"),
         "Vornask 服务端暂时不可用（503），稍后再试", ""},
        {"500 empty", FakeReply::text(500, ""), "Vornask 服务端返回 500", ""},
        {"dropped connection", FakeReply::closed(),
         "连接 Vornask 服务器失败：网络不通，检查一下网络或代理设置", ""},
        {"reset connection", FakeReply::reset(), "连接 Vornask 服务器失败：连接被断开，稍后再试", ""},
    };
    for (auto& c : cases) {
        // A row that logged in leaves a session and a file behind; both are removed so that the
        // next row's checks for "nothing stored" mean something.
        account.set_account_file(account_path(), Session{});
        std::filesystem::remove(account_path());
        server.set_handler([&](const fakes::FakeRequest&) { return c.reply; });
        // Versions are compared relative to this reading, since successful rows keep raising the
        // count on the shared account.
        auto before = account.account_version();
        auto result = account.log_in("Me@X.cn", "pw");
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.label;
            EXPECT_EQ(result.error(), *c.error) << c.label;
            EXPECT_EQ(account.stored_session(), Session{}) << c.label;
            EXPECT_FALSE(std::filesystem::exists(account_path())) << c.label;
            // A failed login must not look like a change to those who follow the version.
            EXPECT_EQ(account.account_version(), before) << c.label;
        } else {
            ASSERT_TRUE(result.has_value()) << c.label << ": " << result.error();
            EXPECT_TRUE(result->logged_in) << c.label;
            EXPECT_EQ(result->email, c.email) << c.label;
            EXPECT_EQ(result->server, server.base_url()) << c.label;
            // One login raises the version once, even though token, e-mail and server change
            // together.
            EXPECT_EQ(result->version, before + 1) << c.label;
            EXPECT_EQ(account.stored_session().email, c.email) << c.label;
        }
    }
}

TEST_F(AccountLogin, SendsTheArgumentsUnchangedAndWritesAPrivateFile) {
    server.route("POST", "/api/auth/register",
                 FakeReply::json(200, R"({"token":"tok-9","user":{"email":"x@y.z"}})"));
    auto result = account.register_account("  Mixed@Case.COM ", "p\"w", "123456");
    ASSERT_TRUE(result.has_value()) << result.error();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"email":"  Mixed@Case.COM ","password":"p\"w","code":"123456"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);

    // Compared byte for byte: two-space indent, keys in the order server, email, token, and no
    // newline at the end.
    EXPECT_EQ(read_file(account_path()), "{\n  \"server\": \"" + server.base_url() +
                                             "\",\n  \"email\": \"x@y.z\",\n  \"token\": \"tok-9\"\n}");
    struct stat st{};
    ASSERT_EQ(::stat(account_path().c_str(), &st), 0);
    // The file holds the login token, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "account.json.tmp"));

    auto events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "account-updated");
    // The status built now matches the event in full, version included, because the event carries
    // the version already raised and nothing has changed since.
    EXPECT_EQ(events[0].payload, account_status_json(account.build_account_status()).dump());
    EXPECT_EQ(log.messages().back(), "[INFO] 已登录 Vornask 账号");
}

TEST_F(AccountLogin, ResetSendsItsKeysInOrder) {
    server.route("POST", "/api/auth/reset", FakeReply::json(200, R"({"token":"r"})"));
    ASSERT_TRUE(account.reset_password("e", "c", "p").has_value());
    // Here the code comes before the password, the reverse of the registration body, so the two
    // bodies are not interchangeable in a text comparison.
    EXPECT_EQ(server.requests().at(0).body, R"({"email":"e","code":"c","password":"p"})");
}

class AccountCode : public AccountFixture {};

// The parsed JSON type decides, not the numeric value: 30.0 and 3e1 are whole numbers but parse as
// floating point, so they give 60, as do negatives, strings and replies that are no object. Zero
// is a valid cooldown and is kept, and the largest unsigned 64-bit value passes without overflow.
TEST_F(AccountCode, CooldownIsANonNegativeIntegerOrSixty) {
    struct Case {
        const char* body;
        std::uint64_t expected;
    } cases[] = {
        {R"({"cooldown":90})", 90},
        {R"({"cooldown":0})", 0},
        {R"({"cooldown":18446744073709551615})", 18446744073709551615ull},
        {R"({"cooldown":-5})", 60},
        {R"({"cooldown":1.5})", 60},
        {R"({"cooldown":30.0})", 60},
        {R"({"cooldown":3e1})", 60},
        {R"({"cooldown":"30"})", 60},
        {R"({"cooldown":null})", 60},
        {R"({})", 60},
        {R"([90])", 60},
        {R"(90)", 60},
    };
    for (const auto& c : cases) {
        server.set_handler([&](const fakes::FakeRequest&) { return FakeReply::json(200, c.body); });
        auto result = account.send_verification_code("e@x", "reset");
        ASSERT_TRUE(result.has_value()) << c.body;
        EXPECT_EQ(*result, c.expected) << c.body;
    }
    // The server keeps all requests of the loop, so index 0 is the one from the first row.
    EXPECT_EQ(server.requests().at(0).body, R"({"email":"e@x","purpose":"reset"})");
    EXPECT_TRUE(sink->events().empty());
}

class AccountServices : public AccountFixture {};

// The looping account lives in an inner block so that its destructor runs before the checks. By
// then the reply to the one request has been handled, which is why the event can be counted
// without a further wait. The event exists because the flags moved from unreported to yes and no.
TEST_F(AccountServices, TheLoopAsksAtOnceAndEndsWithItsAccount) {
    server.route("GET", "/api/config", FakeReply::json(200, R"({"services":{"stt":true,"llm":false}})"));
    {
        Account looping(http, sink.get());
        looping.start_service_info_loop();
        ASSERT_TRUE(server.wait_for_requests(1));
        // Going out of scope here ends the loop in its ten-minute wait.
    }
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(json::parse(sink->events()[0].payload)["services"], json::parse(R"({"stt":true,"llm":false})"));
}

TEST_F(AccountServices, ConfigRepliesSetTheFlags) {
    struct Case {
        const char* body;
        const char* services;  // as AccountStatus shows them
    } cases[] = {
        {R"({"services":{"stt":true,"llm":false}})", R"({"stt":true,"llm":false})"},
        {R"({"services":{"stt":true}})", R"({"stt":true,"llm":null})"},
        {R"({"services":{"stt":"yes","llm":1}})", R"({"stt":null,"llm":null})"},
        {R"({"services":null})", R"({"stt":null,"llm":null})"},
        {R"({"registration":{"open":true}})", R"({"stt":null,"llm":null})"},
        {R"([1,2])", R"({"stt":null,"llm":null})"},
        {R"(42)", R"({"stt":null,"llm":null})"},
    };
    for (const auto& c : cases) {
        // Both flags start as definite values, so a null in the result proves that the reply
        // cleared them. With {"stt":true}, stt turns from no to yes and llm drops from yes to
        // unreported.
        account.set_builtin_services(Availability::no, Availability::yes);
        server.set_handler([&](const fakes::FakeRequest&) { return FakeReply::json(200, c.body); });
        auto reply = account.fetch_server_config();
        ASSERT_TRUE(reply.has_value()) << c.body;
        EXPECT_EQ(reply->dump(), json::parse(c.body).dump()) << "passed on unchanged";
        EXPECT_EQ(account_status_json(account.build_account_status())["services"].dump(), c.services) << c.body;
    }
}

// An error status says nothing about the services, so the last known flags stay, unlike a 200
// reply that omits them.
TEST_F(AccountServices, AFailedConfigLeavesTheFlagsAlone) {
    account.set_builtin_services(Availability::yes, Availability::no);
    server.route("GET", "/api/config", FakeReply::text(502, "bad gateway"));
    auto reply = account.fetch_server_config();
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "Vornask 服务端暂时不可用（502），稍后再试");
    EXPECT_EQ(account.builtin_services(), (BuiltinServices{Availability::yes, Availability::no}));
}

// The second call repeats the first and is silent; the third changes llm alone and counts. Three
// calls therefore give two events and a version of start + 2.
TEST_F(AccountServices, OnlyRealChangesEmitAndEveryEmissionBumpsTheVersion) {
    auto start = account.account_version();
    account.set_builtin_services(Availability::yes, Availability::unreported);
    account.set_builtin_services(Availability::yes, Availability::unreported);
    account.set_builtin_services(Availability::yes, Availability::no);
    EXPECT_EQ(account.account_version(), start + 2);
    ASSERT_EQ(sink->events().size(), 2u);
    EXPECT_EQ(json::parse(sink->events()[1].payload)["version"], start + 2);

    // Without a sink the version still counts.
    Account quiet(http);
    // A new account counts from zero, so its first change gives 1. The fixture's sink keeps its
    // two events, since this account has no link to it.
    quiet.set_builtin_services(Availability::no, Availability::no);
    EXPECT_EQ(quiet.account_version(), 1u);
    EXPECT_EQ(sink->events().size(), 2u);
}

// A failure warns only if the round before it succeeded. Steps one and two form one streak and log
// once, step three ends it, and step four starts another, giving two warnings from three failures.
// The pause is 60 seconds after a failure and 600 after a success.
TEST_F(AccountServices, TheLoopWarnsOncePerStreakOfFailures) {
    struct Step {
        FakeReply reply;
        int pause_secs;
    } steps[] = {
        {FakeReply::text(500, ""), 60},
        {FakeReply::text(500, ""), 60},
        {FakeReply::json(200, R"({"services":{}})"), 600},
        {FakeReply::closed(), 60},
        {FakeReply::json(200, "{}"), 600},
    };
    // Starts as true so that the very first failure is reported; the same variable goes into every
    // round.
    bool last_ok = true;
    for (auto& s : steps) {
        server.set_handler([&](const fakes::FakeRequest&) { return s.reply; });
        EXPECT_EQ(account.service_info_round(last_ok).count(), s.pause_secs);
    }
    std::vector<std::string> expected = {
        "[WARN] 获取 Vornask 服务端信息失败：Vornask 服务端返回 500",
        "[WARN] 获取 Vornask 服务端信息失败：连接 Vornask 服务器失败：网络不通，检查一下网络或代理设置",
    };
    EXPECT_EQ(log.messages(), expected);
}

class AccountLogin401 : public AccountFixture {};

TEST_F(AccountLogin401, OverviewWithARevokedTokenClearsTheLoginOnce) {
    log_in_as("old-token");
    // Puts the login on disk so that its removal can be observed. The call returns an error when
    // it fails, so having no value means it was written.
    ASSERT_FALSE(write_account_file(account_path(), account.stored_session()).has_value());
    server.route("GET", "/api/me",
                 FakeReply::json(401, R"({"error":{"message":"token revoked"}})"));
    auto first = account.fetch_account_overview();
    ASSERT_FALSE(first.has_value());
    // The request carried a token, so the fixed "log in again" sentence replaces the server's
    // "token revoked".
    EXPECT_EQ(first.error(), "Vornask 登录已失效，请到 设置 → 账号 重新登录");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer old-token");
    EXPECT_EQ(account.stored_session(), Session{});
    EXPECT_FALSE(std::filesystem::exists(account_path()));
    EXPECT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[WARN] Vornask 登录已失效，需要重新登录"});

    auto second = account.fetch_account_overview();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "还没登录 Vornask 账号");
    // Still one request: with the login gone, the second call is refused locally.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A 401 can arrive late, for a token that a newer login has since replaced. The wording is the
// same for each row, but the login is dropped only when the rejected token equals the stored one,
// so "before" leaves "now" in place.
TEST_F(AccountLogin401, OnlyTheStoredTokenIsCleared) {
    struct Case {
        const char* label;
        std::string rejected;
        bool cleared;
    } cases[] = {
        {"the stored token", "now", true},
        {"an older token", "before", false},
        {"no token", "", false},
    };
    for (const auto& c : cases) {
        // Logs in again for each row, because the first one clears the session.
        log_in_as("now");
        EXPECT_EQ(account.describe_error_status(401, R"({"error":{"message":"x"}})", c.rejected),
                  "Vornask 登录已失效，请到 设置 → 账号 重新登录")
            << c.label;
        EXPECT_EQ(account.current_token().has_value(), !c.cleared) << c.label;
    }
}

// A message string in the body wins over the status, even for 503. Without one, 502, 503 and 504
// are worded as temporary and other codes are just quoted. A message that is not a string, such as
// 7, is ignored.
TEST_F(AccountLogin401, StatusWordingTable) {
    struct Case {
        std::uint16_t status;
        const char* body;
        const char* expected;
    } cases[] = {
        {503, R"({"error":{"message":"维护中"}})", "维护中"},
        {503, "<html>oops</html>", "Vornask 服务端暂时不可用（503），稍后再试"},
        {502, "", "Vornask 服务端暂时不可用（502），稍后再试"},
        {504, "null", "Vornask 服务端暂时不可用（504），稍后再试"},
        {500, "", "Vornask 服务端返回 500"},
        {429, R"({"error":{"message":""}})", ""},
        {403, R"({"error":{"message":7}})", "Vornask 服务端返回 403"},
    };
    for (const auto& c : cases) EXPECT_EQ(account.describe_error_status(c.status, c.body, "t"), c.expected);
}

class AccountLogout : public AccountFixture {};

// The gate holds the server's answer until the test opens it, so a logout that waited for the
// reply would find it already given at the check below. The local side, meaning session, file,
// event and log line, is complete when the call returns; the request has to be waited for.
TEST_F(AccountLogout, ClearsAtOnceAndTellsTheServerInTheBackground) {
    testing_account::AnswerGate gate;
    server.set_handler(gate.holding(FakeReply::json(200, "{}")));
    log_in_as("bye");
    ASSERT_FALSE(write_account_file(account_path(), account.stored_session()).has_value());
    account.log_out();
    // Returned while the server still holds its answer back.
    EXPECT_FALSE(gate.answered());
    gate.open();
    EXPECT_EQ(account.stored_session(), Session{});
    EXPECT_FALSE(std::filesystem::exists(account_path()));
    EXPECT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[INFO] 已退出 Vornask 账号"});
    ASSERT_TRUE(server.wait_for_requests(1));
    auto request = server.requests().at(0);
    EXPECT_EQ(request.path(), "/api/auth/logout");
    // The token is gone from the session by now, so the request must have taken it along
    // beforehand.
    EXPECT_EQ(request.header("Authorization"), "Bearer bye");
    EXPECT_EQ(request.body, "");
    // An empty body is not a form; no content type is claimed for it.
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
}

// A session counts only for the server it was made with. While the configured address differs,
// status, token and overview all behave as logged out, although the session is still stored.
// Logging out removes it but sends nothing, so the old server's token does not reach the present
// one.
TEST_F(AccountLogout, ALoginOfAnotherServerIsClearedWithoutARequest) {
    account.set_account_file(account_path(), Session{"https://old.example", "o@x", "old"});
    ASSERT_FALSE(write_account_file(account_path(), account.stored_session()).has_value());
    auto status = account.build_account_status();
    EXPECT_FALSE(status.logged_in);
    EXPECT_EQ(status.email, "");
    EXPECT_EQ(status.server, server.base_url());
    EXPECT_EQ(account.current_token(), std::nullopt);
    auto overview = account.fetch_account_overview();
    ASSERT_FALSE(overview.has_value());
    EXPECT_EQ(overview.error(), "还没登录 Vornask 账号");

    account.log_out();
    EXPECT_EQ(account.stored_session(), Session{});
    EXPECT_FALSE(std::filesystem::exists(account_path()));
    EXPECT_EQ(sink->events().size(), 1u);
    account.log_out();  // nothing stored: no event, still the line
    EXPECT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(log.messages().size(), 2u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountLogout, AnUnreachableServerDoesNotHoldItUp) {
    testing_account::AnswerGate gate;
    server.set_handler(gate.holding(FakeReply::never()));
    log_in_as("t");
    account.log_out();
    EXPECT_FALSE(gate.answered());
    EXPECT_FALSE(account.current_token().has_value());
    ASSERT_TRUE(server.wait_for_requests(1));
    // The request has arrived and is held in the handler, which shows that the logout above
    // finished without an answer.
    EXPECT_FALSE(gate.answered());
    // The request waits on a thread of its own, named for what it does.
    EXPECT_THAT(process_thread_names(), testing::Contains("logout"));
    // The account waits for its logout request when it goes; a server that
    // hangs up ends that request now rather than at its time limit.
    gate.open();
    server.stop();
}

class AccountFile : public AccountFixture {};

// Saving follows the session: with a login it writes the file, without one it removes it, and a
// file that is already absent is no error.
TEST_F(AccountFile, SaveDeletesWhenEmptyAndSurvivesAMissingFile) {
    account.save_account();  // nothing stored, no file: silent
    EXPECT_TRUE(log.messages().empty());
    log_in_as("t", "e");
    account.save_account();
    EXPECT_TRUE(std::filesystem::exists(account_path()));
    // With nullopt the login is forgotten whatever its token is.
    account.forget_token(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(account_path()));
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(AccountFile, AnUnwritablePlaceIsLoggedAndTheLoginKept) {
    // Tests run as root, which may write into a read-only folder; a regular
    // file standing where a folder should be stops anyone.
    std::ofstream(dir / "plain-file") << "x";
    // Makes account.json itself a folder with something in it, so that no file can take its place.
    std::filesystem::create_directories(dir / "taken" / "account.json" / "inside");
    struct Case {
        const char* label;
        std::filesystem::path path;
        const char* logged;
    } cases[] = {
        {"missing folder", dir / "missing-dir" / "account.json",
         "[ERROR] 保存登录状态失败：No such file or directory (os error 2)"},
        {"folder that is a file", dir / "plain-file" / "account.json",
         "[ERROR] 保存登录状态失败：Not a directory (os error 20)"},
        {"full folder in the file's place", dir / "taken" / "account.json",
         "[ERROR] 保存登录状态失败：Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        // Empties the log so that each row is compared with its own line only.
        clear_log_ring();
        account.set_account_file(c.path, Session{server.base_url(), "e", "t"});
        account.save_account();
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.logged}) << c.label;
        // A failed save costs the file, not the login in memory, so the user stays logged in for
        // this run.
        EXPECT_EQ(account.current_token(), "t") << c.label;
        // No half-written temporary file is left beside it.
        std::filesystem::path temporary = c.path;
        // Replaces ".json" with ".json.tmp", so account.json gives account.json.tmp.
        temporary.replace_extension("json.tmp");
        EXPECT_FALSE(std::filesystem::exists(temporary)) << c.label;
    }
}

TEST_F(AccountFile, AnUndeletableFileIsEmptiedInstead) {
    // A directory at the path cannot be unlinked, and cannot be written over
    // either: the deletion error is the one logged.
    std::filesystem::create_directories(account_path());
    log_in_as("t");
    // The token matches the stored one, so the session is cleared and the removal of the file is
    // attempted.
    account.forget_token("t");
    // Two attempts fail here, yet one line is logged.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("[ERROR] 保存登录状态失败：Is a directory")) << log.messages()[0];
}

}  // namespace
}  // namespace vornask
