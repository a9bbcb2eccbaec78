#pragma once
// One libcurl handle with the multi handle its transfers run in. The multi
// handle keeps the connections a transfer leaves open, so the two are pooled
// and reused together, and a transfer can be given up between two waits,
// which curl_easy_perform cannot.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vornask {

// How a transfer on a lane ended.
struct LaneEnd {
    enum class Kind : std::uint8_t {
        done,       // the transfer ran to its end; `code` is its result
        cancelled,  // the cancel was set first
        broken,     // the multi interface itself failed; `why` says how
    };
    Kind kind = Kind::done;
    CURLcode code = CURLE_OK;
    std::string why;
};

class Lane {
public:
    // Nothing when libcurl cannot make the handles.
    static std::optional<Lane> open();

    Lane(Lane&& other) noexcept;
    Lane& operator=(Lane&& other) noexcept;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane();

    // The handle to set a transfer's options on.
    CURL* easy() const { return easy_; }

    // Runs the transfer set up on easy() until it ends, or until `*cancel`
    // (when given) is set: it is looked at before the transfer starts and
    // between libcurl's waits, at least every kCancelCheck.
    LaneEnd run(const std::atomic<bool>* cancel);

    // Clears the transfer's options (they point into its caller's frame);
    // the open connections and TLS sessions stay.
    void reset() { curl_easy_reset(easy_); }

    // Short beside anything a user would notice, long beside what one look
    // at the transfer costs.
    static constexpr int kCancelCheckMs = 20;

private:
    Lane(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
};

}  // namespace vornask
