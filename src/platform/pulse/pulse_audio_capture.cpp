#include "platform/pulse/pulse_audio_capture.h"

#include <pulse/pulseaudio.h>

#include <atomic>

#include "core/thread.h"

namespace vornask {
namespace {

// How long a server that accepted the connection may take to answer.
constexpr pa_usec_t kAnswerTimeout = 5 * PA_USEC_PER_SEC;
constexpr pa_usec_t kBufferDuration = 10 * PA_USEC_PER_MSEC;

std::string describe(int error) { return pa_strerror(error); }

void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// One connection to the server, with the thread of its own main loop.
class Connection {
public:
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static Result<std::unique_ptr<Connection>> open() {
        std::unique_ptr<Connection> c(new Connection);
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) return fail(describe(PA_ERR_INTERNAL));
        c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "Vornask");
        if (!c->context_) return fail(describe(PA_ERR_INTERNAL));
        pa_context_set_state_callback(
            c->context_, [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); },
            c->loop_);
        if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return fail(describe(pa_context_errno(c->context_)));
        if (pa_threaded_mainloop_start(c->loop_) < 0) return fail(describe(PA_ERR_INTERNAL));
        c->started_ = true;

        Lock lock(*c);
        const bool answered = c->wait([&] {
            const pa_context_state_t s = pa_context_get_state(c->context_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!answered) return fail(describe(PA_ERR_TIMEOUT));
        if (pa_context_get_state(c->context_) != PA_CONTEXT_READY)
            return fail(describe(pa_context_errno(c->context_)));
        return c;
    }

    ~Connection() {
        if (context_) {
            Lock lock(*this);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) {
            // Joins the loop's thread: no callback runs after this.
            if (started_) pa_threaded_mainloop_stop(loop_);
            pa_threaded_mainloop_free(loop_);
        }
    }

    class Lock {
    public:
        explicit Lock(Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held: sleeps on the loop until `done` holds or the
    // server has been silent for too long. Callbacks that change what
    // `done` reads must signal the loop.
    template <class Done>
    bool wait(Done done) {
        struct Timer {
            pa_threaded_mainloop* loop;
            bool expired = false;
        } timer{loop_};
        pa_time_event* event = pa_context_rttime_new(
            context_, pa_rtclock_now() + kAnswerTimeout,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* t = static_cast<Timer*>(data);
                t->expired = true;
                signal_loop(t->loop);
            },
            &timer);
        while (!done() && !timer.expired) pa_threaded_mainloop_wait(loop_);
        if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
        return done();
    }

    // With the lock held: waits for an operation to finish.
    bool finish(pa_operation* op) {
        if (!op) return false;
        const bool done = wait([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    int error() const { return pa_context_errno(context_); }

private:
    Connection() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

struct Source {
    std::string name;         // the server's own name, used to open it
    std::string description;  // what people see
    pa_sample_spec spec{};
};

// With the lock held.
Result<std::vector<Source>> list_sources(Connection& c) {
    struct Listing {
        pa_threaded_mainloop* loop;
        std::vector<Source> sources;
        int eol = 0;
    } listing{c.loop(), {}, 0};
    pa_operation* op = pa_context_get_source_info_list(
        c.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* l = static_cast<Listing*>(data);
            if (eol != 0) {
                l->eol = eol;
                signal_loop(l->loop);
                return;
            }
            // The monitor of an output hears the speakers, not the user.
            if (info->monitor_of_sink != PA_INVALID_INDEX) return;
            if (info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO) return;
            l->sources.push_back({info->name ? info->name : "",
                                  info->description ? info->description : "", info->sample_spec});
        },
        &listing);
    if (!op) return fail(describe(c.error()));
    if (!c.finish(op)) return fail(describe(PA_ERR_TIMEOUT));
    if (listing.eol < 0) return fail(describe(c.error()));
    return std::move(listing.sources);
}

// With the lock held; empty when the server names none.
std::string default_source_name(Connection& c) {
    struct Info {
        pa_threaded_mainloop* loop;
        std::string name;
    } info{c.loop(), {}};
    pa_operation* op = pa_context_get_server_info(
        c.context(),
        [](pa_context*, const pa_server_info* server, void* data) {
            auto* i = static_cast<Info*>(data);
            if (server && server->default_source_name) i->name = server->default_source_name;
            signal_loop(i->loop);
        },
        &info);
    c.finish(op);
    return info.name;
}

class PulseStream : public CaptureStream {
public:
    PulseStream(std::shared_ptr<Connection> connection, CaptureDataCallback on_data,
                CaptureErrorCallback on_error)
        : connection_(std::move(connection)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

    ~PulseStream() override {
        // A microphone that delivers faster than it is read (a pipe written
        // at full speed) keeps the loop's thread in on_read, and that thread
        // holds the lock all but a moment between deliveries: a lock that is
        // not handed over in turn could be waited for without end. Told that
        // the stream is closing, on_read stops reading and stops the server's
        // deliveries, so the loop falls quiet and lets go of the lock.
        closing_ = true;
        {
            Connection::Lock lock(*connection_);
            if (stream_) {
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
        }
        connection_.reset();
    }

    // With no lock held.
    Result<void> connect(const std::string& source, const pa_sample_spec& spec) {
        Connection::Lock lock(*connection_);
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_->context(), "Vornask 录音", &spec, &map);
        if (!stream_) return fail(describe(connection_->error()));
        pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
        pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
        pa_context_set_state_callback(connection_->context(), &PulseStream::on_context_state, this);

        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferDuration, &spec));
        // A stream that may not move fails when its microphone goes away,
        // instead of carrying on from whatever source the server picks.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                          PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
            return fail(describe(connection_->error()));
        const bool answered = connection_->wait([&] {
            const pa_stream_state_t s = pa_stream_get_state(stream_);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!answered) return fail(describe(PA_ERR_TIMEOUT));
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return fail(describe(connection_->error()));
        running_ = true;
        return {};
    }

    Result<void> start() override {
        Connection::Lock lock(*connection_);
        struct Corked {
            pa_threaded_mainloop* loop;
            int success = -1;
        } corked{connection_->loop()};
        pa_operation* op = pa_stream_cork(
            stream_, 0,
            [](pa_stream*, int success, void* data) {
                auto* c = static_cast<Corked*>(data);
                c->success = success;
                signal_loop(c->loop);
            },
            &corked);
        if (!op) return fail(describe(connection_->error()));
        if (!connection_->finish(op)) return fail(describe(PA_ERR_TIMEOUT));
        if (corked.success != 1) return fail(describe(connection_->error()));
        return {};
    }

private:
    static void on_state(pa_stream* s, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        signal_loop(self->connection_->loop());
        if (pa_stream_get_state(s) == PA_STREAM_FAILED) self->report(describe(self->connection_->error()));
    }

    static void on_context_state(pa_context* c, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        signal_loop(self->connection_->loop());
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->report(describe(pa_context_errno(c)));
    }

    static void on_read(pa_stream* s, std::size_t, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        if (self->closing_) {
            pa_stream_set_read_callback(s, nullptr, nullptr);
            if (pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr)) pa_operation_unref(op);
            return;
        }
        while (!self->closing_ && pa_stream_readable_size(s) > 0) {
            const void* bytes = nullptr;
            std::size_t n = 0;
            if (pa_stream_peek(s, &bytes, &n) < 0 || n == 0) break;
            // No bytes with a length is a hole: samples the server lost.
            if (bytes) {
                const std::span<const std::byte> buffer(static_cast<const std::byte*>(bytes), n);
                run_guarded("microphone callback", [&] { self->on_data_(buffer); });
            }
            pa_stream_drop(s);
        }
    }

    // A failure while the stream runs; the server's connection and the
    // stream usually fail together, which is one error to the user.
    void report(const std::string& description) {
        if (!running_ || reported_) return;
        reported_ = true;
        run_guarded("microphone callback", [&] { on_error_(description); });
    }

    std::shared_ptr<Connection> connection_;
    CaptureDataCallback on_data_;
    CaptureErrorCallback on_error_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> closing_ = false;
    bool running_ = false;
    bool reported_ = false;
};

std::optional<SampleFormat> core_format(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_S16NE: return SampleFormat::i16;
        case PA_SAMPLE_S32NE: return SampleFormat::i32;
        case PA_SAMPLE_FLOAT32NE: return SampleFormat::f32;
        default: return std::nullopt;
    }
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::i16: return PA_SAMPLE_S16NE;
        case SampleFormat::i32: return PA_SAMPLE_S32NE;
        case SampleFormat::f32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::u8: return PA_SAMPLE_U8;
        default: return std::nullopt;
    }
}

class PulseDevice : public CaptureDevice {
public:
    // `listed_on` is the connection the device was found through; a stream
    // opened from it reuses that connection rather than making another.
    PulseDevice(Source source, std::shared_ptr<Connection> listed_on)
        : source_(std::move(source)), listed_on_(std::move(listed_on)) {}

    std::optional<std::string> name() const override {
        if (!source_.description.empty()) return source_.description;
        if (!source_.name.empty()) return source_.name;
        return std::nullopt;
    }

    Result<InputFormat> default_input_format() override {
        if (!pa_sample_spec_valid(&source_.spec)) return fail(describe(PA_ERR_INVALID));
        InputFormat format;
        format.channels = source_.spec.channels;
        format.sample_rate = source_.spec.rate;
        // Other sample types (8-bit, 24-bit, A-law, the other byte order)
        // come converted by the server.
        format.format = core_format(source_.spec.format).value_or(SampleFormat::f32);
        return format;
    }

    Result<std::unique_ptr<CaptureStream>> build_input_stream(const InputFormat& format,
                                                              CaptureDataCallback on_data,
                                                              CaptureErrorCallback on_error) override {
        const auto sample = pulse_format(format.format);
        if (!sample) return fail(describe(PA_ERR_NOTSUPPORTED));
        pa_sample_spec spec;
        spec.format = *sample;
        spec.rate = format.sample_rate;
        spec.channels = static_cast<std::uint8_t>(format.channels < 1 ? 1 : format.channels);
        if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return fail(describe(PA_ERR_INVALID));

        auto connection = TRY(take_connection());
        auto stream = std::make_unique<PulseStream>(std::move(connection), std::move(on_data),
                                                    std::move(on_error));
        TRY(stream->connect(source_.name, spec));
        return std::unique_ptr<CaptureStream>(std::move(stream));
    }

private:
    // A new connection takes the server a thread and a handshake, which a
    // recording started by a hotkey waits for. The listing's connection is
    // reused when this device is its only holder (a stream sets the
    // connection's state callback for itself) and the server still answers.
    Result<std::shared_ptr<Connection>> take_connection() {
        std::shared_ptr<Connection> listed = std::move(listed_on_);
        if (listed && listed.use_count() == 1) {
            Connection::Lock lock(*listed);
            if (pa_context_get_state(listed->context()) == PA_CONTEXT_READY) return listed;
        }
        listed.reset();
        return std::shared_ptr<Connection>(TRY(Connection::open()));
    }

    Source source_;
    std::shared_ptr<Connection> listed_on_;
};

class PulseBackend : public AudioBackend {
public:
    Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() override {
        std::shared_ptr<Connection> connection = TRY(Connection::open());
        Result<std::vector<Source>> listed = [&] {
            Connection::Lock lock(*connection);
            return list_sources(*connection);
        }();
        std::vector<Source> sources = TRY(std::move(listed));
        std::vector<std::unique_ptr<CaptureDevice>> devices;
        for (auto& s : sources) devices.push_back(std::make_unique<PulseDevice>(std::move(s), connection));
        return devices;
    }

    std::unique_ptr<CaptureDevice> default_input_device() override {
        auto opened = Connection::open();
        if (!opened) return nullptr;
        std::shared_ptr<Connection> connection = std::move(*opened);
        std::string wanted;
        Result<std::vector<Source>> sources = fail("");
        {
            Connection::Lock lock(*connection);
            wanted = default_source_name(*connection);
            sources = list_sources(*connection);
        }
        if (!sources || sources->empty()) return nullptr;
        for (auto& s : *sources)
            if (s.name == wanted) return std::make_unique<PulseDevice>(std::move(s), connection);
        // The server's default is a monitor or gone: the first microphone.
        return std::make_unique<PulseDevice>(std::move(sources->front()), connection);
    }
};

}  // namespace

std::shared_ptr<AudioBackend> make_pulse_audio_backend() { return std::make_shared<PulseBackend>(); }

}  // namespace vornask
