// Conversions between the program's UTF-8 text and Qt's strings.
#ifndef FORMS_TEXT_H
#define FORMS_TEXT_H

#include <QString>

#include <string>
#include <string_view>

namespace forms {

inline QString qstr(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace forms

#endif
