// The print dialog of Print: the printer to print on, OK or Cancel.
#pragma once

#include "formetta/fill/print_job_sink.h"

class QWidget;

namespace formetta::shell {

class QtPrintDialog final : public fill::PrintDialog {
public:
    explicit QtPrintDialog(QWidget* parent = nullptr) : parent_(parent) {}
    bool confirmPrint(std::string& printer, const std::vector<std::string>& printers) override;

private:
    QWidget* parent_;
};

}  // namespace formetta::shell
