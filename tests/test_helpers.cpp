#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "shell/bound_value.h"
#include "shell/helpers.h"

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
        QTest::newRow("spaces and hash") << "  My Clip #1  "
                                         << "My-Clip-1";
        QTest::newRow("existing hyphen stays") << "a - b"
                                               << "a---b";
        QTest::newRow("asterisks") << "***"
                                   << "output";
        QTest::newRow("non-ascii only") << QString::fromUtf8("ÄÖÜ日本") << "output";
        QTest::newRow("unchanged") << "take_2.final"
                                   << "take_2.final";
        QTest::newRow("empty") << ""
                               << "output";
        QTest::newRow("whitespace") << " \t "
                                    << "output";
        QTest::newRow("hyphens trimmed") << "--x--"
                                         << "x";
        QTest::newRow("path separators") << "../../etc/passwd"
                                         << "..-..-etc-passwd";
    }
    void sanitize_name_table() {
        QFETCH(QString, value);
        QFETCH(QString, name);
        QCOMPARE(sanitize_name(value), name);
    }

    void clamp_table() {
        QCOMPARE(clamp(5.0, 0.0, 10.0), 5.0);
        QCOMPARE(clamp(-1.0, 0.0, 10.0), 0.0);
        QCOMPARE(clamp(11.0, 0.0, 10.0), 10.0);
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

    void unique_file_path_never_names_existing() {
        QTemporaryDir tmp;
        QCOMPARE(unique_file_path(tmp.path(), "clip.mp4"), tmp.filePath("clip.mp4"));
        for (const QString& name : {"clip.mp4", "clip-2.mp4"}) {
            QFile f(tmp.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(unique_file_path(tmp.path(), "clip.mp4"), tmp.filePath("clip-3.mp4"));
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

QTEST_GUILESS_MAIN(TestHelpers)
#include "test_helpers.moc"
