// The numbers the windows show must read as what they are: in the forms' font the realistic
// texts fit their controls at the given sizes, and a text that cannot fit is never shown as
// another number, with the whole text at hand as a tool tip.

#include "core/acquisition/channels.h"
#include "core/acquisition/conversion.h"
#include "core/acquisition/sampling_cycle.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"
#include "gui/qt/application.h"
#include "gui/qt/coef_form.h"
#include "gui/qt/form_font.h"
#include "gui/qt/kali_form.h"
#include "gui/qt/main_form.h"
#include "gui/qt/options_form.h"
#include "gui/qt/text_fit.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "support/main_window_options.h"
#include "support/work_dir.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QString FormFamily = QStringLiteral("Liberation Sans");

// Whether an edit shows its whole text: with the cursor at the end, as after typing, nothing of
// the start has scrolled out of view. Painting places the text, so each position is painted.
bool wholeTextInView(QLineEdit* edit) {
    const int keep = edit->cursorPosition();
    const auto cursorX = [edit](int position) {
        edit->setCursorPosition(position);
        edit->grab();
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int start = cursorX(0);
    const int end = cursorX(static_cast<int>(edit->text().size()));
    edit->setCursorPosition(keep);
    return end - start >= edit->fontMetrics().horizontalAdvance(edit->text());
}

// Whether the edit, as it stands, shows the text's start at its left.
bool startInView(QLineEdit* edit) {
    edit->grab();
    return edit->cursorPosition() == 0 &&
           edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < edit->width() / 4;
}

// Of all texts made from the values, the widest in the label's font.
QString widest(const QWidget* control,
               const std::function<void(std::function<void(QString)>)>& all) {
    QString best;
    int bestWidth = -1;
    all([&](const QString& text) {
        const int width = control->fontMetrics().horizontalAdvance(text);
        if (width > bestWidth) {
            bestWidth = width;
            best = text;
        }
    });
    return best;
}

QString temperatureText(int tenthsTemp, int tenthsMin, int tenthsMax, char separator) {
    return QString::fromStdString(
        TemperatureText(tenthsTemp / 10.0, tenthsMin / 10.0, tenthsMax / 10.0, separator));
}

// The label fits: its whole text in view, inside the room its box gives it.
void expectFits(const FittedLabel* label, int roomRight) {
    QVERIFY2(!label->isCut(), qPrintable(label->objectName() + ": " + label->text()));
    QCOMPARE(label->width(), label->sizeHint().width());
    QVERIFY2(label->geometry().right() < roomRight, qPrintable(label->text()));
    QCOMPARE(label->toolTip(), QString());
}

} // namespace

class ReadableNumbersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkDir> m_dir;
    FakeJoystick m_joystick;

    std::unique_ptr<TfrmMain> makeWindow() {
        return std::make_unique<TfrmMain>(TestMainOptions(m_joystick));
    }

