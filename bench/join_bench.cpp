// Joins a parts folder into its clip as the recorder does at Stop and prints the time it took
// in milliseconds, from the start of the join to its finished file.
// Usage: bench_join FFMPEG PARTS_DIR CLIP
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "recording/clip_join.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FFMPEG PARTS_DIR CLIP\n", argv[0]);
        return 2;
    }
    brimsnap::ClipJoin join;
    QElapsedTimer clock;
    int code = 1;
    QObject::connect(&join, &brimsnap::ClipJoin::finished, [&](const brimsnap::JoinResult& result) {
        if (result.outcome == brimsnap::JoinResult::Outcome::Joined) {
            std::printf("%lld\n", static_cast<long long>(clock.elapsed()));
            code = 0;
        } else {
            std::fprintf(stderr, "join failed: %s\n", qUtf8Printable(result.error));
        }
        QCoreApplication::quit();
    });
    clock.start();
    join.start(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
               QString::fromLocal8Bit(argv[3]));
    QCoreApplication::exec();
    return code;
}
