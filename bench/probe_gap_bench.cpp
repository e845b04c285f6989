// bench_probe_gap FFPROBE VIDEO: the UI thread's longest event-loop gap while GIF Studio reads a
// chosen video (GifForm::choose_source, as the Browse button does), against the same measure
// while idle for as long, and against the blocking probe a UI thread would otherwise make.
// Prints "idle_gap_ms A", "probe_gap_ms B", "probe_ms C", "blocking_ms D".
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "gif/gif_form.h"
#include "tooling/ffmpeg_tools.h"

namespace {

// The longest stretch between two turns of a 1 ms timer while run() goes on.
template <typename Run>
qint64 longest_gap(Run run) {
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, since.restart()); });
    since.start();
    tick.start();
    run();
    longest = std::max(longest, since.elapsed());
    return longest;
}

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_probe_gap FFPROBE VIDEO\n");
        return 2;
    }
    const QString ffprobe = QString::fromLocal8Bit(argv[1]);
    const QString video = QString::fromLocal8Bit(argv[2]);
    brimsnap::GifForm form;
    QElapsedTimer probe_clock;
    qint64 probe_ms = 0;
    const qint64 probe_gap = longest_gap([&] {
        QEventLoop loop;
        QObject::connect(&form, &brimsnap::GifForm::probing_changed, &loop, [&loop](bool probing) {
            if (!probing) {
                loop.quit();
            }
        });
        probe_clock.start();
        form.choose_source(ffprobe, video);
        if (form.probing()) {
            loop.exec();
        }
        probe_ms = probe_clock.elapsed();
    });
    const qint64 idle_gap =
        longest_gap([&] { wait_ms(static_cast<int>(std::max<qint64>(probe_ms, 1))); });
    QElapsedTimer blocking;
    blocking.start();
    const brimsnap::MediaProbe probe = brimsnap::probe_media(ffprobe, video);
    const qint64 blocking_ms = blocking.elapsed();
    if (form.video_duration() <= 0.0 || !probe.probed) {
        std::fprintf(stderr, "the video was not read\n");
        return 1;
    }
    std::printf("idle_gap_ms %lld\nprobe_gap_ms %lld\nprobe_ms %lld\nblocking_ms %lld\n",
                static_cast<long long>(idle_gap), static_cast<long long>(probe_gap),
                static_cast<long long>(probe_ms), static_cast<long long>(blocking_ms));
    return 0;
}
