#include <QTest>
#include <vector>

#include "recording/recording_clock.h"

using brimsnap::RecordingClock;

namespace {

// One event on the clock's axis: b begins a stretch, e ends it, f is the latest stretch's first
// frame, r resets for a new recording.
struct Event {
    char kind;
    qint64 at_ms;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Event>)

// The recorded-time arithmetic across parts, on given instants.
class RecordingClockTest : public QObject {
    Q_OBJECT

  private slots:
    void counts_the_stretches_data() {
        QTest::addColumn<std::vector<Event>>("events");
        QTest::addColumn<qint64>("now_ms");
        QTest::addColumn<qint64>("recorded_ms");
        QTest::addColumn<bool>("running");
        struct Row {
            const char* name;
            std::vector<Event> events;
            qint64 now_ms;
            qint64 recorded_ms;
            bool running;
        };
        const Row rows[] = {
            {"nothing yet", {}, 5000, 0, false},
            {"running from its start", {{'b', 1000}}, 1700, 700, true},
            {"stopped", {{'b', 0}, {'e', 1000}}, 5000, 1000, false},
            {"a pause left out",
             {{'b', 0}, {'e', 1000}, {'b', 3000}, {'e', 3500}},
             9000,
             1500,
             false},
            {"running after a resume", {{'b', 0}, {'e', 1000}, {'b', 3000}}, 3400, 1400, true},
            {"late first frame while running", {{'b', 0}, {'f', 300}}, 1000, 700, true},
            {"first frame not reached yet", {{'b', 0}, {'f', 300}}, 200, 0, true},
            {"first frame before the stretch's start", {{'b', 1000}, {'f', 900}}, 1500, 500, true},
            {"first frame heard after the pause",
             {{'b', 0}, {'e', 1000}, {'f', 400}},
             5000,
             600,
             false},
            {"first frame after the stop holds nothing",
             {{'b', 0}, {'e', 1000}, {'f', 1200}},
             5000,
             0,
             false},
            {"late first frame in the second part",
             {{'b', 0}, {'e', 1000}, {'b', 2000}, {'f', 2250}, {'e', 3000}},
             5000,
             1750,
             false},
            {"second part's first frame after its pause",
             {{'b', 0}, {'f', 100}, {'e', 1000}, {'b', 2000}, {'e', 3000}, {'f', 2500}},
             5000,
             1400,
             false},
            {"first frame heard before its stretch began",
             {{'f', 500}, {'b', 200}},
             1200,
             700,
             true},
            {"a second begin changes nothing",
             {{'b', 0}, {'b', 500}, {'e', 1000}},
             5000,
             1000,
             false},
            {"an end without a begin", {{'e', 1000}}, 5000, 0, false},
            {"a new recording counts from zero",
             {{'b', 0}, {'e', 1000}, {'r', 0}, {'b', 2000}},
             2500,
             500,
             true},
        };
        for (const Row& row : rows) {
            QTest::newRow(row.name) << row.events << row.now_ms << row.recorded_ms << row.running;
        }
    }

    void counts_the_stretches() {
        QFETCH(std::vector<Event>, events);
        QFETCH(qint64, now_ms);
        QFETCH(qint64, recorded_ms);
        QFETCH(bool, running);
        RecordingClock clock;
        for (const Event& event : events) {
            switch (event.kind) {
                case 'b':
                    clock.begin_stretch(event.at_ms);
                    break;
                case 'e':
                    clock.end_stretch(event.at_ms);
                    break;
                case 'f':
                    clock.first_frame(event.at_ms);
                    break;
                case 'r':
                    clock.reset();
                    break;
                default:
                    QFAIL("unknown event");
            }
        }
        QCOMPARE(clock.recorded_ms(now_ms), recorded_ms);
        QCOMPARE(clock.running(), running);
    }

    void stretch_tells_what_it_added() {
        RecordingClock clock;
        clock.begin_stretch(0);
        clock.end_stretch(800);
        clock.begin_stretch(1000);
        clock.end_stretch(1500);
        QCOMPARE(clock.stretch_ms(), qint64{500});
        // Its first frame, learnt late, leaves what the part held from then on.
        clock.first_frame(1200);
        QCOMPARE(clock.stretch_ms(), qint64{300});
        QCOMPARE(clock.recorded_ms(2000), qint64{1100});
    }
};

QTEST_APPLESS_MAIN(RecordingClockTest)
#include "test_recording_clock.moc"
