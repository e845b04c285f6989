#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <iostream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/bound_value.h"
#include "base/helpers.h"

using namespace brimsnap;

class TestHelpers : public QObject {
    Q_OBJECT

  private slots:
    void format_seconds_table_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00.00";
        QTest::newRow("65.5") << 65.5 << "01:05.50";
        QTest::newRow("125.25") << 125.25 << "02:05.25";
        QTest::newRow("negative") << -3.0 << "00:00.00";
        QTest::newRow("600") << 600.0 << "10:00.00";
        QTest::newRow("59.5") << 59.5 << "00:59.50";
        QTest::newRow("60") << 60.0 << "01:00.00";
        QTest::newRow("three-digit minutes") << 6000.0 << "100:00.00";
        QTest::newRow("rounds up to a minute") << 59.999 << "01:00.00";
    }
    void format_seconds_table() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(format_seconds(value), text);
    }

    void sanitize_name_table_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << "  My Clip #1  "
                                << "My-Clip-#1";
        QTest::newRow("existing hyphen stays") << "a - b"
                                               << "a---b";
        QTest::newRow("only refused characters") << "***"
                                                 << "output";
        QTest::newRow("unchanged") << "take_2.final"
                                   << "take_2.final";
        QTest::newRow("empty") << ""
                               << "output";
        QTest::newRow("whitespace") << " \t "
                                    << "output";
        QTest::newRow("hyphens trimmed") << "--x--"
                                         << "x";
        // Never a hidden file nor a path that leaves the folder.
        QTest::newRow("path separators") << "../../etc/passwd"
                                         << "etc-passwd";
        QTest::newRow("back slashes and drive") << "C:\\Users\\x"
                                                << "C-Users-x";
        QTest::newRow("hidden") << ".hidden"
                                << "hidden";
        QTest::newRow("dots only") << ".."
                                   << "output";
        QTest::newRow("trailing dot") << "name."
                                      << "name";
        QTest::newRow("control characters") << "a\nb\x01"
                                               "c"
                                            << "a-b-c";
        QTest::newRow("Windows' reserved characters") << "a<b>c:d\"e|f?g*h"
                                                      << "a-b-c-d-e-f-g-h";
        QTest::newRow("a frame number pattern") << "frame%03d"
                                                << "frame-03d";
        // Letters of every script are kept.
        QTest::newRow("accents") << QString::fromUtf8("Café crème")
                                 << QString::fromUtf8("Café-crème");
        QTest::newRow("Cyrillic") << QString::fromUtf8("Привет мир")
                                  << QString::fromUtf8("Привет-мир");
        QTest::newRow("CJK") << QString::fromUtf8("ÄÖÜ日本") << QString::fromUtf8("ÄÖÜ日本");
        QTest::newRow("emoji") << QString::fromUtf8("clip 🎬") << QString::fromUtf8("clip-🎬");
    }
    void sanitize_name_table() {
        QFETCH(QString, value);
        QFETCH(QString, name);
        QCOMPARE(sanitize_name(value), name);
    }

    void timestamp_name_format() {
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 2));
        QCOMPARE(timestamp_name("brimsnap-clip", "mp4", when), "brimsnap-clip-20260307-090502.mp4");
        QCOMPARE(timestamp_name("***", "gif", when), "output-20260307-090502.gif");
        // Same second, same prefix: the same name (callers pick a free path).
        QCOMPARE(timestamp_name("a", "gif", when), timestamp_name("a", "gif", when));
    }

    void ensure_dir_creates_and_keeps() {
        QTemporaryDir tmp;
        const QString nested = tmp.filePath("a/b/c");
        QCOMPARE(ensure_dir(nested), nested);
        QVERIFY(QDir(nested).exists());
        QFile marker(nested + "/keep");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QCOMPARE(ensure_dir(nested), nested);
        QVERIFY(QFile::exists(nested + "/keep"));
    }

    void ensure_dir_reports_file_in_the_way() {
        QTemporaryDir tmp;
        QFile blocker(tmp.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        for (const QString& target : {tmp.filePath("blocker"), tmp.filePath("blocker/sub")}) {
            try {
                ensure_dir(target);
                QFAIL("no error for a file in the way");
            } catch (const FolderError& error) {
                QVERIFY2(error.message().contains(target), qPrintable(error.message()));
                QVERIFY(error.message().contains(": "));
            }
        }
    }

    void reserve_file_takes_the_next_free_name() {
        QTemporaryDir tmp;
        const QString first = reserve_file(tmp.path(), "clip.mp4");
        QCOMPARE(first, tmp.filePath("clip.mp4"));
        QVERIFY(QFileInfo(first).isFile());
        QCOMPARE(QFileInfo(first).size(), 0);
        {
            QFile earlier(tmp.filePath("clip-2.mp4"));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier clip");
        }
        // A dangling link is no free name: ffmpeg would write through it.
        QVERIFY(QFile::link(tmp.filePath("gone.mp4"), tmp.filePath("clip-3.mp4")));
        QCOMPARE(reserve_file(tmp.path(), "clip.mp4"), tmp.filePath("clip-4.mp4"));
        QCOMPARE(reserve_file(tmp.path(), "clip.mp4"), tmp.filePath("clip-5.mp4"));
        QFile earlier(tmp.filePath("clip-2.mp4"));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier clip"));
        QVERIFY(!QFileInfo::exists(tmp.filePath("gone.mp4")));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::System).size(), 5);
    }

    void reserve_file_gives_absolute_paths() {
        QTemporaryDir tmp;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path()));
        QVERIFY(QDir().mkpath("-y"));
        const QString in_dash = reserve_file("-y", "-i.mp4");
        const QString here = reserve_file("", "clip.mp4");
        QDir::setCurrent(before);
        QCOMPARE(in_dash, QDir(tmp.path()).filePath("-y/-i.mp4"));
        QCOMPARE(here, QDir(tmp.path()).filePath("clip.mp4"));
        QVERIFY(QFileInfo(in_dash).isFile());
    }

    void reserve_file_reports_a_folder_that_takes_no_file() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("missing");
        try {
            reserve_file(folder, "clip.mp4");
            QFAIL("no error for a missing folder");
        } catch (const FileError& error) {
            QVERIFY2(error.message().startsWith("Could not create the file \"" + folder +
                                                "/clip.mp4\": "),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains("No such file"), qPrintable(error.message()));
        }
    }

    // Threads started behind one latch ask for the same name at the same moment.
    void reserve_file_races_between_threads() {
        constexpr int ROUNDS = 100;
        constexpr int THREADS = 4;
        for (int round = 0; round < ROUNDS; ++round) {
            QTemporaryDir tmp;
            std::latch go(THREADS);
            std::vector<QString> paths(THREADS);
            std::vector<std::thread> threads;
            threads.reserve(THREADS);
            for (int t = 0; t < THREADS; ++t) {
                threads.emplace_back([&, t] {
                    go.arrive_and_wait();
                    paths[t] = reserve_file(tmp.path(), "brimsnap-clip-20261216-075059.mp4");
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            const QSet<QString> distinct(paths.begin(), paths.end());
            QCOMPARE(distinct.size(), THREADS);
            QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), THREADS);
        }
    }

    // Separate programs (as two Brimsnaps are), released together through their stdin, each
    // taking many names in a row, so they meet again and again on the same suffix.
    void reserve_file_races_between_processes() {
        constexpr int ROUNDS = 10;
        constexpr int CHILDREN = 3;
        constexpr int NAMES_EACH = 40;
        for (int round = 0; round < ROUNDS; ++round) {
            QTemporaryDir tmp;
            std::vector<std::unique_ptr<QProcess>> children;
            for (int c = 0; c < CHILDREN; ++c) {
                auto child = std::make_unique<QProcess>();
                child->start(QCoreApplication::applicationFilePath(),
                             {"--reserve", tmp.path(), "brimsnap-gif-20261216-075059.gif",
                              QString::number(NAMES_EACH)});
                QVERIFY(child->waitForStarted());
                children.push_back(std::move(child));
            }
            for (auto& child : children) {
                child->write("go\n");
                child->closeWriteChannel();
            }
            QStringList paths;
            for (auto& child : children) {
                QVERIFY(child->waitForFinished());
                QCOMPARE(child->exitCode(), 0);
                paths << QString::fromLocal8Bit(child->readAllStandardOutput())
                             .split('\n', Qt::SkipEmptyParts);
            }
            QCOMPARE(paths.size(), CHILDREN * NAMES_EACH);
            QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), CHILDREN * NAMES_EACH);
            QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), CHILDREN * NAMES_EACH);
        }
    }

    void remove_empty_file_keeps_what_holds_something() {
        QTemporaryDir tmp;
        const QString empty = reserve_file(tmp.path(), "empty.gif");
        const QString written = tmp.filePath("written.gif");
        {
            QFile file(written);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("GIF89a");
        }
        QVERIFY(QDir().mkpath(tmp.filePath("folder")));
        for (const QString& path : {empty, written, tmp.filePath("folder"), tmp.filePath("none")}) {
            remove_empty_file(path);
        }
        QVERIFY(!QFileInfo::exists(empty));
        QVERIFY(QFileInfo(written).isFile());
        QVERIFY(QFileInfo(tmp.filePath("folder")).isDir());
    }

    void bound_value_reads() {
        BoundValue fps(BoundValue::Kind::Whole, "Frame Rate", 30);
        QSignalSpy spy(&fps, &BoundValue::changed);
        fps.set(37.8);
        QCOMPARE(fps.whole(), 37);
        fps.set(-2.9);
        QCOMPARE(fps.whole(), -2);
        fps.set(QString("45"));
        QCOMPARE(fps.whole(), 45);
        fps.set(QString("45"));  // every write notifies, also an unchanged one
        QCOMPARE(spy.count(), 4);
        fps.set(QString("abc"));
        try {
            (void)fps.whole();
            QFAIL("text that is no number was read as a number");
        } catch (const ValueError& error) {
            QCOMPARE(error.message(), QString("Frame Rate must be a number, not \"abc\"."));
        }
        BoundValue length(BoundValue::Kind::Real, "Length", 4.0);
        length.set(QString(" 2.5 "));
        QCOMPARE(length.real(), 2.5);
        length.set(QString(""));
        QVERIFY_THROWS_EXCEPTION(ValueError, length.real());
    }
};

// "--reserve FOLDER NAME COUNT": wait for a line on stdin, then reserve COUNT files and print
// their paths (the racing child of reserve_file_races_between_processes).
int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--reserve") == 0) {
        std::string line;
        std::getline(std::cin, line);
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const QString name = QString::fromLocal8Bit(argv[3]);
        try {
            for (int n = std::atoi(argv[4]); n > 0; --n) {
                std::cout << qPrintable(reserve_file(folder, name)) << '\n';
            }
            return 0;
        } catch (const Error& error) {
            std::cerr << qPrintable(error.message()) << std::endl;
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    TestHelpers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_helpers.moc"
