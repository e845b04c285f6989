#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

namespace brimsnap {

class BrimsnapApp;

// Runs one GIF export's ffmpeg on its own thread. It speaks only through the controller's
// status queue and hands its closing box to the event loop. Destroying it ends a running export:
// its ffmpeg is killed, the incomplete GIF removed, and the thread joined.
class GifExportWorker {
  public:
    // command: program first. output_path names the file ffmpeg writes.
    GifExportWorker(BrimsnapApp& app, QStringList command, QString output_path);
    ~GifExportWorker();

    GifExportWorker(const GifExportWorker&) = delete;
    GifExportWorker& operator=(const GifExportWorker&) = delete;

    // True until the export has ended (its outcome is reported from then on).
    bool alive() const { return !finished_.load(); }
    const QString& output_path() const { return output_path_; }
    const QStringList& command() const { return command_; }

  private:
    void run();

    BrimsnapApp& app_;
    const QStringList command_;
    const QString output_path_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::unique_ptr<QThread> thread_;
};

}  // namespace brimsnap
