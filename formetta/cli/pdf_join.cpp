#include "formetta/cli/pdf_join.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <set>

namespace formetta::cli {

std::string joinPdfDocuments(const std::vector<JoinInput>& inputs, std::string& joined) {
    if (inputs.empty()) return "no documents to join";
    std::string current;
    try {
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        QPDFAcroFormDocumentHelper outForm(out);
        // The inputs stay open until the output is written: their streams
        // are read only then.
        std::vector<std::unique_ptr<QPDF>> opened;
        for (const JoinInput& input : inputs) {
            current = input.name;
            auto in = std::make_unique<QPDF>();
            in->setSuppressWarnings(true);
            in->processMemoryFile(input.name.c_str(), input.bytes.data(), input.bytes.size());
            QPDFAcroFormDocumentHelper inForm(*in);
            std::set<QPDFObjGen> fields;
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*in).getAllPages()) {
                QPDFPageObjectHelper copy(out.copyForeignObject(page.getObjectHandle()));
                outPages.addPage(copy, false);
                outForm.fixCopiedAnnotations(copy.getObjectHandle(), page.getObjectHandle(),
                                             inForm, &fields);
            }
            // The copied fields join the form under their names; a name an
            // earlier document already uses gets a suffix, so that a viewer
            // does not take two patients' fields for one.
            // Only the top fields: their kids follow them.
            std::set<QPDFObjGen> tops;
            std::vector<QPDFObjectHandle> handles;
            for (const QPDFObjGen& og : fields) {
                QPDFObjectHandle field = out.getObject(og);
                if (field.getKey("/Parent").isDictionary()) continue;
                tops.insert(og);
                handles.push_back(field);
            }
            outForm.removeFormFields(tops);
            outForm.addAndRenameFormFields(handles);
            opened.push_back(std::move(in));
        }
        current.clear();
        // A filled form may rely on viewers drawing its fields; say so for the
        // joined one too when any input did.
        for (const auto& in : opened) {
            QPDFObjectHandle form = in->getRoot().getKey("/AcroForm");
            if (form.isDictionary() && form.getKey("/NeedAppearances").isBool() &&
                form.getKey("/NeedAppearances").getBoolValue()) {
                QPDFObjectHandle outAcro = out.getRoot().getKey("/AcroForm");
                if (outAcro.isDictionary())
                    outAcro.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
                break;
            }
        }
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        joined.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        return {};
    } catch (const std::exception& e) {
        return (current.empty() ? std::string("joining") : current) + ": " + e.what();
    }
}

}  // namespace formetta::cli
