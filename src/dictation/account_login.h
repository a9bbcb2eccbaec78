#pragma once
// The login and the realtime sessions of the Vornask account, for the
// recording controller.
#include "account/account.h"
#include "dictation/dictation_context.h"

namespace vornask {

class AccountLogin final : public Login, public LiveSessions {
public:
    explicit AccountLogin(Account& account) : account_(account) {}

    std::optional<std::string> token() const override { return account_.current_token(); }
    BuiltinServices builtin_services() const override { return account_.builtin_services(); }
    Result<LiveStream> start_live(const SttEndpoint& endpoint, LiveTextCallback on_text) override {
        return start_live_stream(account_, endpoint, std::move(on_text));
    }

private:
    Account& account_;
};

}  // namespace vornask
