#pragma once

#include <QByteArray>
#include <QString>

namespace brimsnap {

// The end of what a child wrote to one of its streams: ffmpeg puts its error last, and a long
// run's progress and warnings before it are no use. Bounded, so they never pile up; once full it
// starts at a whole line.
class StderrTail {
  public:
    static constexpr qsizetype CAPACITY = qsizetype{64} * 1024;

    void append(const QByteArray& bytes);
    void clear() { data_.clear(); }
    const QByteArray& bytes() const { return data_; }
    // Decoded in the locale's encoding; undecodable bytes become U+FFFD.
    QString text() const { return QString::fromLocal8Bit(data_); }
    // The last max_lines non-empty lines, trimmed; ffmpeg's "\r"-separated progress lines count
    // as lines.
    QString last_lines(int max_lines) const;

  private:
    QByteArray data_;
};

}  // namespace brimsnap
