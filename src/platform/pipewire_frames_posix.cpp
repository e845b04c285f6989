#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <poll.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pipewire_frames.h"

namespace brimsnap {

namespace {

// Frames that may wait for the reader; past that the newest is dropped. A few frames ride out a
// short stall of the encoder without holding much memory (about 11 MB at 1280x720).
constexpr std::size_t MAX_WAITING_FRAMES = 3;
// Pictures in use at once: the waiting ones, the newest, the one being written and the one
// being filled.
constexpr std::size_t PICTURES_IN_USE = MAX_WAITING_FRAMES + 3;
constexpr int BYTES_PER_PIXEL = 4;

QString translate(const char* text) {
    return QCoreApplication::translate("FrameSource", text);
}

// The read end of a child's frame pipe, closed here once the child has it.
class ReadEnd : public QObject {
  public:
    ReadEnd(int fd, QObject* parent) : QObject(parent), fd_(fd) {}
    ~ReadEnd() override { close_now(); }
    ReadEnd(const ReadEnd&) = delete;
    ReadEnd& operator=(const ReadEnd&) = delete;
    ReadEnd(ReadEnd&&) = delete;
    ReadEnd& operator=(ReadEnd&&) = delete;

    void close_now() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

class PipewireFrameSource final : public FrameSource {
    using Picture = std::shared_ptr<std::vector<uint8_t>>;

  public:
    explicit PipewireFrameSource(QObject* parent) : FrameSource(parent) {
        static std::once_flag initialized;
        std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    }
    ~PipewireFrameSource() override { stop(); }
    PipewireFrameSource(const PipewireFrameSource&) = delete;
    PipewireFrameSource& operator=(const PipewireFrameSource&) = delete;
    PipewireFrameSource(PipewireFrameSource&&) = delete;
    PipewireFrameSource& operator=(PipewireFrameSource&&) = delete;

    bool start(const FrameStreamSettings& settings) override {
        if (loop_ != nullptr) {
            error_ = translate("The screen stream is already being read.");
            return false;
        }
        if (settings.crop.isEmpty() || settings.frame_rate <= 0) {
            error_ = translate("The screen stream was given no area, rate or output.");
            return false;
        }
        settings_ = settings;
        frame_bytes_ = static_cast<std::size_t>(settings.crop.width()) * settings.crop.height() *
                       BYTES_PER_PIXEL;
        latest_.reset();
        pictures_.clear();
        output_fd_ = settings.output_fd;
        if (output_fd_ >= 0) {
            make_non_blocking(output_fd_);
        }
        if (pipe2(wake_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            error_ = translate("The screen stream could not be set up.");
            close_output();
            return false;
        }
        if (!open_stream()) {
            stop();
            return false;
        }
        stopping_ = false;
        ended_ = false;
        pacer_ = std::thread([this] { pace(); });
        writer_ = std::thread([this] { write_frames(); });
        return true;
    }

    void stop() override {
        // What ends from here on was asked for: it is not reported as the stream ending.
        ended_ = true;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        wake_writer();
        if (pacer_.joinable()) {
            pacer_.join();
        }
        if (writer_.joinable()) {
            writer_.join();
        }
        close_stream();
        close_output();
        for (int& fd : wake_) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }

    void set_output(int fd) override {
        {
            const std::lock_guard lock(mutex_);
            if (next_output_ >= 0) {
                ::close(next_output_);
            }
            next_output_ = fd;
            output_changed_ = true;
        }
        changed_.notify_all();
        wake_writer();
    }

    [[nodiscard]] FrameStreamCounts counts() const override {
        return {delivered_.load(), written_.load(), dropped_.load()};
    }
    [[nodiscard]] QString error() const override { return error_; }

  private:
    bool open_stream() {
        loop_ = pw_thread_loop_new("brimsnap-frames", nullptr);
        if (loop_ == nullptr) {
            error_ = translate("PipeWire could not be started in this program.");
            return false;
        }
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        const int fd = fcntl(settings_.pipewire_fd, F_DUPFD_CLOEXEC, 0);
        if (context_ == nullptr || fd < 0 || pw_thread_loop_start(loop_) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            error_ = translate("PipeWire could not be started in this program.");
            return false;
        }
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        if (core_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            error_ = translate("PipeWire is not running: the screen cannot be read.");
            return false;
        }
        pw_core_add_listener(core_, &core_listener_, &CORE_EVENTS, this);
        stream_ = pw_stream_new(core_, "brimsnap-screen",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (stream_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            error_ = translate("PipeWire could not open the screen stream.");
            return false;
        }
        pw_stream_add_listener(stream_, &stream_listener_, &STREAM_EVENTS, this);

        std::array<uint8_t, 1024> buffer{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer.data(), buffer.size());
        spa_rectangle default_size{1920, 1080};
        spa_rectangle min_size{1, 1};
        spa_rectangle max_size{16384, 16384};
        spa_fraction default_rate{0, 1};
        spa_fraction min_rate{0, 1};
        spa_fraction max_rate{1000, 1};
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                   SPA_VIDEO_FORMAT_BGRA),
            SPA_FORMAT_VIDEO_size,
            SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
            SPA_FORMAT_VIDEO_framerate,
            SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate)));
        const int connected = pw_stream_connect(
            stream_, PW_DIRECTION_INPUT, settings_.node_id,
            // Not relinked to another node when the monitor's goes: that is the stream's end.
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                         PW_STREAM_FLAG_DONT_RECONNECT),
            &format, 1);
        pw_thread_loop_unlock(loop_);
        if (connected != 0) {
            error_ = translate("PipeWire could not open the screen stream.");
            return false;
        }
        return true;
    }

