#include "formetta/fill/text_case.h"

#include <QString>

#include "formetta/startup/text_util.h"

namespace formetta::fill {

std::string upperCase(std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return s.toUpper().toStdString();
}

std::string trimmedUpper(std::string_view text) {
    return upperCase(startup::trimBlanks(text));
}

}  // namespace formetta::fill
