#include "formetta/fill/form_field_object.h"

#include <QStringList>

namespace formetta::fill {

namespace {

bool sameNoCase(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::string FormFieldObject::Attribute(std::string_view attributeName) const {
    if (attributeName == "Name") return partialName().toStdString();
    if (attributeName == "Text") return currentText().toStdString();
    return {};
}

bool FormFieldObject::setAttribute(std::string_view attributeName, const std::string& value) {
    if (attributeName != "Text") {
        fail("the object has no settable attribute " + std::string(attributeName));
        return false;
    }
    const QString before = currentText();
    if (!applyText(QString::fromStdString(value))) return false;
    fail({});
    if (currentText() != before) changed();
    return true;
}

// A widget without a name of its own (the buttons of a radio group, the
// widgets of a field shown twice) carries its field's name: the last part of
// the qualified name (partial names hold no period).
QString FormFieldObject::partialName() const {
    const QString own = ownName();
    if (!own.isEmpty()) return own;
    const QString full = qualifiedName();
    return full.mid(full.lastIndexOf(QLatin1Char('.')) + 1);
}

QString FormFieldObject::currentText() const {
    switch (kind()) {
        case ObjectKind::Text:
            return fieldText();
        case ObjectKind::CheckBox:
        case ObjectKind::RadioButton:
            return buttonState() ? onStateName() : QString();
        case ObjectKind::Choice: {
            if (editable() && !editText().isEmpty()) return editText();
            const auto all = options();
            QStringList chosen;
            for (int i : chosenOptions())
                if (i >= 0 && i < all.size()) chosen << all[i].first;
            return chosen.join(QStringLiteral(", "));
        }
        case ObjectKind::PushButton:
        case ObjectKind::Signature:
            break;
    }
    return {};
}

bool FormFieldObject::applyText(const QString& value) {
    switch (kind()) {
        case ObjectKind::Text:
            setFieldText(value);
            return true;
        case ObjectKind::CheckBox:
            setButtonState(isTickingValue(value.toStdString()));
            return true;
        case ObjectKind::RadioButton:
            if (sameNoCase(value, onStateName()))
                setButtonState(true);
            else if (!isTickingValue(value.toStdString()))
                setButtonState(false);
            return true;
        case ObjectKind::Choice:
            return applyChoice(value);
        case ObjectKind::PushButton:
            fail("a push button takes no text");
            return false;
        case ObjectKind::Signature:
            fail("a signature field takes no text");
            return false;
    }
    return false;
}

bool FormFieldObject::applyChoice(const QString& value) {
    const auto all = options();
    for (int i = 0; i < all.size(); ++i) {
        if (sameNoCase(value, all[i].first) || sameNoCase(value, all[i].second)) {
            chooseOnly(i);
            return true;
        }
    }
    if (editable()) {
        setEditText(value);
        return true;
    }
    fail("the choice has no option " + value.toStdString());
    return false;
}

}  // namespace formetta::fill
