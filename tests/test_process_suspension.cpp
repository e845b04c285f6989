#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <functional>
#include <vector>

#include "platform/process_suspension.h"

using namespace brimsnap;

namespace {

// Long enough for a running child to collect several clock ticks of CPU time.
constexpr int FROZEN_WINDOW_MS = 400;
// Growth and start-up get generous time: the machine is shared and may be slow.
constexpr int PATIENCE_MS = 5000;

struct StatLine {
    char state = 0;
    qint64 cpu_ticks = -1;
};

// State and utime+stime of a /proc .../stat file; the command name may hold spaces and ')'.
StatLine read_stat(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.readAll();
    const qsizetype close_paren = text.lastIndexOf(')');
    if (close_paren < 0) {
        return {};
    }
    const QList<QByteArray> fields = text.mid(close_paren + 2).split(' ');
    if (fields.size() < 13 || fields[0].isEmpty()) {
        return {};
    }
    return {fields[0][0], fields[11].toLongLong() + fields[12].toLongLong()};
}

StatLine process_stat(pid_t pid) {
    return read_stat(QStringLiteral("/proc/%1/stat").arg(pid));
}

StatLine thread_stat(pid_t pid, const QString& tid) {
    return read_stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
}

QStringList task_dir(pid_t pid) {
    return QDir(QStringLiteral("/proc/%1/task").arg(pid))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

QStringList as_strings(const std::vector<std::uint32_t>& ids) {
    QStringList out;
    for (const std::uint32_t id : ids) {
        out << QString::number(id);
    }
    return out;
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms = PATIENCE_MS) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

// The counting helper, started without Qt so the test decides when it is reaped. It gets a
// process group of its own, so a stray group signal would hit only the child.
class BusyChild {
  public:
    explicit BusyChild(const QStringList& arguments = {}) {
        const QByteArray program = qgetenv("BRIMSNAP_TEST_BIN") + "/busy_child";
        std::vector<QByteArray> storage{program};
        for (const QString& argument : arguments) {
            storage.push_back(argument.toLocal8Bit());
        }
        std::vector<char*> argv;
        argv.reserve(storage.size() + 1);
        for (QByteArray& item : storage) {
            argv.push_back(item.data());
        }
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, program.constData(), nullptr, &attributes, argv.data(), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
    }
    ~BusyChild() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    BusyChild(const BusyChild&) = delete;
    BusyChild& operator=(const BusyChild&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Kills the child and waits until it is a zombie, without reaping it.
    bool kill_to_zombie() const {
        ::kill(pid_, SIGKILL);
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
    }

    void reap() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    // Waits until the child has the given number of threads and has used some CPU time.
    [[nodiscard]] bool wait_running(int thread_count = 1) const {
        return wait_until([&] {
            return task_dir(pid_).size() == thread_count && process_stat(pid_).cpu_ticks > 0;
        });
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

bool cpu_grows(pid_t pid) {
    const qint64 before = process_stat(pid).cpu_ticks;
    return wait_until([&] { return process_stat(pid).cpu_ticks > before; });
}

// CPU time read before and after a pause of FROZEN_WINDOW_MS.
std::pair<qint64, qint64> cpu_across_window(pid_t pid) {
    const qint64 before = process_stat(pid).cpu_ticks;
    QThread::msleep(FROZEN_WINDOW_MS);
    return {before, process_stat(pid).cpu_ticks};
}

}  // namespace

class TestProcessSuspension : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("BRIMSNAP_TEST_BIN") + "/busy_child"),
                 "busy_child helper not built");
    }