    void close_stream() {
        if (loop_ == nullptr) {
            return;
        }
        pw_thread_loop_lock(loop_);
        if (stream_ != nullptr) {
            spa_hook_remove(&stream_listener_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        if (core_ != nullptr) {
            spa_hook_remove(&core_listener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        if (context_ != nullptr) {
            pw_context_destroy(context_);
            context_ = nullptr;
        }
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    void close_output() {
        if (output_fd_ >= 0) {
            ::close(output_fd_);
            output_fd_ = -1;
        }
        const std::lock_guard lock(mutex_);
        if (next_output_ >= 0) {
            ::close(next_output_);
            next_output_ = -1;
        }
        output_changed_ = false;
    }

    // The writer waits on the output with poll(), so stop() and set_output() can always wake it.
    static void make_non_blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

    void drain_wakes() const {
        std::array<char, 16> drained{};
        while (::read(wake_[0], drained.data(), drained.size()) > 0) {
        }
    }

    void wake_writer() {
        if (wake_[1] >= 0) {
            const char byte = 0;
            [[maybe_unused]] const auto ignored = ::write(wake_[1], &byte, 1);
        }
    }

    // On PipeWire's thread: the format is settled; ask for buffers this process can map.
    void on_param_changed(uint32_t id, const spa_pod* param) {
        if (param == nullptr || id != SPA_PARAM_Format) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        buffer_size_ = QSize(static_cast<int>(info.size.width), static_cast<int>(info.size.height));
        std::array<uint8_t, 256> buffer{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer.data(), buffer.size());
        const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        pw_stream_update_params(stream_, &buffers, 1);
    }

    // On PipeWire's thread: keep the crop of the newest picture.
    void on_process() {
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        if (buffer == nullptr) {
            return;
        }
        const spa_buffer* frame = buffer->buffer;
        const spa_data& data = frame->datas[0];
        const bool usable = data.data != nullptr && data.chunk != nullptr &&
                            (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 &&
                            data.chunk->size > 0;
        if (usable) {
            copy_crop(static_cast<const uint8_t*>(data.data) + data.chunk->offset,
                      data.chunk->stride, data.chunk->size);
        }
        pw_stream_queue_buffer(stream_, buffer);
    }

    void copy_crop(const uint8_t* pixels, int32_t stride, uint32_t size) {
        const QRect area = settings_.crop & QRect({}, buffer_size_);
        if (area.isEmpty() || stride <= 0) {
            return;
        }
        const std::size_t row_bytes = static_cast<std::size_t>(area.width()) * BYTES_PER_PIXEL;
        const std::size_t out_stride =
            static_cast<std::size_t>(settings_.crop.width()) * BYTES_PER_PIXEL;
        const std::size_t last_byte = static_cast<std::size_t>(area.bottom()) * stride +
                                      static_cast<std::size_t>(area.right() + 1) * BYTES_PER_PIXEL;
        if (last_byte > size) {
            return;
        }
        const Picture picture = unused_picture();
        if (picture == nullptr) {
            return;
        }
        for (int row = 0; row < area.height(); ++row) {
            const uint8_t* from = pixels + static_cast<std::size_t>(area.y() + row) * stride +
                                  static_cast<std::size_t>(area.x()) * BYTES_PER_PIXEL;
            std::memcpy(picture->data() + row * out_stride, from, row_bytes);
        }
        {
            const std::lock_guard lock(mutex_);
            latest_ = picture;
            has_picture_ = true;
        }
        if (delivered_.fetch_add(1) == 0) {
            changed_.notify_all();
            QMetaObject::invokeMethod(this, &FrameSource::first_frame, Qt::QueuedConnection);
        }
    }

    // On PipeWire's thread: a picture no one else holds (the pacer, the writer), to be filled.
    // Frames repeated while the screen is still share one picture instead of copies of it.
    Picture unused_picture() {
        const std::lock_guard lock(mutex_);
        for (const Picture& picture : pictures_) {
            if (picture.use_count() == 1) {
                return picture;
            }
        }
        if (pictures_.size() >= PICTURES_IN_USE) {
            return nullptr;
        }
        // Zeroed: the rows outside the buffer, if the crop is clipped, stay black.
        pictures_.push_back(std::make_shared<std::vector<uint8_t>>(frame_bytes_, 0));
        return pictures_.back();
    }

    void on_state_changed(pw_stream_state state, const char* message) {
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            report_end(message != nullptr ? QString::fromUtf8(message)
                                          : translate("The screen stream ended."));
        }
    }

    void report_end(const QString& reason) {
        if (ended_.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, reason] { emit stream_ended(reason); }, Qt::QueuedConnection);
    }

    // Its own thread: one frame per period from the first picture on, counted from the start
    // so that the frames written always match the time gone by, late wake-ups included.
    void pace() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || has_picture_; });
        const auto started = std::chrono::steady_clock::now();
        const std::chrono::duration<double> period(1.0 / settings_.frame_rate);
        qint64 ticks = 0;
        while (!stopping_) {
            const auto now = std::chrono::steady_clock::now();
            const auto due = static_cast<qint64>((now - started) / period) + 1;
            for (; ticks < due; ++ticks) {
                if (waiting_.size() >= MAX_WAITING_FRAMES) {
                    dropped_.fetch_add(1);
                    continue;
                }
                waiting_.push_back(latest_);
            }
            changed_.notify_all();
            changed_.wait_until(lock, started + ticks * period, [this] { return stopping_; });
        }
    }

    // Its own thread: writes the waiting frames in order, waiting on the output (never the
    // caller) while the reader is busy.
    void write_frames() {
        // A reader that is gone answers EPIPE instead of ending the program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        Picture frame;
        while (true) {
            {
                std::unique_lock lock(mutex_);
                // Let go under the lock, so that PipeWire's thread sees the picture free.
                frame.reset();
                changed_.wait(lock, [this] {
                    return stopping_ || output_changed_ || (!waiting_.empty() && output_fd_ >= 0);
                });
                if (stopping_) {
                    return;
                }
                if (output_changed_) {
                    drain_wakes();
                    if (output_fd_ >= 0) {
                        ::close(output_fd_);
                    }
                    output_fd_ = next_output_;
                    next_output_ = -1;
                    output_changed_ = false;
                    if (output_fd_ >= 0) {
                        make_non_blocking(output_fd_);
                    }
                    continue;
                }
                frame = std::move(waiting_.front());
                waiting_.pop_front();
            }
            switch (write_all(*frame)) {
                case Written::All:
                    written_.fetch_add(1);
                    break;
                case Written::Interrupted:
                    break;
                case Written::ReaderGone:
                    // Its reader's own end: frames wait for the next output.
                    ::close(output_fd_);
                    output_fd_ = -1;
                    break;
            }
        }
    }

    enum class Written { All, Interrupted, ReaderGone };

    Written write_all(const std::vector<uint8_t>& frame) {
        std::size_t done = 0;
        while (done < frame.size()) {
            const ssize_t count = ::write(output_fd_, frame.data() + done, frame.size() - done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EINTR) {
                return Written::ReaderGone;
            }
            std::array<pollfd, 2> fds{{{output_fd_, POLLOUT, 0}, {wake_[0], POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                return Written::ReaderGone;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                drain_wakes();
                const std::lock_guard lock(mutex_);
                if (stopping_ || output_changed_) {
                    // A frame cut short is never finished: the next output starts whole.
                    return Written::Interrupted;
                }
            }
        }
        return Written::All;
    }

    static void param_changed_thunk(void* data, uint32_t id, const spa_pod* param) {
        static_cast<PipewireFrameSource*>(data)->on_param_changed(id, param);
    }
    static void process_thunk(void* data) { static_cast<PipewireFrameSource*>(data)->on_process(); }
    static void state_changed_thunk(void* data, pw_stream_state /*old*/, pw_stream_state state,
                                    const char* message) {
        static_cast<PipewireFrameSource*>(data)->on_state_changed(state, message);
    }
    static void core_error_thunk(void* data, uint32_t id, int /*seq*/, int /*res*/,
                                 const char* message) {
        if (id == PW_ID_CORE) {
            static_cast<PipewireFrameSource*>(data)->report_end(QString::fromUtf8(message));
        }
    }

    static constexpr pw_stream_events STREAM_EVENTS = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = state_changed_thunk;
        events.param_changed = param_changed_thunk;
        events.process = process_thunk;
        return events;
    }();
    static constexpr pw_core_events CORE_EVENTS = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = core_error_thunk;
        return events;
    }();

    FrameStreamSettings settings_;
    QString error_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook core_listener_{};
    spa_hook stream_listener_{};
    QSize buffer_size_;
    int output_fd_ = -1;
    std::array<int, 2> wake_{-1, -1};

    // Shared between PipeWire's thread, the pacer and the writer.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool has_picture_ = false;
    // The output set_output() handed over, until the writer takes it.
    int next_output_ = -1;
    bool output_changed_ = false;
    std::size_t frame_bytes_ = 0;
    Picture latest_;
    std::deque<Picture> waiting_;
    std::vector<Picture> pictures_;  // every picture made, reused once free
    std::thread pacer_;
    std::thread writer_;
    std::atomic<qint64> delivered_{0};
    std::atomic<qint64> written_{0};
    std::atomic<qint64> dropped_{0};
    std::atomic<bool> ended_{false};
};

}  // namespace

std::unique_ptr<FrameSource> make_frame_source(QObject* parent) {
    return std::make_unique<PipewireFrameSource>(parent);
}

FrameInput connect_frame_input(QProcess& child) {
    std::array<int, 2> fds{-1, -1};
    // Close-on-exec here, so no other child ever holds it and the reader sees the end of
    // its input when the writer lets go.
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        return {};
    }
    const int read_end = fds[0];
    // Runs in the child between fork and exec: only async-signal-safe calls.
    child.setChildProcessModifier([previous = child.childProcessModifier(), read_end] {
        if (previous) {
            previous();
        }
        fcntl(read_end, F_SETFD, 0);
    });
    // Once the child has its copy, this program keeps only the write end.
    auto* holder = new ReadEnd(read_end, &child);
    QObject::connect(&child, &QProcess::started, holder, &ReadEnd::close_now);
    QObject::connect(&child, &QProcess::errorOccurred, holder, &ReadEnd::close_now);
    return {fds[1], QStringLiteral("/dev/fd/%1").arg(read_end)};
}

}  // namespace brimsnap
