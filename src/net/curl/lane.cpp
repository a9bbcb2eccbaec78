#include "net/curl/lane.h"

#include <utility>

namespace vornask {

namespace {

// Without a cancel to look at, the wait ends only for the transfer's sockets
// and libcurl's own timers (which shorten it); this is its upper bound, as
// curl_easy_perform has one.
constexpr int kIdleWaitMs = 1000;

LaneEnd broken(CURLMcode code) {
    return LaneEnd{LaneEnd::Kind::broken, CURLE_OK, curl_multi_strerror(code)};
}

}  // namespace

std::optional<Lane> Lane::open() {
    CURLM* multi = curl_multi_init();
    if (!multi) return std::nullopt;
    CURL* easy = curl_easy_init();
    if (!easy) {
        curl_multi_cleanup(multi);
        return std::nullopt;
    }
    return Lane(multi, easy);
}

Lane::Lane(Lane&& other) noexcept
    : multi_(std::exchange(other.multi_, nullptr)), easy_(std::exchange(other.easy_, nullptr)) {}

Lane& Lane::operator=(Lane&& other) noexcept {
    if (this != &other) {
        Lane gone(std::move(*this));
        multi_ = std::exchange(other.multi_, nullptr);
        easy_ = std::exchange(other.easy_, nullptr);
    }
    return *this;
}

Lane::~Lane() {
    // The easy handle is never left in the multi handle between transfers.
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
}

LaneEnd Lane::run(const std::atomic<bool>* cancel) {
    auto cancelled = [cancel] { return cancel && cancel->load(); };
    if (cancelled()) return LaneEnd{LaneEnd::Kind::cancelled, CURLE_OK, {}};
    if (CURLMcode added = curl_multi_add_handle(multi_, easy_); added != CURLM_OK) return broken(added);
    // Removing the handle ends a transfer still under way (its connection is
    // closed, not pooled) and leaves a finished one's connection pooled.
    struct Added {
        CURLM* multi;
        CURL* easy;
        ~Added() { curl_multi_remove_handle(multi, easy); }
    } added{multi_, easy_};

    const int wait_ms = cancel ? kCancelCheckMs : kIdleWaitMs;
    while (true) {
        int running = 0;
        if (CURLMcode performed = curl_multi_perform(multi_, &running); performed != CURLM_OK)
            return broken(performed);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
                return LaneEnd{LaneEnd::Kind::done, message->data.result, {}};
        if (running == 0) return LaneEnd{LaneEnd::Kind::broken, CURLE_OK, "transfer ended without a result"};
        if (cancelled()) return LaneEnd{LaneEnd::Kind::cancelled, CURLE_OK, {}};
        if (CURLMcode polled = curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr); polled != CURLM_OK)
            return broken(polled);
    }
}

}  // namespace vornask
