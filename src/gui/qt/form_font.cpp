#include "gui/qt/form_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace {

constexpr int FormPointSize = 8;

} // namespace

QStringList FormFontFamilies() {
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")};
}

QFont FormFontFrom(const QStringList& families) {
    for (const QString& family : families) {
        QFont font(family);
        font.setPointSize(FormPointSize);
        // The font system answers every name with some font. Take the name only when what it
        // found is one of the wanted families (an alias such as Arial -> Liberation Sans is
        // fine), never the general fallback it substitutes for a missing one.
        const QString found = QFontInfo(font).family();
        if (families.contains(found, Qt::CaseInsensitive)) {
            font.setFamily(found);
            return font;
        }
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(FormPointSize);
    return font;
}

QFont FormFont() {
    // The family's name is kept, not the font: a font must not outlive the application.
    static const QString family = FormFontFrom(FormFontFamilies()).family();
    QFont font(family);
    font.setPointSize(FormPointSize);
    return font;
}

void UseFormFont() {
    QApplication::setFont(FormFont());
}
