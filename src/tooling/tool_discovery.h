#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <thread>

namespace brimsnap {

struct DiscoveredTools {
    QString ffmpeg;   // "" = none
    QString ffprobe;  // "" = none
    QStringList audio_devices;
    QString audio_error;  // why the audio inputs could not be listed; "" when they were
};

// Locates ffmpeg and ffprobe and lists the audio inputs on a thread of its own. Listing runs
// ffmpeg, which takes about as long as Qt's own start-up, so main() starts this first and the
// controller collects it just before the first show. The listing is given up after
// LISTING_TIMEOUT_MS, so a stuck ffmpeg delays the window by that much at most.
class ToolDiscovery {
  public:
    // Call from the thread that will create QApplication (it may not exist yet).
    static std::unique_ptr<ToolDiscovery> start();
    ~ToolDiscovery();
    ToolDiscovery(const ToolDiscovery&) = delete;
    ToolDiscovery& operator=(const ToolDiscovery&) = delete;

    // Waits for the result; call once.
    DiscoveredTools wait();

  private:
    ToolDiscovery() = default;
    std::thread thread_;
    DiscoveredTools result_;
};

}  // namespace brimsnap
