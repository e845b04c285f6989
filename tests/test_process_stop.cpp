// Stopping a child step by step, and its process group's end, against small shell scripts: what
// each step sends, that the event loop runs meanwhile, and that nothing of the group is left.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "platform/child_process.h"
#include "tooling/process_stop.h"

using namespace brimsnap;

Q_DECLARE_METATYPE(brimsnap::StopOutcome)

namespace {

// Ignores stdin and counts the SIGTERMs it gets; TERM_EXITS decides whether one ends it.
constexpr char COUNTS_TERMS[] =
    "trap 'echo leader >> \"$LOG\"; [ -n \"$TERM_EXITS\" ] && exit 0' TERM; "
    "while :; do sleep 0.05; done";

bool ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) == 'Z';
}

QStringList lines_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

qint64 read_pid(const QString& path) {
    const QStringList lines = lines_of(path);
    return lines.isEmpty() ? 0 : lines.first().toLongLong();
}

StopSteps short_steps() {
    StopSteps steps;
    steps.quit_wait_ms = 300;
    steps.terminate_wait_ms = 600;
    steps.kill_wait_ms = 3000;
    return steps;
}

}  // namespace

class TestProcessStop : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        log_ = dir_->filePath("signals.log");
    }

    void steps_escalate_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("term_exits");
        QTest::addColumn<StopOutcome>("outcome");
        QTest::addColumn<int>("terms");
        QTest::newRow("quits on q") << "read line; exit 0" << false << StopOutcome::Quit << 0;
        QTest::newRow("deaf to q, ends on SIGTERM")
            << COUNTS_TERMS << true << StopOutcome::Terminated << 1;
        QTest::newRow("deaf to both") << COUNTS_TERMS << false << StopOutcome::Killed << 1;
    }
    void steps_escalate() {
        QFETCH(QString, script);
        QFETCH(bool, term_exits);
        QFETCH(StopOutcome, outcome);
        QFETCH(int, terms);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOG", log_);
        if (term_exits) {
            env.insert("TERM_EXITS", "1");
        }
        process.setProcessEnvironment(env);
        prepare_child_process(process);
        process.start("bash", {"-c", script});
        QVERIFY(process.waitForStarted());
        const qint64 pid = process.processId();
        QTest::qWait(200);  // the trap is set

        ProcessStop stop(process, short_steps());
        QSignalSpy ended_spy(&stop, &ProcessStop::ended);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        stop.start();
        QVERIFY(!stop.has_ended());
        QTRY_VERIFY_WITH_TIMEOUT(stop.has_ended(), 10000);
        QCOMPARE(ended_spy.size(), 1);
        QCOMPARE(stop.outcome(), outcome);
        QCOMPARE(ended_spy.first().first().value<StopOutcome>(), outcome);
        QVERIFY(ended(pid));
        if (outcome != StopOutcome::Quit) {
            QVERIFY(ticks > 0);  // the event loop ran during the waits
        }
        QCOMPARE(lines_of(log_).size(), terms);
    }

    void process_that_has_ended_ends_at_once() {
        QProcess process;
        prepare_child_process(process);
        process.start("true", {});
        QVERIFY(process.waitForFinished());
        ProcessStop stop(process, short_steps());
        QSignalSpy ended_spy(&stop, &ProcessStop::ended);
        stop.start();
        QVERIFY(stop.has_ended());
        QCOMPARE(stop.outcome(), StopOutcome::AlreadyEnded);
        QCOMPARE(ended_spy.size(), 1);
    }

    // A wrapper's own child gets the group's one SIGTERM and time to finish, also after the
    // wrapper has ended and its process object is gone: the watchdog adds no second one.
    void grandchild_gets_one_sigterm_and_time_to_finish() {
        const QString pid_file = dir_->filePath("grandchild.pid");
        const QString script = QStringLiteral(
                                   "(trap 'echo grandchild >> \"$LOG\"; sleep 1; exit 0' TERM; "
                                   "while :; do sleep 0.05; done) & echo $! > '%1'; "
                                   "trap 'exit 0' TERM; while :; do sleep 0.05; done")
                                   .arg(pid_file);
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOG", log_);
        process->setProcessEnvironment(env);
        prepare_child_process(*process);
        process->start("bash", {"-c", script});
        QVERIFY(process->waitForStarted());
        QTRY_VERIFY(read_pid(pid_file) > 0);
        const qint64 grandchild = read_pid(pid_file);
        QTest::qWait(200);

        StopSteps steps = short_steps();
        steps.quit_command.clear();
        ProcessStop stop(*process, steps);
        stop.start();
        QTRY_VERIFY_WITH_TIMEOUT(stop.has_ended(), 10000);
        QCOMPARE(stop.outcome(), StopOutcome::Terminated);
        QVERIFY(!ended(grandchild));  // still finishing its work
        process.reset();
        QTRY_VERIFY_WITH_TIMEOUT(ended(grandchild), 10000);
        QCOMPARE(lines_of(log_), QStringList{"grandchild"});
    }

    // The process object let go of a running child (as a crash of this program would): its
    // group gets one SIGTERM from the watchdog, then SIGKILL for what ignores that.
    void abandoned_group_is_ended_by_its_watchdog_data() {
        QTest::addColumn<QString>("grandchild_trap");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("ends on SIGTERM")
            << "echo grandchild >> \"$LOG\"; exit 0" << QStringList{"grandchild"};
        QTest::newRow("ignores SIGTERM")
            << "echo grandchild >> \"$LOG\"" << QStringList{"grandchild"};
    }
    void abandoned_group_is_ended_by_its_watchdog() {
        QFETCH(QString, grandchild_trap);
        QFETCH(QStringList, log);
        const QString pid_file = dir_->filePath("grandchild.pid");
        const QString script = QStringLiteral(
                                   // Its output goes nowhere: the pipes to this program close
                                   // with the process object, and bash reports its killed
                                   // sleep there.
                                   "(trap '%1' TERM; while :; do sleep 0.05; done) >/dev/null "
                                   "2>&1 & "
                                   "echo $! > '%2'; while :; do sleep 0.05; done")
                                   .arg(grandchild_trap, pid_file);
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOG", log_);
        process->setProcessEnvironment(env);
        prepare_child_process(*process);
        process->start("bash", {"-c", script});
        QVERIFY(process->waitForStarted());
        QTRY_VERIFY(read_pid(pid_file) > 0);
        const qint64 grandchild = read_pid(pid_file);
        QTest::qWait(200);
        process.reset();  // kills the direct child only
        QTRY_VERIFY_WITH_TIMEOUT(ended(grandchild), 15000);
        QCOMPARE(lines_of(log_), log);
    }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString log_;
};

QTEST_GUILESS_MAIN(TestProcessStop)
#include "test_process_stop.moc"
