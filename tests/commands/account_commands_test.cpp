/*
 * Sends the account commands through a dispatcher to a fake HTTP server and checks both directions
 * of the traffic. A table row gives the command, its arguments, the server's scripted reply, the
 * request the server should see and the answer the page should get. The account, the server and
 * the dispatcher are shared by the whole loop, so each turn resets the session and counts requests
 * from a fresh starting point.
 */
#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_fixture.h"
#include "call.h"
#include "commands/dispatcher.h"
#include "fake_app.h"
#include "started_dispatcher.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using json = nlohmann::json;

class AccountCommands : public testing_account::AccountFixture {
protected:
    // Runs after the members below are built, so the account reaches the fake application when the
    // dispatcher has already been made from it.
    AccountCommands() { app.use_account(account); }

    FakeApp app;
    TaskPool pool;
    std::unique_ptr<AppState> state = memory_state();
    // Built from the three members above, so it has to stay the last one declared.
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);
};

// Each command's arguments reach the server under the right keys and its
// answer reaches the page as the worker gave it.
TEST_F(AccountCommands, ArgumentsGoOutUnchangedAndAnswersComeBackUnwrapped) {
    const char* login_reply = R"({"token":"tk","user":{"email":"me@x.cn"}})";
    // Some rows are close calls. The email with spaces and capitals must go out untouched. A
    // cooldown of 30 is answered as 30, but 30.0 as 60, so a number written with a fraction is not
    // taken. A 200 reply with an empty token is still a rejection.
    struct Case {
        const char* command;
        const char* args;
        FakeReply reply;
        const char* sent;      // request line and body the server saw; "" for none
        bool ok;
        const char* answer;    // nullptr: the account status as it stands afterwards
    } cases[] = {
        {"account_login", R"({"email":"  Me@X.CN","password":" pw "})", FakeReply::json(200, login_reply),
         R"(POST /api/auth/login {"email":"  Me@X.CN","password":" pw "})", true, nullptr},
        {"account_register", R"({"email":"e","password":"p","code":"c"})", FakeReply::json(200, login_reply),
         R"(POST /api/auth/register {"email":"e","password":"p","code":"c"})", true, nullptr},
        {"account_reset_password", R"({"email":"e","code":"c","password":"p"})",
         FakeReply::json(200, login_reply),
         R"(POST /api/auth/reset {"email":"e","code":"c","password":"p"})", true, nullptr},
        {"account_send_code", R"({"email":"e","purpose":"whatever"})",
         FakeReply::json(200, R"({"cooldown":30})"),
         R"(POST /api/auth/code {"email":"e","purpose":"whatever"})", true, "30"},
        {"account_send_code", R"({"email":"e","purpose":"reset"})",
         FakeReply::json(200, R"({"cooldown":30.0})"),
         R"(POST /api/auth/code {"email":"e","purpose":"reset"})", true, "60"},
        {"account_rules", "{}", FakeReply::json(200, R"([{"b":1,"a":2}])"), "GET /api/config ", true,
         R"([{"b":1,"a":2}])"},
        {"account_login", R"({"email":"e","password":"bad"})",
         FakeReply::json(401, R"({"error":{"message":"邮箱或密码不对"}})"),
         R"(POST /api/auth/login {"email":"e","password":"bad"})", false, "邮箱或密码不对"},
        {"account_register", R"({"email":"e","password":"p","code":"c"})",
         FakeReply::json(200, R"({"token":""})"),
         R"(POST /api/auth/register {"email":"e","password":"p","code":"c"})", false,
         "服务端返回的登录信息不完整"},
        {"account_overview", "{}", FakeReply::json(200, "{}"), "", false, "还没登录 Vornask 账号"},
        {"account_logout", "{}", FakeReply::json(200, "{}"), "", true, "null"},
    };
    for (auto& c : cases) {
        // An empty session undoes the login of an earlier row; with one left over,
        // account_overview would not be refused for want of a login.
        account.set_account_file(account_path(), Session{});
        std::size_t before = server.requests().size();
        server.set_handler([&](const fakes::FakeRequest&) { return c.reply; });
        std::string label = std::string(c.command) + " " + c.args;

        auto answer = call(dispatcher, c.command, json::parse(c.args));
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->ok, c.ok) << label << ": " << answer->body;
        if (c.answer) {
            EXPECT_EQ(answer->body, c.answer) << label;
        } else {
            EXPECT_EQ(answer->body, account_status_json(account.build_account_status()).dump()) << label;
            // Both sides of the comparison above come from the account, so it would also hold for
            // a logged-out status; this rules that out.
            EXPECT_TRUE(account.build_account_status().logged_in) << label;
        }
        auto seen = server.requests();
        if (*c.sent == '\0') {
            EXPECT_EQ(seen.size(), before) << label;
        } else {
            // Exactly one more request, so a retry or an extra call fails the row as well.
            ASSERT_EQ(seen.size(), before + 1) << label;
            const auto& r = seen.back();
            // A GET has an empty body here, which is why its expected text ends in a space.
            EXPECT_EQ(r.method + " " + r.path() + " " + r.body, c.sent) << label;
        }
    }
}

}  // namespace
}  // namespace vornask
