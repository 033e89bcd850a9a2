// Fakes of the fill pass's ports: the clinic data, the document control and
// the progress frame, plus an error reporter that records what it shows.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formetta/fill/fill_pass.h"
#include "formetta/startup/error_report.h"
#include "formetta/startup/text_util.h"

namespace formetta::fill::testing {

class FakeSources final : public FillSources {
public:
    // Patient fields by name (any letter case); a missing name reads as null.
    std::map<std::string, data::Value> fields;
    // Names whose read fails with "item not found".
    std::set<std::string> failingFields;
    // DocInfo slots loaded by LoadADoc, keyed by provider number text.
    std::map<std::string, std::map<int, std::string>> providers;
    struct Phones {
        std::string phone, fax, email;
    };
    std::map<std::string, Phones> doctors;
    std::map<int, std::pair<std::string, std::string>> pharmacies;
    ClinicValues clinic;
    std::map<int, std::string> labels;
    std::map<int, std::string> aptItems;

    int loadLabelsCalls = 0;
    int loadNotesCalls = 0;
    int pharmacyCalls = 0;
    std::vector<std::string> loadedDoctors;

    data::DbStatus repositionPatient() override { return {}; }
    data::FieldRead patientField(std::string_view name) override {
        const std::string key = startup::toLowerAscii(name);
        if (failingFields.count(key)) return {data::Value{}, {3265, "Item not found in this collection."}};
        for (const auto& [k, v] : fields)
            if (startup::toLowerAscii(k) == key) return {v, {}};
        return {};
    }
    void LoadADoc(const data::Value& Dr) override {
        loadedDoctors.push_back(Dr.toText());
        docInfo_.clear();
        const auto it = providers.find(Dr.toText());
        if (it != providers.end()) docInfo_ = it->second;
    }
    std::string DocInfo(int slot) const override {
        const auto it = docInfo_.find(slot);
        return it == docInfo_.end() ? std::string() : it->second;
    }
    void GetPhones(const std::string& DocName, std::string& DocPhone, std::string& DocFax,
                   std::string& DocEmail) override {
        DocPhone.clear();
        DocFax.clear();
        DocEmail.clear();
        const auto it = doctors.find(DocName);
        if (it == doctors.end()) return;
        DocPhone = it->second.phone;
        DocFax = it->second.fax;
        DocEmail = it->second.email;
    }
    void GrabQuendalPharmacy(double PharmacyID, std::string& PharmacyName,
                             std::string& PharmacyPhone) override {
        ++pharmacyCalls;
        const auto it = pharmacies.find(static_cast<int>(PharmacyID));
        if (it == pharmacies.end()) return;
        PharmacyName = it->second.first;
        PharmacyPhone = it->second.second;
    }
    ClinicValues readClinicInfo() override {
        if (onReadClinicInfo) onReadClinicInfo();
        return clinic;
    }
    // Runs while the fill pass reads the clinic file (a window test looks at
    // the window in the middle of the fill here).
    std::function<void()> onReadClinicInfo;
    void Load_Labels() override { ++loadLabelsCalls; }
    void Load_Notes2() override { ++loadNotesCalls; }
    std::string InputLabels(int slot) const override { return find(labels, slot); }
    std::string AptItems(int slot) const override { return find(aptItems, slot); }

    void setText(const std::string& name, const std::string& text) {
        fields[name] = data::Value::text(text);
    }

private:
    static std::string find(const std::map<int, std::string>& m, int slot) {
        const auto it = m.find(slot);
        return it == m.end() ? std::string() : it->second;
    }
    std::map<int, std::string> docInfo_;
};

class FakeObject final : public PdfObject {
public:
    FakeObject(std::string name, std::string text, ObjectKind kind = ObjectKind::Text)
        : name_(std::move(name)), text_(std::move(text)), kind_(kind) {}
    std::string Attribute(std::string_view attributeName) const override {
        if (attributeName == "Name") return name_;
        if (attributeName == "Text") return text_;
        return {};
    }
    bool setAttribute(std::string_view attributeName, const std::string& value) override {
        if (attributeName != "Text" || kind_ == ObjectKind::PushButton) return false;
        text_ = value;
        ++writes;
        return true;
    }
    ObjectKind kind() const override { return kind_; }
    NormalRect rect() const override { return {}; }
    bool isReadOnly() const override { return false; }

