/*
 * Checks that an Account hands config and overview replies on with their shape and key order kept,
 * and that a newly made Account takes its login from the file in the folder it is given.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "account_fixture.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using testing_account::AccountFixture;

class AccountReplies : public AccountFixture {};

TEST_F(AccountReplies, PassThroughRepliesKeepTheirShapeAndOrder) {
    // The number 2.50 is expected back as 2.5: the reply is parsed and written out again, so
    // values and order survive but not the exact spelling.
    server.route("GET", "/api/config", FakeReply::json(200, R"({"registration":{"open":true},"b":1,"a":2.50})"));
    server.route("GET", "/api/me", FakeReply::json(200, R"([1,"two",{"z":0,"y":1}])"));
    log_in_as("t");
    EXPECT_EQ(account.fetch_server_config()->dump(), R"({"registration":{"open":true},"b":1,"a":2.5})");
    // Flags are set first so that the array reply has something to clear.
    account.set_builtin_services(Availability::yes, Availability::no);
    EXPECT_EQ(account.fetch_account_overview()->dump(), R"([1,"two",{"z":0,"y":1}])");
    // A reply that is no object reports no service.
    EXPECT_EQ(account.builtin_services(), BuiltinServices{});
}

TEST_F(AccountReplies, StartUpReadsTheLoginFile) {
    {
        std::ofstream out(account_path());
        out << R"({"server":")" << server.base_url() << R"(","email":"f@x","token":"from-file"})";
    }
    // A second Account, because the fixture's own was given its session directly.
    Account started(http, sink.get());
    started.read_account_file(dir);
    EXPECT_EQ(started.current_token(), "from-file");
    // Saves go back to the same file.
    started.forget_token(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(account_path()));

    Account without_file(http, sink.get());
    // A folder that does not exist leaves the session blank.
    without_file.read_account_file(dir / "nowhere");
    EXPECT_EQ(without_file.stored_session(), Session{});
}

}  // namespace
}  // namespace vornask
