// The Qt builder and view over the window tables: every row becomes its control under its
// parent, the tab order follows the table, setters run no handler while the user's changes do,
// and an unknown control name is an error.

#include "core/forms/form_table.h"
#include "gui/qt/application.h"
#include "gui/qt/qt_adjustments.h"
#include "gui/qt/qt_form.h"
#include "gui/qt/up_down.h"
#include "gui/qt/window_timer.h"
#include "support/kind_misuses.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The dialog tables, each built into a QDialog; the main table needs a QMainWindow and is tested
// on its own.
const FormTable* const Dialogs[] = {&KaliFormTable(), &CoefFormTable(), &OptionsFormTable()};

// The given names of the table's focusable controls in tab order, group boxes entered.
void tableTabOrder(const FormTable& table, std::string_view parent, QStringList& names) {
    // Only rows directly under this parent, and only those in the tab order, are taken.
    std::vector<const ControlRow*> rows;
    for (const ControlRow& row : table.controls) {
        if (parent == row.parent && row.tabOrder != NotInTabOrder) {
            rows.push_back(&row);
        }
    }
    // stable_sort keeps table order among rows with the same tabOrder value.
    std::stable_sort(rows.begin(), rows.end(),
                     [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    for (const ControlRow* row : rows) {
        // A group box is replaced by its own children, recursively, so the list holds no group box
        // names.
        if (row->kind == ControlKind::GroupBox) {
            tableTabOrder(table, row->name, names);
        } else {
            names << QString::fromLatin1(row->name);
        }
    }
}

} // namespace

class FormBuilderTest : public QObject {
    Q_OBJECT

private slots:
    // For each dialog, every row must become a widget of its name under the right parent, enabled
    // unless flagged Disabled.
    void everyRowBecomesItsControlUnderItsParent() {
        for (const FormTable* table : Dialogs) {
            QDialog window;
            const BuiltForm form = BuildForm(*table, window);
            QCOMPARE(window.objectName(), QString::fromLatin1(table->window.name));
            QCOMPARE(window.windowTitle(), QString::fromUtf8(table->window.caption));
            for (const ControlRow& row : table->controls) {
                const QString name = QString::fromLatin1(row.name);
                // Timers are looked up as WindowTimer objects and checked for interval and running
                // state instead.
                if (row.kind == ControlKind::Timer) {
                    auto* timer = window.findChild<WindowTimer*>(name);
                    QVERIFY2(timer, row.name);
                    QCOMPARE(timer->interval(), row.interval);
                    QCOMPARE(timer->enabled(), (row.flags & Running) != 0);
                    continue;
                }
                QWidget* control = window.findChild<QWidget*>(name);
                QVERIFY2(control, row.name);
                // An empty parent string means the row sits directly on the window.
                const QString parent =
                    *row.parent ? QString::fromLatin1(row.parent) : window.objectName();
                QCOMPARE(control->parentWidget()->objectName(), parent);
                QCOMPARE(control->isEnabled(), (row.flags & Disabled) == 0);
            }
        }
    }

    // The main table builds into a QMainWindow: a 419 by 142 client as the central widget, the
    // Exit action, a menu of three actions, three timers and an up-down from 1 to 32.
    void theMainWindowHasItsMenuAndTimers() {
        QMainWindow window;
        const BuiltForm form = BuildForm(MainFormTable(), window);
        QCOMPARE(form.client, window.centralWidget());
        QCOMPARE(form.client->size(), QSize(419, 142));
        QAction* exit = window.findChild<QAction*>(QStringLiteral("Beenden1"));
        QVERIFY(exit);
        QCOMPARE(exit->text(), QStringLiteral("Exit"));
        QMenu* menu = window.findChild<QMenu*>(QStringLiteral("mnuOptionen"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(form.timers.size(), std::size_t{3});
        auto* upDown = window.findChild<UpDown*>(QStringLiteral("trbMBM4"));
        QVERIFY(upDown);
        QCOMPARE(upDown->minimum(), 1);
        QCOMPARE(upDown->maximum(), 32);
    }

    // The title-bar buttons each window asks the window manager for (on X11 Qt turns them into
    // Motif hints): the main window a system menu (its close box) and minimize, no maximize; the
    // calibration and misc options dialogs none; the sizeable coefficients dialog all three.
    // Fixed-size windows take only the buttons given (CustomizeWindowHint).
    void eachWindowAsksForExactlyItsTitleBarButtons_data() {
        // Each row gives the exact flags expected, so an extra hint fails the comparison as much
        // as a missing one.
        QTest::addColumn<QString>("window");
        QTest::addColumn<Qt::WindowFlags>("flags");
        const Qt::WindowFlags fixed = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        const Qt::WindowFlags closeBox = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        QTest::newRow("main") << QStringLiteral("frmMain")
                              << (Qt::Window | fixed | closeBox | Qt::WindowMinimizeButtonHint);
        QTest::newRow("calibration") << QStringLiteral("frmKali") << (Qt::Dialog | fixed);
        QTest::newRow("misc options") << QStringLiteral("frmOptions") << (Qt::Dialog | fixed);
        QTest::newRow("coefficients")
            << QStringLiteral("frmCoef")
            << (Qt::Dialog | Qt::WindowTitleHint | closeBox | Qt::WindowMinimizeButtonHint |
                Qt::WindowMaximizeButtonHint);
    }
    void eachWindowAsksForExactlyItsTitleBarButtons() {
        QFETCH(QString, window);
        QFETCH(Qt::WindowFlags, flags);
        std::unique_ptr<QWidget> built;
        // The main window is built from its own table; the others are found by matching the window
        // name among the dialog tables.
        if (window == QStringLiteral("frmMain")) {
            auto main = std::make_unique<QMainWindow>();
            BuildForm(MainFormTable(), *main);
            built = std::move(main);
        } else {
            for (const FormTable* table : Dialogs) {
                if (window == QLatin1String(table->window.name)) {
                    auto dialog = std::make_unique<QDialog>();
                    BuildForm(*table, *dialog);
                    built = std::move(dialog);
                }
            }
        }
        // Fails when the name matches no table.
        QVERIFY(built);
        QCOMPARE(built->objectName(), window);
        QCOMPARE(built->windowFlags(), flags);
        // Shown, the window keeps them (the toolkit adds none of its own).
        built->show();
        QVERIFY(QTest::qWaitForWindowExposed(built.get()));
        // The platform window carries the same flags once shown.
        QCOMPARE(built->windowHandle()->flags(), flags);
    }

    // For every table, each adjustment names the window or one of its controls, and each kind of
    // adjustment only applies where it fits.
    void adjustmentsNameControlsOfTheWindowAndGrowThemWithinTheirRoom() {
        for (const FormTable* table :
             {&MainFormTable(), &KaliFormTable(), &CoefFormTable(), &OptionsFormTable()}) {
            const auto rows = QtAdjustments(*table);
            QVERIFY(!rows.empty());
            for (const AdjustmentRow& row : rows) {
                const bool window = std::string_view(row.control) == table->window.name;
                const ControlRow* control = FindControl(*table, row.control);
                QVERIFY2(window || control != nullptr, row.control);
                // The form font adjustment applies to the window only.
                if (row.what == Adjustment::FormFont) {
                    QVERIFY2(window, row.control);
                }
                // Fitting a wrapped caption applies only to word-wrapped controls, and the width
                // it allows is at least the table's width.
                if (row.what == Adjustment::FitWrapped) {
                    QVERIFY2((control->flags & WordWrap) != 0u, row.control);
                    // grows, never shrinks
                    QVERIFY2(QtWidthWithin(*table, *control) >= control->width, row.control);
                }
                // Growing left requires a control to the right, whose edge bounds the growth.
                if (row.what == Adjustment::GrowLeft) {
                    // It grows towards its parent's left edge, clear of the control beside it.
                    QVERIFY2(RoomRightOf(*table, *control).toControl.has_value(), row.control);
                }
            }
        }
    }

    // ZOrder lists rows from the top of the stack down, so each control must come after the next
    // one among their shared parent's children.
    void controlsAreStackedAsTheTableStacksThem() {
        for (const FormTable* table : Dialogs) {
            QDialog window;
            const BuiltForm form = BuildForm(*table, window);
            // Of two siblings, the one stacked higher comes later among its parent's children.
            const QWidget* above = nullptr;
            for (const ControlRow* row : ZOrder(*table)) {
                const QWidget* control = form.controls.at(row->name);
                // Only consecutive rows with the same parent are compared; siblings separated by a
                // row under another parent are not.
                if (above != nullptr && above->parent() == control->parent()) {
                    const QObjectList& siblings = control->parent()->children();
                    QVERIFY2(siblings.indexOf(above) > siblings.indexOf(control), row->name);
                }
                above = control;
            }
        }
    }

    // The built tab order must equal the order derived from the table, for each dialog.
    void theTabOrderFollowsTheTable() {
        for (const FormTable* table : Dialogs) {
            QDialog window;
            const BuiltForm form = BuildForm(*table, window);
            QStringList expected;
            tableTabOrder(*table, "", expected);
            QStringList built;
            for (const QWidget* control : form.tabOrder) {
                built << control->objectName();
            }
            QCOMPARE(built, expected);
        }
        // Tab walks that order (the disabled Apply left out) and comes back to the start.
        QDialog window;
        const BuiltForm form = BuildForm(CoefFormTable(), window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Keyboard focus only moves within the active window, so it is activated before Tab is
        // pressed.
        QApplication::setActiveWindow(&window);
        form.tabOrder.front()->setFocus(Qt::TabFocusReason);
        QStringList walked;
        // tabOrder.size() presses record every control but the disabled Apply, then the first
        // control again after wrapping.
        for (std::size_t i = 0; i < form.tabOrder.size(); ++i) {
            walked << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QStringList expected;
        tableTabOrder(CoefFormTable(), "", expected);
        // Apply starts disabled, so Tab skips it.
        expected.removeAll(QStringLiteral("btnApply"));
        expected << expected.front();
        QCOMPARE(walked, expected);
    }

    // Setters change controls without calling the events handler; mouse clicks and slider actions
    // do call it, with the control's name.
    void settersAreSilentAndTheUsersChangesAreForwarded() {
        QDialog window;
        // The template's default argument is used; events receives each forwarded change.
        QtForm<> controls(OptionsFormTable(), window);
        QStringList events;
        controls.events = [&](std::string_view control) {
            events << QString::fromLatin1(control.data(), static_cast<qsizetype>(control.size()));
        };
        controls.setChecked("cbxMini", true);
        controls.setPosition("trbTimeMess", 7);
        controls.setText("lblTimeMess", "Readout interval: 35 seconds.");
        controls.setEnabled("btnApply", true);
        // None of the four setters above produced an event.
        QCOMPARE(events, QStringList());
        QVERIFY(controls.checked("cbxMini"));
        QCOMPARE(controls.position("trbTimeMess"), 7);
        QCOMPARE(controls.text("lblTimeMess"), std::string("Readout interval: 35 seconds."));
        // A position beyond the bar's range stays within it.
        controls.setPosition("trbTimeMess", 40);
        // 40 is beyond the slider's range and ends at its maximum, 12.
        QCOMPARE(controls.position("trbTimeMess"), 12);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* box = window.findChild<QCheckBox*>(QStringLiteral("cbxShowWarning"));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
        QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("btnApply")), Qt::LeftButton);
        window.findChild<QSlider*>(QStringLiteral("trbTimeMess"))
            ->triggerAction(QAbstractSlider::SliderSingleStepSub);
        // The first two events are the box, then Apply; a slider step may report more than once,
        // so only the last event is checked for it.
        QCOMPARE(events.mid(0, 2), (QStringList{"cbxShowWarning", "btnApply"}));
        QVERIFY(events.size() >= 3);
        QCOMPARE(events.last(), QStringLiteral("trbTimeMess"));
    }

    // Setting an edit's text from the program puts the cursor at 0, so the number's start is in
    // view, while text returns it unchanged.
    void anEditSetFromTheProgramShowsItsStartWhereTheTableAsks() {
        QDialog window;
        QtForm<> controls(CoefFormTable(), window);
        const std::string longNumber = "0.00112345678901234";
        controls.setText("edtA1", longNumber);
        QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edtA1"))->cursorPosition(), 0);
        QCOMPARE(controls.text("edtA1"), longNumber);
    }

    // Both names are expected to be absent from the calibration window, and each access throws
    // invalid_argument.
    void anUnknownControlIsAnError() {
        QDialog window;
        QtForm<> controls(KaliFormTable(), window);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, controls.setText("lblR5", "x"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, controls.enabled("btnApply"));
    }

    // Asking a control for what its kind cannot do is the program's mistake: an error, as on
    // Win32, never passed over; the control stays as it was.
    void askingAControlForWhatItsKindCannotDoIsAnError() {
        // Each misuse asks a control for an operation its kind does not have, and must throw
        // logic_error.
        QDialog window;
        QtForm<> controls(OptionsFormTable(), window);
        controls.setChecked("cbxMini", true);
        controls.setPosition("trbTimeMess", 3);
        const std::string caption = controls.text("lblTimeMess");
        const KindMisuses misuses = OptionsKindMisuses(controls);
        // std::invalid_argument derives from std::logic_error, so it is caught first to keep a
        // missing control from passing as a kind error.
        for (const auto& [what, misuse] : misuses) {
            bool kindError = false;
            try {
                misuse();
            } catch (const std::invalid_argument&) {
                // a control missing from the window: not what is tested here
            } catch (const std::logic_error&) {
                kindError = true;
            }
            QVERIFY2(kindError, what);
        }
        // The misuses left every control's state, caption, text and font as it was.
        QVERIFY(controls.checked("cbxMini"));
        QCOMPARE(controls.position("trbTimeMess"), 3);
        QCOMPARE(controls.text("lblTimeMess"), caption);
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("btnOK"))->text(),
                 QStringLiteral("OK"));
        QVERIFY(!window.findChild<QCheckBox*>(QStringLiteral("cbxMini"))->font().bold());
    }
};

// As in the other GUI tests, the application object is created before the test object and qExec.
int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    FormBuilderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form_builder_test.moc"
