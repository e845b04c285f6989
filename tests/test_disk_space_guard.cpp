#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <optional>

#include "recording/disk_space_guard.h"

using namespace brimsnap;

namespace {

// Only what the guard reads of a recorder: its state, its clip and its end.
class StubRecorder : public Recorder {
  public:
    explicit StubRecorder(QString clip) : clip_(std::move(clip)) {}

    QString output_path() const override {
        return state() == RecordingState::Idle ? QString() : clip_;
    }
    bool start(const RecordRequest&) override { return false; }
    bool pause() override { return false; }
    bool resume() override { return false; }
    bool stop() override { return false; }
    bool stop_and_delete() override { return false; }

    void go(RecordingState state) { QVERIFY(set_state(state)); }
    void end(RecordingResult::Outcome outcome) {
        go(RecordingState::Idle);
        RecordingResult result;
        result.outcome = outcome;
        result.file = clip_;
        emit finished(result);
    }

  private:
    QString clip_;
};

constexpr qint64 NO_DISK_HAS_THIS_MUCH = std::numeric_limits<qint64>::max();

}  // namespace

Q_DECLARE_METATYPE(DiskCheck)

class TestDiskSpaceGuard : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void decision_data() {
        QTest::addColumn<DiskCheck>("check");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("text");  // "" = enough room
        const DiskLimits limits;
        QTest::newRow("start, plenty") << DiskCheck::Start << qint64{5} * 1024 * MEBIBYTE << "";
        QTest::newRow("start, exactly the limit")
            << DiskCheck::Start << limits.start_min_free << "";
        QTest::newRow("start, a byte short")
            << DiskCheck::Start << limits.start_min_free - 1
            << "Not enough free disk space to start recording: 199.9 MB free in \"/clips\", and a "
               "recording needs at least 200 MB.";
        QTest::newRow("start, 120 MB")
            << DiskCheck::Start << 120 * MEBIBYTE
            << "Not enough free disk space to start recording: 120.0 MB free in \"/clips\", and a "
               "recording needs at least 200 MB.";
        QTest::newRow("start, full")
            << DiskCheck::Start << qint64{0}
            << "Not enough free disk space to start recording: 0.0 MB free in \"/clips\", and a "
               "recording needs at least 200 MB.";
        QTest::newRow("start, unknown") << DiskCheck::Start << qint64{-1} << "";
        QTest::newRow("recording, 120 MB goes on") << DiskCheck::Recording << 120 * MEBIBYTE << "";
        QTest::newRow("recording, exactly the limit")
            << DiskCheck::Recording << limits.stop_min_free << "";
        QTest::newRow("recording, 42.5 MB")
            << DiskCheck::Recording << 85 * MEBIBYTE / 2
            << "The recording was stopped because the disk is almost full: 42.5 MB free in "
               "\"/clips\".";
        QTest::newRow("recording, unknown") << DiskCheck::Recording << qint64{-1} << "";
    }
    void decision() {
        QFETCH(DiskCheck, check);
        QFETCH(qint64, free);
        QFETCH(QString, text);
        const std::optional<QString> problem =
            disk_space_problem(check, free, QStringLiteral("/clips"), DiskLimits{});
        QCOMPARE(problem.value_or(QString()), text);
    }

    void box_after_the_clip_data() {
        QTest::addColumn<RecordingResult::Outcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("saved") << RecordingResult::Outcome::Saved
                               << "Full.\n\nThe clip is saved as \"/clips/a.mp4\".";
        // A failed clip has its own box naming the file.
        QTest::newRow("failed") << RecordingResult::Outcome::Failed << "Full.";
    }
    void box_after_the_clip() {
        QFETCH(RecordingResult::Outcome, outcome);
        QFETCH(QString, text);
        RecordingResult result;
        result.outcome = outcome;
        result.file = QStringLiteral("/clips/a.mp4");
        QCOMPARE(low_space_box_text(QStringLiteral("Full."), result), text);
    }

    void free_space_of_a_real_folder() {
        QTemporaryDir dir;
        QVERIFY(free_disk_bytes(dir.path()) > 0);
        QCOMPARE(free_disk_bytes(dir.filePath("no/such/folder")), qint64{-1});
    }

    void start_check_reads_the_folder_disk() {
        QTemporaryDir dir;
        StubRecorder recorder(dir.filePath("clip.mp4"));
        DiskSpaceGuard guard(recorder, {NO_DISK_HAS_THIS_MUCH, 0});
        const std::optional<QString> refusal = guard.check_start(dir.path());
        QVERIFY(refusal.has_value());
        QVERIFY2(refusal->contains("\"" + QDir::toNativeSeparators(dir.path()) + "\""),
                 qPrintable(*refusal));
        guard.set_limits({0, 0});
        QVERIFY(!guard.check_start(dir.path()).has_value());
    }

    // The watch runs with the recorder and asks once for the stop; the box follows the clip.
    void watch_follows_the_recorder() {
        QTemporaryDir dir;
        StubRecorder recorder(dir.filePath("clip.mp4"));
        DiskSpaceGuard guard(recorder, {0, NO_DISK_HAS_THIS_MUCH});
        QSignalSpy low(&guard, &DiskSpaceGuard::space_low);
        QSignalSpy box(&guard, &DiskSpaceGuard::stopped_for_space);
        QVERIFY(!guard.watching());
        recorder.go(RecordingState::Starting);
        recorder.go(RecordingState::Recording);
        QVERIFY(guard.watching());
        recorder.go(RecordingState::Paused);
        QVERIFY(guard.watching());
        QVERIFY(low.wait(DISK_CHECK_INTERVAL_MS * 3));
        QVERIFY(!guard.watching());
        QTest::qWait(DISK_CHECK_INTERVAL_MS + 500);
        QCOMPARE(low.count(), 1);
        QCOMPARE(box.count(), 0);
        recorder.go(RecordingState::Recording);  // a resume before the stop takes effect
        QVERIFY(!guard.watching());
        recorder.go(RecordingState::Finishing);
        recorder.end(RecordingResult::Outcome::Saved);
        QCOMPARE(box.count(), 1);
        const QString text = box.at(0).at(0).toString();
        QVERIFY2(text.startsWith("The recording was stopped because the disk is almost full: ") &&
                     text.endsWith("The clip is saved as \"" +
                                   QDir::toNativeSeparators(dir.filePath("clip.mp4")) + "\"."),
                 qPrintable(text));

        // The next recording is watched afresh; one deleted on the way has no box.
        recorder.go(RecordingState::Starting);
        QVERIFY(guard.watching());
        QVERIFY(low.wait(DISK_CHECK_INTERVAL_MS * 3));
        recorder.go(RecordingState::Finishing);
        recorder.end(RecordingResult::Outcome::Deleted);
        QCOMPARE(box.count(), 1);
        QCOMPARE(low.count(), 2);
    }

    void idle_recorder_is_not_watched() {
        QTemporaryDir dir;
        StubRecorder recorder(dir.filePath("clip.mp4"));
        DiskSpaceGuard guard(recorder, {0, NO_DISK_HAS_THIS_MUCH});
        QSignalSpy low(&guard, &DiskSpaceGuard::space_low);
        recorder.go(RecordingState::Starting);
        recorder.go(RecordingState::Recording);
        recorder.go(RecordingState::Finishing);
        QVERIFY(!guard.watching());
        recorder.end(RecordingResult::Outcome::Saved);
        QVERIFY(!low.wait(DISK_CHECK_INTERVAL_MS + 500));
    }
};

QTEST_MAIN(TestDiskSpaceGuard)
#include "test_disk_space_guard.moc"
