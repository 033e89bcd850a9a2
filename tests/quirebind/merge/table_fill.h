// Filling the document tables by hand, as the reading passes would leave them.
#pragma once

#include <string>
#include <vector>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::merge::test {

// Objects 0 .. lSize1 + lSize2 - 1, every record listed as "n", object numbers
// as the reading passes leave them (the second document's counted from 0).
inline void PrepareTables(reading::DocumentTables& tables, reading::Long size1, reading::Long size2) {
    tables.lSize[1] = size1;
    tables.lSize[2] = size2;
    tables.lSize1 = size1;
    tables.lSize2 = size2;
    tables.lTotalObjects = size1 + size2;
    tables.objects.assign(static_cast<size_t>(size1 + size2), reading::ObjectRecord{});
    for (reading::Long i = 0; i < size1 + size2; ++i) {
        auto& record = tables.objects[static_cast<size_t>(i)];
        record.lObjNum = i < size1 ? i : i - size1;
        record.bDoc = i < size1 ? 1 : 2;
        record.lGen = 0;
        record.sXrefType = "n";
    }
    tables.boPdfOk[1] = true;
    tables.boPdfOk[2] = size2 > 0;
    // The trailer's chain always takes entry 0 before any object is parsed.
    tables.NewDictEntry("/Size");
}

// Gives the record at `index` a header line and a body line.
inline void Describe(reading::DocumentTables& tables, reading::Long index, reading::ObjectKind kind,
                     const std::string& body) {
    auto& record = tables.objects.at(static_cast<size_t>(index));
    record.lKind = kind;
    record.lFirstLine = tables.AppendObjLine(std::to_string(record.lObjNum) + " 0 obj\r");
    record.lLastLine = tables.AppendObjLine(body + (kind == reading::ObjectKind::Stream ? "\n" : "\r"));
    if (kind == reading::ObjectKind::BareInteger) {
        record.sValue = body;
    }
}

// A port whose pump raises the cancel flag after a number of pumps.
class CancellingPort final : public reading::WindowPort {
public:
    explicit CancellingPort(int pumpsBeforeCancel) : left_(pumpsBeforeCancel) {}
    void attach(reading::MergeStatus& status) { status_ = &status; }
    void letPendingEventsRun() override {
        if (status_ != nullptr && --left_ <= 0) {
            status_->abortRequested = true;
        }
    }
    void addLogLine(const std::string& /*line*/) override {}
    void statusTextChanged(int /*labelIndex*/) override {}

private:
    int left_;
    reading::MergeStatus* status_ = nullptr;
};

}  // namespace quirebind::merge::test
