/*
 * Calls the account command functions against canned replies from a loopback server and compares
 * the answers as dumped JSON, so key order counts as well as values. The commands take no account
 * argument: a login made by one call is what a later call relies on, so their order matters. The
 * last test writes a login file itself, resets the account state and reads the file back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "account/account_commands.h"
#include "account_fixture.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using testing_account::AccountFixture;

class AccountCommands : public AccountFixture {};

TEST_F(AccountCommands, AnswerWithWhatThePagesExpect) {
    server.route("GET", "/api/config", FakeReply::json(200, R"({"registration":{"open":true},"b":1,"a":2})"));
    server.route("GET", "/api/me", FakeReply::json(200, R"([1,"two",{"z":0,"y":1}])"));
    server.route("POST", "/api/auth/code", FakeReply::json(200, R"({"cooldown":30})"));
    server.route("POST", "/api/auth/login", FakeReply::json(200, R"({"token":"t","user":{"email":"m@x"}})"));

    // Nothing has been fetched yet, so both services are null rather than false.
    EXPECT_EQ(account_status_command().dump(),
              R"({"server":")" + server.base_url() +
                  R"(","loggedIn":false,"email":"","services":{"stt":null,"llm":null},"version":)" +
                  std::to_string(account_version()) + "}");
    EXPECT_EQ(account_rules_command()->dump(), R"({"registration":{"open":true},"b":1,"a":2})");
    // The answer is the bare number from the reply's cooldown field, not the reply object.
    EXPECT_EQ(account_send_code_command("m@x", "register")->dump(), "30");
    auto login = account_login_command("m@x", "pw");
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ((*login)["loggedIn"], true);
    EXPECT_EQ((*login)["version"], account_version());
    EXPECT_EQ(account_overview_command()->dump(), R"([1,"two",{"z":0,"y":1}])");
    EXPECT_EQ(account_logout_command()->dump(), "null");
    // Config, code, login, overview and logout make five. The logout request may still be on its
    // way when the command returns, hence the wait.
    ASSERT_TRUE(server.wait_for_requests(5));
}

TEST_F(AccountCommands, PassTheRequestsMessagesUnchanged) {
    server.route("POST", "/api/auth/register", FakeReply::json(400, R"({"error":{"message":"验证码不对"}})"));
    server.route("POST", "/api/auth/reset", FakeReply::json(200, R"({"ok":true})"));
    auto reg = account_register_command("a", "b", "c");
    ASSERT_FALSE(reg.has_value());
    EXPECT_EQ(reg.error(), "验证码不对");
    // A 200 reply without a token still counts as a failed reset.
    auto reset = account_reset_password_command("a", "c", "b");
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error(), "服务端返回的登录信息不完整");
    // Neither call above stored a login, so the overview fails for want of one.
    auto overview = account_overview_command();
    ASSERT_FALSE(overview.has_value());
    EXPECT_EQ(overview.error(), "还没登录 Vornask 账号");
}

TEST_F(AccountCommands, StartUpReadsTheLoginFile) {
    {
        std::ofstream out(account_path());
        out << R"({"server":")" << server.base_url() << R"(","email":"f@x","token":"from-file"})";
    }
    // Reset after the file is written, so the token below can only come from the file.
    reset_account_state_for_tests();
    read_account_file(dir);
    EXPECT_EQ(current_token(), "from-file");
    // Saves go back to the same file.
    forget_token(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(account_path()));

    reset_account_state_for_tests();
    read_account_file(dir / "nowhere");
    EXPECT_EQ(stored_session(), Session{});
}

}  // namespace
}  // namespace vornask
