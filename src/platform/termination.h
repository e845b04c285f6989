#pragma once

#include <QObject>

namespace brimsnap {

// Turns the system's request to end the program (SIGTERM, SIGINT or SIGHUP on Linux; a console
// close or Ctrl+C on Windows, where a window close already comes as a close event) into a
// signal on the event loop, so the program ends as when its window is closed: a recording is
// finished and kept, an export's partial files are removed. One at a time.
class TerminationRequests : public QObject {
    Q_OBJECT

  public:
    explicit TerminationRequests(QObject* parent = nullptr);
    ~TerminationRequests() override;

    TerminationRequests(const TerminationRequests&) = delete;
    TerminationRequests& operator=(const TerminationRequests&) = delete;

    // Whether the requests are heard (the handlers could be installed).
    bool listening() const { return listening_; }

  signals:
    void received();

  private:
    bool listening_ = false;
};

}  // namespace brimsnap