    int writes = 0;

private:
    std::string name_;
    std::string text_;
    ObjectKind kind_;
};

class FakeControl final : public PdfDocumentControl {
public:
    // pages[p - 1] holds page p's objects.
    std::vector<std::vector<std::unique_ptr<FakeObject>>> pages;
    int openResult = 1;
    std::vector<std::string> calls;

    FakeObject& add(int page, std::string name, std::string text = "",
                    ObjectKind kind = ObjectKind::Text) {
        if (pages.size() < static_cast<std::size_t>(page)) pages.resize(static_cast<std::size_t>(page));
        auto& list = pages[static_cast<std::size_t>(page - 1)];
        list.push_back(std::make_unique<FakeObject>(std::move(name), std::move(text), kind));
        return *list.back();
    }
    std::string textOf(int page, std::size_t index) const {
        return pages[static_cast<std::size_t>(page - 1)][index]->Attribute("Text");
    }

    int openDocument(const std::string& path, const std::string&) override {
        calls.push_back("open " + path);
        open_ = openResult == 1;
        return openResult;
    }
    bool isOpen() const override { return open_; }
    void closeDocument() override { open_ = false; }
    int pageCount() const override { return open_ ? static_cast<int>(pages.size()) : 0; }
    std::vector<PdfObject*> pageObjects(int page) override {
        std::vector<PdfObject*> out;
        if (page < 1 || page > pageCount()) return out;
        for (auto& o : pages[static_cast<std::size_t>(page - 1)]) out.push_back(o.get());
        return out;
    }
    void setViewProperty(ViewProperty p, int value) override {
        calls.push_back("property " + std::to_string(static_cast<int>(p)) + "=" +
                        std::to_string(value));
    }
    int viewProperty(ViewProperty) const override { return 0; }
    void refreshView() override { calls.push_back("refresh"); }
    void setZoom(int percent) override { zoom_ = percent; }
    int zoom() const override { return zoom_; }
    void setPrintSetting(int) override {}
    bool startPrintJob(const std::string&, int) override { return false; }
    bool printPage(int) override { return false; }
    bool endPrintJob() override { return false; }
    std::string lastError() const override { return {}; }
    bool writeDocumentCopy(const std::string&) override { return false; }
    void setChangeHandler(std::function<void(PdfObject&)>) override {}

private:
    bool open_ = false;
    int zoom_ = 100;
};

class FakeView final : public FillView {
public:
    std::vector<std::string> statuses;
    std::vector<int> progress;
    void setStatus(const std::string& text) override { statuses.push_back(text); }
    void setProgress(int percent) override { progress.push_back(percent); }
};

// Program state, user and clock for the reporter; ELOG.TXT goes to a
// temporary folder of the test.
struct ReportingHarness {
    ReportingHarness() {
        // Unique per process and harness: ctest runs tests in parallel processes.
        static int count = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("formetta-fill-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::create_directories(folder);
        state.DataPath = folder.string() + "/";
        state.DateFormat = "Mmm DD, YYYY";
        clock.wall = startup::LocalTime{2026, 12, 16, 15, 7, 0, 0};
    }
    ~ReportingHarness() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& s : ui.shown)
            if (s.rfind("message: ", 0) == 0) out.push_back(s.substr(9));
        return out;
    }

    std::filesystem::path folder;
    startup::ProgramState state;
    startup::RecordingUserInterface ui;
    startup::ManualClock clock;
    startup::ErrorReporter reporter{state, ui, clock};
};

}  // namespace formetta::fill::testing