    void thread_list_follows_task_dir_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
    }
    void thread_list_follows_task_dir() {
        QFETCH(int, threads);
        BusyChild child({"--threads", QString::number(threads)});
        QVERIFY(child.pid() > 0);
        QVERIFY(child.wait_running(threads));

        const QStringList listed = as_strings(iterate_process_threads(child.pid()));
        QCOMPARE(listed, task_dir(child.pid()));
        QCOMPARE(listed.size(), threads);
        QVERIFY(listed.contains(QString::number(child.pid())));
    }

    void suspend_freezes_and_resume_thaws() {
        BusyChild child;
        QVERIFY(child.wait_running());
        // Twice, so a resume leaves the process ready for the next pause.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(cpu_grows(child.pid()));
            QVERIFY(suspend_process(child.pid()));
            QCOMPARE(process_stat(child.pid()).state, 'T');
            const auto [before, after] = cpu_across_window(child.pid());
            QCOMPARE(after, before);

            QVERIFY(resume_process(child.pid()));
            QVERIFY(process_stat(child.pid()).state != 'T');
            QVERIFY(cpu_grows(child.pid()));
        }
    }

    void every_thread_is_stopped_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("live_threads");
        QTest::newRow("four threads") << QStringList{"--threads", "4"} << 4;
        // The main thread has ended and shows as a zombie while two others still count.
        QTest::newRow("leader exited") << QStringList{"--threads", "2", "--leader-exits"} << 2;
    }
    void every_thread_is_stopped() {
        QFETCH(QStringList, arguments);
        QFETCH(int, live_threads);
        BusyChild child(arguments);
        QVERIFY(child.pid() > 0);
        QVERIFY(wait_until([&] {
            int live = 0;
            for (const QString& tid : task_dir(child.pid())) {
                const char state = thread_stat(child.pid(), tid).state;
                live += (state == 'R' || state == 'S') ? 1 : 0;
            }
            return live == live_threads;
        }));
        QVERIFY(cpu_grows(child.pid()));
        const QStringList listed = as_strings(iterate_process_threads(child.pid()));
        QCOMPARE(listed.size(), live_threads);

        QVERIFY(suspend_process(child.pid()));
        for (const QString& tid : listed) {
            QCOMPARE(thread_stat(child.pid(), tid).state, 'T');
        }
        const auto [before, after] = cpu_across_window(child.pid());
        QCOMPARE(after, before);

        QVERIFY(resume_process(child.pid()));
        for (const QString& tid : listed) {
            QVERIFY(thread_stat(child.pid(), tid).state != 'T');
        }
        QVERIFY(cpu_grows(child.pid()));
    }

    // A process that can't take the stop in time is reported as not suspended and must not
    // freeze later, when it leaves the wait, behind the caller's back.
    void stop_that_does_not_arrive_is_withdrawn() {
        BusyChild child({"--vfork-hold", "2500"});
        QVERIFY(child.pid() > 0);
        QVERIFY(wait_until([&] { return process_stat(child.pid()).state == 'D'; }));
        QVERIFY(!suspend_process(child.pid()));
        QVERIFY(child.wait_running());
        QVERIFY(cpu_grows(child.pid()));
        QVERIFY(process_stat(child.pid()).state != 'T');
        // Once out of the wait it can be suspended as usual.
        QVERIFY(suspend_process(child.pid()));
        const auto [before, after] = cpu_across_window(child.pid());
        QCOMPARE(after, before);
        QVERIFY(resume_process(child.pid()));
    }

    void resume_of_running_process_changes_nothing() {
        BusyChild child({"--threads", "2"});
        QVERIFY(child.wait_running(2));
        const std::vector<std::uint32_t> threads = iterate_process_threads(child.pid());
        QVERIFY(resume_process(child.pid()));
        QVERIFY(resume_process(child.pid()));
        QVERIFY(process_stat(child.pid()).state != 'T');
        QVERIFY(cpu_grows(child.pid()));
        QCOMPARE(iterate_process_threads(child.pid()), threads);
        // Extra resumes don't bank anything: one suspend still freezes it.
        QVERIFY(suspend_process(child.pid()));
        const auto [before, after] = cpu_across_window(child.pid());
        QCOMPARE(after, before);
        QVERIFY(resume_process(child.pid()));
    }

    void ended_process_has_no_threads() {
        BusyChild child;
        QVERIFY(child.wait_running());
        const pid_t pid = child.pid();
        QVERIFY(child.kill_to_zombie());
        QCOMPARE(process_stat(pid).state, 'Z');
        QVERIFY(iterate_process_threads(pid).empty());
        QVERIFY(!suspend_process(pid));
        QVERIFY(!resume_process(pid));
        QCOMPARE(process_stat(pid).state, 'Z');

        child.reap();
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
        QVERIFY(iterate_process_threads(pid).empty());
        QVERIFY(!suspend_process(pid));
        QVERIFY(!resume_process(pid));
    }

    // Values that kill() would read as a process group, or that would be cut down to the
    // child's own id, must not reach it.
    void ids_that_are_not_a_process() {
        BusyChild child;
        QVERIFY(child.wait_running());
        const qint64 pid = child.pid();
        const qint64 wrapped = pid + (qint64{1} << 32);
        for (const qint64 id : {qint64{0}, qint64{-1}, -pid, wrapped, qint64{INT64_MAX}}) {
            QVERIFY2(iterate_process_threads(id).empty(), qPrintable(QString::number(id)));
        }
        QVERIFY(!suspend_process(-pid));
        QVERIFY(!suspend_process(wrapped));
        QVERIFY(process_stat(child.pid()).state != 'T');

        QCOMPARE(::kill(child.pid(), SIGSTOP), 0);
        QVERIFY(wait_until([&] { return process_stat(child.pid()).state == 'T'; }));
        QVERIFY(!resume_process(-pid));
        QVERIFY(!resume_process(wrapped));
        QVERIFY(!resume_process(0));
        const auto [before, after] = cpu_across_window(child.pid());
        QCOMPARE(after, before);
        QCOMPARE(process_stat(child.pid()).state, 'T');
        QVERIFY(resume_process(pid));
        QVERIFY(cpu_grows(child.pid()));
    }
};

QTEST_GUILESS_MAIN(TestProcessSuspension)
#include "test_process_suspension.moc"
