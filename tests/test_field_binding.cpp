#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "support/app_fixture.h"
#include "support/recording_support.h"
#include "ui/control_panel.h"
#include "ui/widgets.h"

using brimsnap::PanelView;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

namespace {

const QString NO_SOURCE = QStringLiteral("Choose a valid source video before creating a GIF.");

template <typename Control>
Control* control_named(QWidget* root, const QString& name) {
    for (Control* control : root->findChildren<Control*>()) {
        if (control->accessibleName() == name) {
            return control;
        }
    }
    return nullptr;
}

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Writes text into an entry (or a spin box) the way a program or an assistive tool does.
void write_text(QWidget* field, const QString& how, const QString& text) {
    QAccessibleInterface* iface = accessible(field);
    QVERIFY(iface != nullptr);
    if (how == "setText") {
        auto* edit = qobject_cast<QLineEdit*>(field);
        if (edit == nullptr) {
            edit = field->findChild<QLineEdit*>();
        }
        edit->setText(text);
    } else if (how == "accessible value") {
        // A spin box takes its value through the value interface.
        if (QAccessibleValueInterface* value = iface->valueInterface()) {
            value->setCurrentValue(text);
        } else {
            iface->setText(QAccessible::Value, text);
        }
    } else if (how == "replace all") {
        // What AT-SPI's SetTextContents does through the editable text interface.
        QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
        QVERIFY(editable != nullptr);
        QVERIFY(iface->textInterface() != nullptr);
        editable->replaceText(0, iface->textInterface()->characterCount(), text);
    } else if (how == "delete and insert") {
        QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
        QVERIFY(editable != nullptr);
        editable->deleteText(0, iface->textInterface()->characterCount());
        editable->insertText(0, text);
    } else {
        QFAIL(qPrintable("no such write " + how));
    }
}

void add_text_writes() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"setText", "accessible value", "replace all", "delete and insert"}) {
        QTest::newRow(how) << QString::fromLatin1(how);
    }
}

QString capture_ffmpeg() {
    return QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("fake_ffmpeg_record.sh");
}

}  // namespace

