#pragma once

#include <QByteArray>
#include <QString>

namespace brimsnap {

// The last few kilobytes a recorder wrote to stderr: enough to explain a failure, bounded so a
// long recording's progress lines never pile up.
class RecorderTail {
  public:
    static constexpr qsizetype CAPACITY = qsizetype{16} * 1024;

    void append(const QByteArray& bytes) {
        data_.append(bytes);
        if (data_.size() > CAPACITY) {
            data_.remove(0, data_.size() - CAPACITY);
        }
    }
    void clear() { data_.clear(); }
    // The last max_lines non-empty lines; ffmpeg's "\r"-separated progress lines count as lines.
    QString last_lines(int max_lines) const;

  private:
    QByteArray data_;
};

}  // namespace brimsnap
