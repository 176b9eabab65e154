#include "application.h"

#include "form.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QStyleFactory>

namespace forms {

void enableVisualStyles()
{
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    // The forms are laid out in pixels for an 8-point dialog font at 96 dots per inch, whose
    // letters are as wide as Arial's: Liberation Sans has those widths. Without it, a wider
    // sans-serif is narrowed to about the same widths.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    if (QFontInfo(font).family() != QLatin1String("Liberation Sans")) {
        font = QFont(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        font.setStretch(QFont::SemiCondensed);
    }
    QApplication::setFont(font);
}

int run(Form& mainForm)
{
    mainForm.showWindow();
    return QApplication::exec();
}

} // namespace forms