// What a field shows is what the program uses, however the text or state got there; and
// assistive tools read sliders in the unit they stand for.
class TestFieldBinding : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFileInfo(capture_ffmpeg()).isExecutable(), "BRIMSNAP_FIXTURES unset");
    }

    void source_video_written_is_exported_data() { add_text_writes(); }
    void source_video_written_is_exported() {
        QFETCH(QString, how);
        // This ffmpeg's GIF run lasts until it is stopped; any existing file does as a source.
        const QString gif_ffmpeg =
            QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("fake_ffmpeg_gif");
        use_ffmpeg(gif_ffmpeg);
        AppFixture f;
        f.parts.panel.show_view(PanelView::Gif);
        f.parts.gif.gif_dir().set(dir_.path());
        auto* source = control_named<QLineEdit>(f.parts.panel.gif_view(), "Source Video");
        QVERIFY(source != nullptr);

        brimsnap::testing::click(f, "Create GIF");
        QCOMPARE(f.script->last_text("error"), NO_SOURCE);
        const int errors = f.script->count("error");

        write_text(source, how, gif_ffmpeg);
        QCOMPARE(source->text(), gif_ffmpeg);
        QCOMPARE(f.parts.gif.selected_video().text(), gif_ffmpeg);
        brimsnap::testing::click(f, "Create GIF");
        QCOMPARE(f.script->count("error"), errors);
        QVERIFY(f.parts.exporter.running());
        f.parts.exporter.cancel();
        QTRY_VERIFY(!f.parts.exporter.running());
    }

    void capture_entries_written_are_recorded_data() { add_text_writes(); }
    void capture_entries_written_are_recorded() {
        QFETCH(QString, how);
        use_ffmpeg(capture_ffmpeg());
        AppFixture f;
        QWidget* view = f.parts.panel.capture_view();
        auto* folder = control_named<QLineEdit>(view, "Clip Folder");
        auto* prefix = control_named<QLineEdit>(view, "Prefix");
        auto* rate = control_named<brimsnap::FreeSpinBox>(view, "Frame Rate");
        QVERIFY(folder != nullptr && prefix != nullptr && rate != nullptr);
        const QString clips = QDir(dir_.path()).filePath("clips-" + how);
        write_text(folder, how, clips);
        write_text(prefix, how, "take");
        write_text(rate, how, "24");
        QCOMPARE(folder->text(), clips);
        QCOMPARE(prefix->text(), QString("take"));
        QCOMPARE(rate->text(), QString("24"));
        const auto read = f.parts.capture.read(capture_ffmpeg(), {0, 0, 320, 240});
        QVERIFY2(read.value.has_value(), qPrintable(read.error));
        QCOMPARE(read.value->folder, clips);
        QCOMPARE(read.value->prefix, QString("take"));
        QCOMPARE(read.value->frame_rate, 24);
    }

    void gif_entries_written_are_exported_data() { add_text_writes(); }
    void gif_entries_written_are_exported() {
        QFETCH(QString, how);
        use_ffmpeg(capture_ffmpeg());
        AppFixture f;
        QWidget* view = f.parts.panel.gif_view();
        auto* folder = control_named<QLineEdit>(view, "GIF Folder");
        auto* name = control_named<QLineEdit>(view, "Name");
        QVERIFY(folder != nullptr && name != nullptr);
        f.parts.gif.selected_video().set(capture_ffmpeg());
        const QString gifs = QDir(dir_.path()).filePath("gifs-" + how);
        write_text(folder, how, gifs);
        write_text(name, how, "loop");
        const auto read = f.parts.gif.read();
        QVERIFY2(read.value.has_value(), qPrintable(read.error));
        QCOMPARE(read.value->folder, gifs);
        QCOMPARE(read.value->name, QString("loop"));
    }

    void spin_box_value_interface() {
        use_ffmpeg(capture_ffmpeg());
        AppFixture f;
        auto* rate =
            control_named<brimsnap::FreeSpinBox>(f.parts.panel.capture_view(), "Frame Rate");
        QVERIFY(rate != nullptr);
        QAccessibleValueInterface* value = accessible(rate)->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toDouble(), 30.0);
        QCOMPARE(value->minimumValue().toInt(), 10);
        QCOMPARE(value->maximumValue().toInt(), 60);
        value->setCurrentValue(48);
        QCOMPARE(rate->text(), QString("48"));
        QCOMPARE(value->currentValue().toDouble(), 48.0);
        const auto read = f.parts.capture.read(capture_ffmpeg(), {0, 0, 320, 240});
        QVERIFY2(read.value.has_value(), qPrintable(read.error));
        QCOMPARE(read.value->frame_rate, 48);
        // Text that is no number has no value to report, and is what the recording refuses.
        write_text(rate, "replace all", "fast");
        QVERIFY(!value->currentValue().isValid());
        QVERIFY(!f.parts.capture.read(capture_ffmpeg(), {0, 0, 320, 240}).value);
    }

    void check_boxes_and_device_list_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("program") << "program";
        QTest::newRow("accessibility") << "accessibility";
    }
    void check_boxes_and_device_list() {
        QFETCH(QString, how);
        use_ffmpeg(capture_ffmpeg());
        AppFixture f;
        f.parts.capture.set_audio_devices({"Desk Mic", "Headset"});
        QWidget* capture = f.parts.panel.capture_view();
        auto* audio = control_named<QCheckBox>(capture, "Include Audio");
        auto* devices = control_named<QComboBox>(capture, "Audio Device");
        auto* loop = control_named<QCheckBox>(f.parts.panel.gif_view(), "Loop Forever");
        QVERIFY(audio != nullptr && devices != nullptr && loop != nullptr);
        const bool audio_before = audio->isChecked();
        QCOMPARE(devices->currentText(), QString("Desk Mic"));
        QVERIFY(loop->isChecked());

        const auto toggle = [&](QCheckBox* box) {
            if (how == "program") {
                box->setChecked(!box->isChecked());
            } else {
                QAccessibleActionInterface* actions = accessible(box)->actionInterface();
                QVERIFY(actions != nullptr);
                QVERIFY(
                    actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
                actions->doAction(QAccessibleActionInterface::toggleAction());
            }
        };
        toggle(audio);
        toggle(loop);
        if (how == "program") {
            devices->setCurrentIndex(1);
        } else {
            // An assistive tool picks a list entry by the combo box's text.
            accessible(devices)->setText(QAccessible::Value, "Headset");
            if (devices->currentIndex() != 1) {
                devices->setCurrentText("Headset");
            }
        }
        QCOMPARE(audio->isChecked(), !audio_before);
        QCOMPARE(devices->currentText(), QString("Headset"));
        QVERIFY(!loop->isChecked());
        QCOMPARE(f.parts.capture.audio_enabled().flag(), !audio_before);
        QCOMPARE(f.parts.capture.audio_device().text(), QString("Headset"));
        QCOMPARE(f.parts.gif.loop_forever().flag(), false);

        // With audio on, the recording reads the device the list shows.
        if (!audio->isChecked()) {
            toggle(audio);
        }
        const auto read = f.parts.capture.read(capture_ffmpeg(), {0, 0, 320, 240});
        QVERIFY2(read.value.has_value(), qPrintable(read.error));
        QVERIFY(read.value->audio);
        QCOMPARE(read.value->audio_device, QString("Headset"));
        f.parts.gif.selected_video().set(capture_ffmpeg());
        const auto gif = f.parts.gif.read();
        QVERIFY2(gif.value.has_value(), qPrintable(gif.error));
        QVERIFY(!gif.value->settings.loop_forever);
    }

    void sliders_speak_their_unit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QString>("description");
        QTest::addColumn<double>("written");
        QTest::addColumn<QString>("written_description");
        QTest::newRow("Length") << "Length" << 4.0 << 0.5 << 15.0 << "4.00s" << 15.0 << "15.00s";
        QTest::newRow("Frame Delay")
            << "Frame Delay" << 50.0 << 20.0 << 200.0 << "50 ms" << 120.0 << "120 ms";
        QTest::newRow("Width") << "Width" << 480.0 << 200.0 << 900.0 << "480 px" << 640.0
                               << "640 px";
        QTest::newRow("Colors") << "Colors" << 96.0 << 8.0 << 256.0 << "96 max" << 256.0
                                << "256 max";
        QTest::newRow("Saturation")
            << "Saturation" << 1.0 << 0.2 << 2.2 << "1.00x" << 1.5 << "1.50x";
        QTest::newRow("Fade In") << "Fade In" << 0.0 << 0.0 << 3.0 << "0.00s" << 1.25 << "1.25s";
        QTest::newRow("above the range is brought within")
            << "Fade Out" << 0.0 << 0.0 << 3.0 << "0.00s" << 9.0 << "3.00s";
    }
    void sliders_speak_their_unit() {
        QFETCH(QString, name);
        QFETCH(double, current);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QString, description);
        QFETCH(double, written);
        QFETCH(QString, written_description);
        use_ffmpeg(capture_ffmpeg());
        AppFixture f;
        auto* slider = control_named<QSlider>(f.parts.panel.gif_view(), name);
        QVERIFY(slider != nullptr);
        QAccessibleInterface* iface = accessible(slider);
        QCOMPARE(iface->role(), QAccessible::Slider);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->text(QAccessible::Description), description);
        QAccessibleValueInterface* value = iface->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toDouble(), current);
        QCOMPARE(value->minimumValue().toDouble(), low);
        QCOMPARE(value->maximumValue().toDouble(), high);
        QVERIFY(value->minimumStepSize().toDouble() > 0.0);

        value->setCurrentValue(written);
        const double expected = std::min(written, high);
        QCOMPARE(value->currentValue().toDouble(), expected);
        QCOMPARE(iface->text(QAccessible::Description), written_description);
        auto* shown = f.parts.panel.gif_view()->findChild<QLabel*>("value_" + name);
        QVERIFY(shown != nullptr);
        QCOMPARE(shown->text(), written_description);
        QCOMPARE(slider->value(),
                 qRound((expected - low) / (high - low) * brimsnap::ValueSlider::STEPS));
        f.parts.gif.selected_video().set(capture_ffmpeg());
        const auto read = f.parts.gif.read();
        QVERIFY2(read.value.has_value(), qPrintable(read.error));
        const brimsnap::RawGifSettings& s = read.value->settings;
        const QMap<QString, double> used{
            {"Length", s.trim_duration},      {"Frame Delay", double(s.frame_ms)},
            {"Width", double(s.gif_width)},   {"Colors", double(s.gif_colors)},
            {"Saturation", s.gif_saturation}, {"Fade In", s.fade_in},
            {"Fade Out", s.fade_out}};
        QCOMPARE(used.value(name), expected);
    }

    void length_slider_moved_by_the_program() {
        use_ffmpeg(capture_ffmpeg());
        AppFixture f;
        auto* slider = control_named<QSlider>(f.parts.panel.gif_view(), "Length");
        QVERIFY(slider != nullptr);
        slider->setValue(brimsnap::ValueSlider::STEPS);
        QCOMPARE(f.parts.gif.trim_duration().real(), 15.0);
        QCOMPARE(accessible(slider)->valueInterface()->currentValue().toDouble(), 15.0);
        QCOMPARE(accessible(slider)->text(QAccessible::Description), QString("15.00s"));
    }

    // Assistive tools know each control by the text it shows or the label of its row.
    void controls_are_named_by_their_text_or_row() {
        use_ffmpeg(capture_ffmpeg());
        AppFixture f;
        f.parts.capture.set_audio_devices({"Desk Mic"});
        QStringList wrong;
        for (QWidget* widget : f.parts.panel.findChildren<QWidget*>()) {
            // Scroll bars come with the scroll areas and have no text.
            const bool control =
                qobject_cast<QAbstractButton*>(widget) != nullptr ||
                (qobject_cast<QAbstractSlider*>(widget) != nullptr &&
                 qobject_cast<QScrollBar*>(widget) == nullptr) ||
                qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                qobject_cast<QComboBox*>(widget) != nullptr ||
                // A spin box's or an editable combo box's own entry goes by the box's name.
                (qobject_cast<QLineEdit*>(widget) != nullptr &&
                 qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) == nullptr &&
                 qobject_cast<QComboBox*>(widget->parentWidget()) == nullptr);
            if (!control) {
                continue;
            }
            const QString name = accessible(widget)->text(QAccessible::Name);
            QStringList own;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                own << button->text();
                // Browse buttons are told apart by what they browse for.
                if (!button->accessibleDescription().isEmpty()) {
                    own << QStringLiteral("%1 for %2")
                               .arg(button->text(), button->accessibleDescription());
                }
            }
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                own << combo->currentText();
            }
            // The row's caption, or the card title the control sits under.
            for (QLabel* label : widget->parentWidget()->findChildren<QLabel*>(
                     QString(), Qt::FindDirectChildrenOnly)) {
                own << label->text();
                // A short caption ("W") whose control carries the longer name ("Capture Width").
                if (label->buddy() == widget) {
                    own << name;
                }
            }
            // Rows of the same caption in two cards are told apart: "Clip Folder", "GIF Folder".
            const bool row_named = std::any_of(own.begin(), own.end(), [&](const QString& text) {
                return !text.isEmpty() && name.endsWith(QLatin1Char(' ') + text);
            });
            if (name.isEmpty() || (!own.contains(name) && !row_named)) {
                wrong << QStringLiteral("%1 \"%2\" (texts: %3)")
                             .arg(QString::fromLatin1(widget->metaObject()->className()), name,
                                  own.join(" | "));
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    }

  private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestFieldBinding)
#include "test_field_binding.moc"
