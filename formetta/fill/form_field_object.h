// What both poppler document controls share about a widget of a form field:
// its name and text as the fill pass reads them, and the rules by which a
// value is written into a text field, a check box, a radio button or a
// choice (PdfObject::setAttribute). Each control supplies only the plain
// reads and writes of the field through its own poppler interface.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <string>
#include <string_view>

#include "formetta/fill/pdf_document_control.h"

namespace formetta::fill {

class FormFieldObject : public PdfObject {
public:
    std::string Attribute(std::string_view attributeName) const override;
    bool setAttribute(std::string_view attributeName, const std::string& value) override;

protected:
    // The field's own partial name, and its fully qualified one.
    virtual QString ownName() const = 0;
    virtual QString qualifiedName() const = 0;
    // A text field's text.
    virtual QString fieldText() const = 0;
    virtual void setFieldText(const QString& text) = 0;
    // A check box's or radio button's state and on-state name.
    virtual bool buttonState() const = 0;
    virtual void setButtonState(bool on) = 0;
    virtual QString onStateName() const = 0;
    // A choice: its options (shown text, export value), the chosen ones, and
    // the typed text of an editable combo box.
    virtual QVector<QPair<QString, QString>> options() const = 0;
    virtual QList<int> chosenOptions() const = 0;
    virtual void chooseOnly(int option) = 0;
    virtual bool editable() const = 0;
    virtual QString editText() const = 0;
    virtual void setEditText(const QString& text) = 0;
    // Reports to the control: why the last operation failed ("" after a
    // success), and a change of the value.
    virtual void fail(std::string why) = 0;
    virtual void changed() = 0;

private:
    QString partialName() const;
    QString currentText() const;
    bool applyText(const QString& value);
    bool applyChoice(const QString& value);
};

}  // namespace formetta::fill
