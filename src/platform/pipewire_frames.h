#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

class QProcess;

namespace brimsnap {

// Where a screen stream's frames come from and where they go.
struct FrameStreamSettings {
    // The portal's PipeWire remote (the source works on a copy) and the monitor's node.
    int pipewire_fd = -1;
    quint32 node_id = 0;
    // The part of each buffer to keep, in buffer pixels, even sizes; clipped to the buffer.
    QRect crop;
    int frame_rate = 30;
    // Raw BGRx frames of the crop's size go here (ffmpeg's standard input). The source takes
    // it over and closes it when it stops, which ends ffmpeg's input. -1: none yet (see
    // set_output); the frames due meanwhile are dropped.
    int output_fd = -1;
};

struct FrameStreamCounts {
    qint64 delivered = 0;  // buffers the stream gave
    qint64 written = 0;    // frames written out at the fixed rate
    qint64 dropped = 0;    // frames given up because the reader fell behind
};

// Reads a PipeWire screen stream on threads of its own and writes the crop at a fixed frame
// rate, repeating the last picture while the screen does not change. Writing never blocks the
// caller; when the reader falls behind, frames are dropped and counted, and at most a few wait.
class FrameSource : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // False, with error() saying why, when the stream cannot be opened.
    virtual bool start(const FrameStreamSettings& settings) = 0;
    // Ends the stream and the writing, and closes the output. Returns at once even when the
    // reader has stopped reading.
    virtual void stop() = 0;
    // The frames go to fd from the next one on; the source takes it over and closes the output
    // before, which ends that reader's input. A reader that stops reading only ends its own
    // output: the next one set still gets the frames.
    virtual void set_output(int fd) = 0;
    [[nodiscard]] virtual FrameStreamCounts counts() const = 0;
    [[nodiscard]] virtual QString error() const = 0;

  signals:
    // The first picture arrived: frames are written from now on.
    void first_frame();
    // The stream ended by itself (the desktop stopped sharing, PipeWire went away).
    void stream_ended(const QString& reason);
};

std::unique_ptr<FrameSource> make_frame_source(QObject* parent = nullptr);

// A new pipe for frames into a child: the child, once started, reads them from path; write_fd
// (for FrameSource) is this program's end. write_fd is -1 when no pipe could be made.
struct FrameInput {
    int write_fd = -1;
    QString path;
};
// Call after prepare_child_process and before the start: it adds to the child's modifier.
FrameInput connect_frame_input(QProcess& child);

}  // namespace brimsnap
