#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

#include "support/app_fixture.h"

using brimsnap::PanelView;
using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;

namespace {

QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath(name);
}

// Each source text of the template as a pattern: its %1 ... stand for any text.
QList<QRegularExpression> template_patterns(const QString& path, QString& error) {
    QList<QRegularExpression> patterns;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString();
        return patterns;
    }
    static const QRegularExpression PLACE(QStringLiteral("%L?\\d"));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("source")) {
            continue;
        }
        const QString source = xml.readElementText();
        QString pattern;
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator it = PLACE.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch place = it.next();
            pattern += QRegularExpression::escape(source.mid(from, place.capturedStart() - from));
            pattern += QStringLiteral(".+");
            from = place.capturedEnd();
        }
        pattern += QRegularExpression::escape(source.mid(from));
        patterns.append(QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                           QRegularExpression::DotMatchesEverythingOption));
    }
    if (xml.hasError()) {
        error = path + ": " + xml.errorString();
    }
    return patterns;
}

// Texts made of no letters (numbers, sizes, separators) need no translation.
bool has_words(const QString& text) {
    static const QRegularExpression WORD(QStringLiteral("\\p{L}{2,}"));
    return WORD.match(text).hasMatch();
}

QString plain(QString text) {
    static const QRegularExpression TAG(QStringLiteral("<[^>]*>"));
    if (Qt::mightBeRichText(text)) {
        text.remove(TAG);
    }
    // A button's mnemonic marker is not part of what it says.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

// What the user reads in a window now: labels, buttons, group titles, the choices of a list,
// hints in empty fields and tooltips. What the user typed or chose from the system (a folder,
// a device name) is the user's own.
QSet<QString> texts_of(const QWidget& window) {
    QSet<QString> texts;
    const auto add = [&texts](const QString& text) {
        const QString shown = plain(text);
        if (has_words(shown)) {
            texts.insert(shown);
        }
    };
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.append(const_cast<QWidget*>(&window));
    for (const QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&window) && widget != &window) {
            continue;
        }
        // A field's tooltip may repeat what it holds, the whole of an elided value.
        const auto* field_text = qobject_cast<const QLineEdit*>(widget);
        if (field_text == nullptr || widget->toolTip() != field_text->text()) {
            add(widget->toolTip());
        }
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            add(label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            add(button->text());
        } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
            add(group->title());
        } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
            add(field->placeholderText());
        } else if (const auto* list = qobject_cast<const QComboBox*>(widget)) {
            if (!list->isEditable() && !list->accessibleName().contains(QLatin1String("Device"))) {
                for (int i = 0; i < list->count(); ++i) {
                    add(list->itemText(i));
                }
            }
        }
    }
    return texts;
}

}  // namespace

// Every text the program puts on screen is one the translation template holds, so a
// translation can reach all of it: both views, the edge tab, the overlay's banner in each of
// its looks, the mini toolbar in each state, the statuses a recording goes through.
class TestTextsOnScreen : public QObject {
    Q_OBJECT

    QList<QRegularExpression> patterns_;
    QMap<QString, QString> missing_;  // text -> where it was seen

    void look(const QWidget& window, const QString& where) {
        for (const QString& text : texts_of(window)) {
            // The program's name, as the edge tab spells it, and paths are not words to translate.
            if (QString(text).remove(QRegularExpression(QStringLiteral("\\s"))).toLower() ==
                    QLatin1String("brimsnap") ||
                QDir::isAbsolutePath(text)) {
                continue;
            }
            // A label may put two marked texts on lines of their own.
            for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString shown = line.trimmed();
                if (!has_words(shown)) {
                    continue;
                }
                const auto held = [this](const QString& text) {
                    return std::any_of(
                        patterns_.begin(), patterns_.end(),
                        [&text](const QRegularExpression& p) { return p.match(text).hasMatch(); });
                };
                // A list item ("- %1") holds a text of its own, which must be there too.
                const QString item = shown.startsWith(QLatin1String("- ")) ? shown.mid(2) : shown;
                if (!held(shown) || !held(item)) {
                    missing_.insert(shown, where);
                }
            }
        }
    }

  private slots:
    void initTestCase() {
        QString error;
        patterns_ = template_patterns(qEnvironmentVariable("BRIMSNAP_TS_TEMPLATE"), error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!patterns_.isEmpty());
        qputenv("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh").toLocal8Bit());
    }

    void every_text_shown_is_in_the_template() {
        AppFixture fx;
        auto& parts = fx.parts;
        parts.panel.show_view(PanelView::Capture);
        look(parts.panel, QStringLiteral("capture view"));
        parts.panel.show_view(PanelView::Gif);
        look(parts.panel, QStringLiteral("GIF Studio"));
        parts.panel.show_view(PanelView::Capture);

        for (const RecordingState state :
             {RecordingState::Idle, RecordingState::Starting, RecordingState::Recording,
              RecordingState::Paused, RecordingState::Finishing}) {
            const QString name = QString::fromLatin1(brimsnap::recording_state_name(state));
            parts.panel.set_recording_state(state);
            look(parts.panel, QStringLiteral("panel, ") + name);
            parts.overlay.set_region({100, 100, 1200, 400});
            parts.overlay.set_recording_state(state);
            parts.overlay.show_passive();
            look(parts.overlay, QStringLiteral("overlay, ") + name);
            parts.toolbar.set_state(state);
            parts.toolbar.show();
            look(parts.toolbar, QStringLiteral("toolbar, ") + name);
        }
        parts.overlay.set_recording_state(RecordingState::Idle);
        parts.overlay.set_countdown(3);
        look(parts.overlay, QStringLiteral("overlay, countdown"));
        parts.toolbar.set_countdown(3);
        look(parts.toolbar, QStringLiteral("toolbar, countdown"));
        parts.overlay.set_countdown(0);
        parts.toolbar.set_countdown(0);
        parts.toolbar.set_state(RecordingState::Idle);
        parts.panel.set_recording_state(RecordingState::Idle);
        parts.panel.offer_clip_actions(true);
        look(parts.panel, QStringLiteral("panel after Stop"));

        QStringList report;
        for (auto it = missing_.cbegin(); it != missing_.cend(); ++it) {
            report << QStringLiteral("\"%1\" (%2)").arg(it.key(), it.value());
        }
        QVERIFY2(missing_.isEmpty(),
                 qPrintable("not in the template:\n" + report.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTextsOnScreen)
#include "test_texts_on_screen.moc"
