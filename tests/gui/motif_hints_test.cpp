// The Motif hints each window leaves for the window manager on X11, read back from the X server
// (this test runs under Xvfb with the xcb platform). The calibration and misc options dialogs
// must name their decorations, a fixed border and a title and no buttons: Qt's own hint for a
// title bar without buttons names functions only, and window managers then draw buttons of
// their choice. The main window and the coefficients dialog keep the hint Qt writes for them.

#include "core/forms/form_table.h"
#include "gui/qt/application.h"
#include "gui/qt/form_builder.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTest>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t HintDecorations = 1u << 1;
constexpr std::uint32_t DecorationBorder = 1u << 1;
constexpr std::uint32_t DecorationTitle = 1u << 3;
constexpr std::uint32_t DecorationButtons = (1u << 4) | (1u << 5) | (1u << 6); // menu, min, max

// The window's _MOTIF_WM_HINTS as the X server holds it.
std::optional<std::vector<std::uint32_t>> MotifHintsOf(const QWidget& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* c = x11->connection();
    const char* name = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (atom == nullptr) {
        return std::nullopt;
    }
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(window.winId()),
                                                atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 5),
                               nullptr);
    std::free(atom);
    std::optional<std::vector<std::uint32_t>> words;
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        words.emplace(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return words;
}

} // namespace

class MotifHintsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X server and the xcb platform (run under xvfb-run)");
        }
    }

    void fixedDialogsWithoutButtonsNameTheirDecorations_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("calibration") << 0;
        QTest::newRow("misc options") << 1;
    }
    void fixedDialogsWithoutButtonsNameTheirDecorations() {
        QFETCH(int, which);
        const FormTable& table = which == 0 ? KaliFormTable() : OptionsFormTable();
        QDialog dialog;
        BuildForm(table, dialog);
        // Twice: a window shown again keeps the hint.
        for (int round = 0; round < 2; ++round) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const auto hints = MotifHintsOf(dialog);
            QVERIFY(hints && hints->size() == 5);
            QVERIFY((*hints)[0] & HintDecorations);
            QCOMPARE((*hints)[2], DecorationBorder | DecorationTitle);
            dialog.hide();
            QTest::qWait(50);
        }
    }

    // Windows with title-bar buttons keep Qt's own hint: the main window its window menu and
    // minimize, the coefficients dialog all three buttons.
    void windowsWithButtonsKeepTheirs() {
        QMainWindow main;
        BuildForm(MainFormTable(), main);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const auto mainHints = MotifHintsOf(main);
        QVERIFY(mainHints && mainHints->size() == 5);
        QVERIFY((*mainHints)[2] & DecorationTitle);
        QCOMPARE((*mainHints)[2] & DecorationButtons, (1u << 4) | (1u << 5));

        QDialog coef;
        BuildForm(CoefFormTable(), coef);
        coef.show();
        QVERIFY(QTest::qWaitForWindowExposed(&coef));
        const auto coefHints = MotifHintsOf(coef);
        QVERIFY(coefHints && coefHints->size() == 5);
        QVERIFY(((*coefHints)[0] & HintDecorations) == 0 ||
                ((*coefHints)[2] & DecorationButtons) == DecorationButtons);
    }
};

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    MotifHintsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "motif_hints_test.moc"
