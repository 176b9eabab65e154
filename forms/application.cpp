#include "forms/application.h"

#include "forms/form.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace forms {

void enableVisualStyles()
{
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    // The forms are laid out in pixels for an 8-point dialog font at 96 dots per inch.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    QApplication::setFont(font);
}

int run(Form& mainForm)
{
    mainForm.showWindow();
    return QApplication::exec();
}

} // namespace forms