private slots:
    void init() {
        ResetAcquisitionState();
        ResetOptions();
        DecimalSeparator = '.';
        m_dir = std::make_unique<WorkDir>();
    }
    void cleanup() {
        DecimalSeparator = '.';
        m_dir.reset();
    }

    void everyWindowShowsTheFormsFont() {
        QVERIFY2(QFontDatabase::families().contains(FormFamily),
                 "Liberation Sans is not installed (scripts/setup.sh installs fonts-liberation2)");
        // Installed, it must be what the windows really draw with, not a silent fallback.
        auto main = makeWindow();
        TfrmKali kali;
        TfrmCoef coef;
        FakeTimer readTemp(5000);
        TfrmOptions options(readTemp);
        const QWidget* const controls[] = {
            child<QLabel>(*main, "lblT1"),         child<QLabel>(*main, "lblR4"),
            child<QLineEdit>(kali, "edtTmid"),     child<QLabel>(kali, "lblR2"),
            child<QLineEdit>(coef, "edtC4"),       child<QPushButton>(coef, "btnOK"),
            child<QLabel>(options, "lblTimeMess"), main->menuBar()};
        for (const QWidget* control : controls) {
            const QFontInfo info(control->font());
            QCOMPARE(info.family(), FormFamily);
            // 8 points at 96 dots per inch: the 11-pixel font the layout was drawn for.
            QCOMPARE(info.pointSize(), 8);
            QCOMPARE(info.pixelSize(), 11);
        }
        QCOMPARE(QFontInfo(QApplication::font()).family(), FormFamily);
    }

    void aMissingFamilyFallsBackToTheDesktopSans() {
        const QFont fallback =
            FormFontFrom({QStringLiteral("Quelmor No Such Family"), QStringLiteral("Nor This")});
        QCOMPARE(fallback.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QCOMPARE(fallback.pointSize(), 8);
        // The first family that is there is taken, not the font system's substitute.
        const QFont found = FormFontFrom({QStringLiteral("Quelmor No Such Family"), FormFamily});
        QCOMPARE(QFontInfo(found).family(), FormFamily);
        QCOMPARE(found.pointSize(), 8);
    }

    void thermistorCoefficientsFitTheirEdits_data() {
        QTest::addColumn<char>("separator");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Common 10 kOhm NTC thermistors, as the solver's results are written.
        const struct {
            double value;
            const char* text;
        } rows[] = {{1.11350047128823e-3, "0.00111350047128823"},
                    {2.36570913587e-4, "0.000236570913587"},
                    {7.90041234567891e-8, "7.90041234567891E-8"},
                    {8.76741e-8, "8.76741E-8"},
                    {-1.23456789012345e-7, "-1.23456789012345E-7"}};
        for (const char separator : {'.', ','}) {
            for (const auto& row : rows) {
                QString text = QString::fromLatin1(row.text);
                text.replace(QLatin1Char('.'), QLatin1Char(separator));
                QTest::addRow("%s", qPrintable(text)) << separator << row.value << text;
            }
        }
    }

    void thermistorCoefficientsFitTheirEdits() {
        QFETCH(char, separator);
        QFETCH(double, value);
        QFETCH(QString, text);
        DecimalSeparator = separator;
        for (int n = 1; n <= ChannelCount; ++n) {
            Channels[n].A = Channels[n].B = Channels[n].C = value;
        }
        TfrmCoef d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (const char* name : {"edtA1", "edtB2", "edtC3", "edtA4"}) {
            auto* edit = child<QLineEdit>(d, name);
            QCOMPARE(edit->size(), QSize(121, 21));
            QCOMPARE(edit->text(), text);
            QVERIFY2(wholeTextInView(edit), name);
            QCOMPARE(edit->toolTip(), QString());
        }
    }

    void temperatureTextsFitTheirEdits_data() {
        QTest::addColumn<QString>("text");
        for (const char* text : {"37.25", "-12.5", "150.5", "-40.5", "99.99", "100.0", "37,25",
                                 "-12,5", "10", "25", "40"}) {
            QTest::newRow(text) << QString::fromLatin1(text);
        }
    }

    void temperatureTextsFitTheirEdits() {
        QFETCH(QString, text);
        TfrmKali d;
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        for (const char* name : {"edtThigh", "edtTmid", "edtTlow"}) {
            auto* edit = child<QLineEdit>(d, name);
            QCOMPARE(edit->size(), QSize(33, 21));
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QCOMPARE(edit->text(), text);
            QVERIFY2(wholeTextInView(edit), name);
            QCOMPARE(edit->toolTip(), QString());
        }
    }

    void aTemperatureTooLongForItsEditShowsItsStartOnceLeft() {
        TfrmKali d;
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* edit = child<QLineEdit>(d, "edtTmid");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("-137.25"));
        QVERIFY2(!wholeTextInView(edit), "the text must be too long to show the fault");
        QCOMPARE(edit->toolTip(), QStringLiteral("-137.25"));
        // Tab on: the edit shows "-137..." and not the tail "37.25", another temperature.
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(!edit->hasFocus());
        QVERIFY(startInView(edit));
        QCOMPARE(edit->text(), QStringLiteral("-137.25"));
        // Coming back by Tab selects the whole text and still shows its start.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->selectedText(), QStringLiteral("-137.25"));
        QVERIFY(startInView(edit));
        // Typing a short text takes the tool tip away.
        QTest::keyClicks(edit, QStringLiteral("25"));
        QCOMPARE(edit->text(), QStringLiteral("25"));
        QCOMPARE(edit->toolTip(), QString());
    }

    // A number too wide for its edit is never shown as another number: whole in a smaller font
    // that stays readable, else with only digits after the separator left out, else as marks.
    void aNumberTooWideIsNeverShownAsAnother_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // empty: the whole text, in a smaller font
        QTest::newRow("100.25") << QStringLiteral("100.25") << QString();
        QTest::newRow("-12.75") << QStringLiteral("-12.75") << QString();
        QTest::newRow("-137.25") << QStringLiteral("-137.25") << QString();
        QTest::newRow("fraction digits cut")
            << QStringLiteral("37.123456789") << QStringLiteral("37.\u2026");
        QTest::newRow("comma") << QStringLiteral("5,55555555") << QStringLiteral("5,5\u2026");
        QTest::newRow("integer part too wide")
            << QStringLiteral("-1370.25") << QStringLiteral("####");
        QTest::newRow("exponent too wide")
            << QStringLiteral("-1.5E-12345") << QStringLiteral("####");
    }

    void aNumberTooWideIsNeverShownAsAnother() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TfrmKali d;
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* edit = child<NumberEdit>(d, "edtTmid");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(!edit->hasFocus());
        QCOMPARE(edit->toolTip(), text);
        const NumberEdit::Shown form = edit->shown();
        const qreal own = edit->font().pointSizeF();
        if (shown.isEmpty()) {
            QCOMPARE(form.text, text);
            QVERIFY2(form.font.pointSizeF() < own, "it fits only in a smaller font");
            QVERIFY(form.font.pointSizeF() >= std::max<qreal>(6.0, own * 0.75));
        } else {
            QCOMPARE(form.text, shown);
            QCOMPARE(form.font.pointSizeF(), own);
        }
    }

    void aCoefficientTooLongForItsEditShowsWholeInASmallerFont_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("exponent") << -1.23456789012345e-123
                                  << QStringLiteral("-1.23456789012345E-123");
        QTest::newRow("fixed point")
            << -1.12345678901234e-4 << QStringLiteral("-0.000112345678901234");
    }

    void aCoefficientTooLongForItsEditShowsWholeInASmallerFont() {
        QFETCH(double, value);
        QFETCH(QString, text);
        Channels[3].C = value;
        TfrmCoef d;
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* edit = child<NumberEdit>(d, "edtC3");
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->toolTip(), text);
        // Not being typed in, it shows the whole text in a smaller font, never a cut such as
        // "-1.23456789012345E-1" that reads as another number...
        QVERIFY(!edit->hasFocus());
        const NumberEdit::Shown form = edit->shown();
        QCOMPARE(form.text, text);
        QVERIFY(form.font.pointSizeF() < edit->font().pointSizeF());
        // ... drawn as an edit in that font draws it.
        QLineEdit reference;
        reference.setFont(form.font);
        reference.setTextMargins(edit->textMargins());
        reference.resize(edit->size());
        reference.setText(text);
        reference.setCursorPosition(0);
        QVERIFY(wholeTextInView(&reference));
        reference.setCursorPosition(0);
        const auto image = [](QWidget& widget) {
            return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(image(*edit), image(reference));
        // With the focus, the whole text is there to edit in the edit's own font, from its
        // start; it is too long to be seen whole.
        edit->setFocus();
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->text(), text);
        QVERIFY2(!wholeTextInView(edit), "the text must be too long to show the fault");
        QVERIFY(startInView(edit));
    }

    void temperatureLabelsFitForEveryRoomAndProcessTemperature_data() {
        QTest::addColumn<char>("separator");
        QTest::newRow("point") << '.';
        QTest::newRow("comma") << ',';
    }

    void temperatureLabelsFitForEveryRoomAndProcessTemperature() {
        QFETCH(char, separator);
        auto w = makeWindow();
        w->show();
        auto* box = child<QGroupBox>(*w, "GroupBox3");
        for (int n = 1; n <= ChannelCount; ++n) {
            auto* label = child<FittedLabel>(*w, "lblT", n);
            // -40.0 to 150.0 degrees, with the lowest and highest of a day at the extremes or
            // at the temperature itself.
            const QString text = widest(label, [separator](const auto& take) {
                for (int t = -400; t <= 1500; ++t) {
                    take(temperatureText(t, -400, 1500, separator));
                    take(temperatureText(t, t, t, separator));
                    take(temperatureText(t, -400, t, separator));
                    take(temperatureText(t, t, 1500, separator));
                }
            });
            label->setFittedText(text);
            QCOMPARE(label->text(), text);
            expectFits(label, box->width() - 2);
        }
    }

    void rawReadingsFitTheirLabels() {
        auto w = makeWindow();
        w->show();
        auto* box = child<QGroupBox>(*w, "GroupBox2");
        for (int n = 1; n <= ChannelCount; ++n) {
            auto* label = child<FittedLabel>(*w, "lblR", n);
            const QString text = widest(label, [](const auto& take) {
                for (int raw = 0; raw <= 65535; ++raw) {
                    take(QString::number(raw));
                }
            });
            label->setFittedText(text);
            expectFits(label, box->width() - 2);
        }

        // The calibration dialog's readings, up to the check box beside them.
        Channels[1].Raw = Channels[2].Raw = Channels[3].Raw = Channels[4].Raw = 0;
        TfrmKali probe;
        const QString raw = widest(child<QLabel>(probe, "lblR1"), [](const auto& take) {
            for (int value = 0; value <= 65535; ++value) {
                take(QString::number(value));
            }
        });
        for (int n = 1; n <= ChannelCount; ++n) {
            Channels[n].Raw = raw.toDouble();
        }
        TfrmKali d;
        d.show();
        for (int n = 1; n <= ChannelCount; ++n) {
            auto* label = child<FittedLabel>(d, "lblR", n);
            QCOMPARE(label->text(), QStringLiteral("Raw data: ") + raw);
            expectFits(label, child<QWidget>(d, "cbx", n)->x());
        }
    }

    void aLabelTooLongForItsBoxShowsItsStart() {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* label = child<FittedLabel>(*w, "lblT2");
        const QString text = QStringLiteral("-12345.6 \u00b0C (min:-12345.6 max:12345.6)");
        label->setFittedText(text);
        QCOMPARE(label->text(), text);
        QVERIFY(label->isCut());
        QVERIFY(label->geometry().right() < child<QGroupBox>(*w, "GroupBox3")->width() - 2);
        QCOMPARE(label->toolTip(), text);
        // It draws the text's start and an ellipsis, exactly as a label with that text would.
        QLabel reference(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
        reference.setFont(label->font());
        reference.setEnabled(label->isEnabled());
        reference.resize(label->size());
        const auto image = [](QWidget& widget) {
            return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(image(*label), image(reference));
        QVERIFY(reference.text().startsWith(QStringLiteral("-12345.6 \u00b0C (min:-12345.6 ")));

        // A text that fits again shows whole, without a tool tip.
        label->setFittedText(QStringLiteral("21.5 \u00b0C (min:20.0 max:23.0)"));
        expectFits(label, child<QGroupBox>(*w, "GroupBox3")->width() - 2);
    }
};

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    ReadableNumbersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "readable_numbers_test.moc"
