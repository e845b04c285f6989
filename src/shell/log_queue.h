#pragma once

#include <QMutex>
#include <QString>
#include <deque>
#include <utility>
#include <vector>

namespace brimsnap {

struct StatusMessage {
    QString text;
    QString level;
};

// The one object that the UI thread and the export worker share.
class LogQueue {
  public:
    void push(StatusMessage message) {
        const QMutexLocker lock(&mutex_);
        items_.push_back(std::move(message));
    }

    std::vector<StatusMessage> take_all() {
        const QMutexLocker lock(&mutex_);
        std::vector<StatusMessage> taken(std::make_move_iterator(items_.begin()),
                                         std::make_move_iterator(items_.end()));
        items_.clear();
        return taken;
    }

  private:
    QMutex mutex_;
    std::deque<StatusMessage> items_;
};

}  // namespace brimsnap
