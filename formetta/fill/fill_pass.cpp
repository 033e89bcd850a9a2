#include "formetta/fill/fill_pass.h"

#include <filesystem>
#include <system_error>

#include "formetta/fill/text_case.h"
#include "formetta/startup/text_util.h"

namespace formetta::fill {

using startup::numberText;

std::string objectNameKey(const std::string& name) { return trimmedUpper(name); }

std::string keywordOfName(const std::string& name) {
    std::string key = name;
    if (auto at = key.find('['); at != std::string::npos) key.erase(at);
    if (auto at = key.find('%'); at != std::string::npos) key.erase(at);
    return trimmedUpper(key);
}

int appointmentNumber(const std::string& name) {
    std::string key = name;
    if (auto at = key.find('['); at != std::string::npos) key.erase(at);
    key = startup::trimBlanks(key);
    if (key.empty()) return 0;
    const char last = key.back();
    return last >= '0' && last <= '9' ? last - '0' : 0;
}

int progressPercent(int processed, int total) {
    if (total <= 0) return 0;
    const long long percent = static_cast<long long>(processed) * 100 / total;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

namespace {

class FillRun {
public:
    explicit FillRun(FillPassServices& s)
        : s_(s), proc_(s.reporter, startup::tags::MakeMeAPDF) {}

    FillOutcome run(const std::string& ViewFile);

private:
    void ShowStatus(const std::string& text) {
        s_.view.setStatus(text);
        s_.events.processEvents();
    }
    std::vector<PdfObject*> objectsOfPage(int page) {
        auto objects = s_.PDF1.pageObjects(page);
        s_.events.processEvents();
        return objects;
    }
    void setText(PdfObject& object, const std::string& value) {
        if (!object.setAttribute("Text", value)) {
            const std::string why = s_.PDF1.lastError();
            proc_.fail(startup::Failure::of(
                438, why.empty() ? "Object doesn't support this property or method" : why));
        }
    }
    void countObjects(int pages);
    void passOne(int pages, const FieldTable& table);
    void passTwo();

    FillPassServices& s_;
    startup::Procedure proc_;
    FillOutcome outcome_;
    int processed_ = 0;
    int shownPercent_ = 0;
};

FillOutcome FillRun::run(const std::string& ViewFile) {
    const startup::ProgramState& state = s_.reporter.state();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ViewFile, ec)) {
        s_.reporter.showMessage("Unable to locate " + ViewFile);
        return outcome_;
    }
    const ClinicValues clinic = s_.sources.readClinicInfo();

    const int opened = s_.PDF1.openDocument(ViewFile, "");
    s_.PDF1.setViewProperty(ViewProperty::PageMode, 0);
    s_.PDF1.refreshView();
    s_.events.processEvents();
    if (opened != 1) {
        s_.reporter.showMessage("failed to open document " + ViewFile);
        return outcome_;
    }
    outcome_.opened = true;

    ShowStatus("Loading Variables");
    s_.reporter.ui().setBusyPointer(true);
    s_.events.processEvents();

    VocabularyContext ctx;
    ctx.DateFormat = state.DateFormat;
    ctx.QuendalMode = state.QuendalMode;
    ctx.now = s_.reporter.clock().now();
    ctx.monthNames = s_.monthNames;
    const FieldTable table = BuildFieldTable(s_.sources, clinic, ctx, proc_);

    const int pages = s_.PDF1.pageCount();
    countObjects(pages);
    s_.view.setProgress(0);
    passOne(pages, table);
    ShowStatus("Finished");
    if (outcome_.appointmentPass) passTwo();
    return outcome_;
}

void FillRun::countObjects(int pages) {
    for (int p = 1; p <= pages; ++p) {
        ShowStatus("Starting Object Count for page " + numberText(p));
        for (std::size_t i = 0, n = objectsOfPage(p).size(); i < n; ++i) {
            ShowStatus("Object Count: " + numberText(outcome_.objectCount));
            ++outcome_.objectCount;
        }
    }
}

void FillRun::passOne(int pages, const FieldTable& table) {
    for (int p = 1; p <= pages; ++p) {
        ShowStatus("Filling Page " + numberText(p) + " - Please wait");
        for (PdfObject* object : objectsOfPage(p)) {
            s_.events.processEvents();
            ++processed_;
            const int percent = progressPercent(processed_, outcome_.objectCount);
            if (percent != shownPercent_) {
                s_.view.setProgress(percent);
                shownPercent_ = percent;
                s_.events.processEvents();
            }
            s_.events.processEvents();

            const std::string name = objectNameKey(object->Attribute("Name"));
            if (name.empty()) continue;
            if (name.find("APTTYPE") != std::string::npos) outcome_.appointmentPass = true;
            const std::string key = keywordOfName(name);
            if (key.empty()) continue;
            const int row = findKeywordRow(table, key);
            if (row == 0) continue;
            ShowStatus("Filling Field " + name);
            const std::string& value = table[static_cast<std::size_t>(row)].value;
            if (!startup::trimBlanks(value).empty()) {
                setText(*object, value);
                ++outcome_.objectsFilled;
                s_.events.processEvents();
            }
        }
    }
}

void FillRun::passTwo() {
    for (int p = 1; p <= s_.PDF1.pageCount(); ++p) {
        ShowStatus("Filling Page " + numberText(p));
        const auto objects = objectsOfPage(p);
        s_.sources.Load_Labels();
        s_.sources.Load_Notes2();
        s_.events.processEvents();
        for (PdfObject* object : objects) {
            s_.events.processEvents();
            const std::string name = objectNameKey(object->Attribute("Name"));
            if (name.empty()) continue;
            ShowStatus("Filling Field " + name);
            const int n = appointmentNumber(name);
            if (name.find("APTTYPE") != std::string::npos) {
                if (n > 0 && n < 7) setText(*object, s_.sources.InputLabels(n + 21));
            }
            if (name.find("APTTIME") != std::string::npos) {
                if (n > 0 && n < 7) setText(*object, s_.sources.AptItems(n));
            }
        }
    }
}

}  // namespace

FillOutcome MakeMeAPDF(const std::string& ViewFile, FillPassServices& services) {
    FillRun run(services);
    return run.run(ViewFile);
}

}  // namespace formetta::fill
