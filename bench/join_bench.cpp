// Joins recorded parts with the in-process joiner and prints the time it took in milliseconds.
// Usage: bench_join OUTPUT PART[@CUT_S]...
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

#include "recording/mp4_join.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT PART[@CUT_S]...\n", argv[0]);
        return 2;
    }
    QList<brimsnap::Mp4JoinPart> parts;
    for (int i = 2; i < argc; ++i) {
        const QStringList fields = QString::fromLocal8Bit(argv[i]).split(QLatin1Char('@'));
        brimsnap::Mp4JoinPart part{fields.first(), std::nullopt};
        if (fields.size() > 1) {
            part.cut_s = fields[1].toDouble();
        }
        parts.append(part);
    }
    QElapsedTimer clock;
    clock.start();
    const QString error = brimsnap::mp4_join(parts, QString::fromLocal8Bit(argv[1]));
    const qint64 elapsed = clock.elapsed();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "refused: %s\n", qUtf8Printable(error));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(elapsed));
    return 0;
}
