#include "merge_command.h"

#include <array>
#include <ostream>

#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"

namespace quirebind::cli {

namespace {

struct Slots {
    std::array<std::string, 4> names;  // as given, index 1..3
    bool ok = false;
    bool help = false;
    bool version = false;
    bool compat = false;
};

Slots parseArguments(const std::vector<std::string>& args) {
    Slots slots;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const auto& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            slots.help = true;
        } else if (!optionsEnded && arg == "--version") {
            slots.version = true;
        } else if (!optionsEnded && arg == "--compat") {
            slots.compat = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            return slots;  // an option we do not know
        } else {
            files.push_back(arg);
        }
    }
    if (slots.help || slots.version) {
        slots.ok = true;
        return slots;
    }
    if (files.size() == 2) {
        slots.names = {"", files[0], "", files[1]};
    } else if (files.size() == 3) {
        slots.names = {"", files[0], files[1], files[2]};
    } else {
        return slots;
    }
    for (size_t slot = 1; slot <= 3; ++slot) {
        if (slots.names[slot].empty() && !(slot == 2 && files.size() == 2)) {
            return slots;  // an empty name is no file
        }
    }
    slots.ok = true;
    return slots;
}

void printLabels(const reading::MergeStatus& status, std::ostream& out) {
    for (int label = 0; label < 3; ++label) {
        out << "[txtDoing(" << label << ")]\n";
        const std::string& text = status.doing(label);
        out << text;
        if (!text.empty() && text.back() != '\n') {
            out << '\n';
        }
    }
}

void printReasons(const reading::MergeStatus& status, const Slots& slots, std::ostream& err) {
    for (const auto& reason : status.refusals()) {
        if (reason.slot == reading::kFirstInput || reason.slot == reading::kSecondInput) {
            err << slots.names[static_cast<size_t>(reason.slot)] << ": refused: " << reason.text << '\n';
        } else if (reason.slot == reading::kOutput) {
            err << slots.names[3] << ": not written: " << reason.text << '\n';
        } else {
            err << "quirebind-merge: " << reason.text << '\n';
        }
    }
}

}  // namespace

int RunMergeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Slots slots = parseArguments(args);
    if (!slots.ok) {
        err << kUsage << '\n';
        return kExitUsage;
    }
    if (slots.help) {
        out << kUsage << '\n' << kHelp << '\n';
        return kExitWritten;
    }
    if (slots.version) {
        out << "quirebind-merge " << QUIREBIND_VERSION << '\n';
        return kExitWritten;
    }
    merge::HeadlessMergeWindow window;
    window.flags().displayOutput = false;
    window.flags().compatReader = slots.compat;
    window.status().sPdfM = slots.names;
    merge::TwoDocumentMerge run(window);
    run.cmdOK_Click();

    printLabels(window.status(), out);
    for (const auto& message : window.messages) {
        err << message.text << '\n';
    }
    for (const auto& line : window.logLines()) {
        err << line << '\n';
    }
    printReasons(window.status(), slots, err);

    const bool written = run.lastOutputLength() >= 0;
    // The run drops a refused second document and goes on with the first alone; a
    // script must be able to tell that half of the merge is missing.
    const bool secondDropped = !slots.names[2].empty() && window.status().sPdfM[2].empty();
    if (written && secondDropped) {
        err << slots.names[3] << ": written from the first document alone\n";
    }
    out.flush();
    err.flush();
    if (!written) {
        return kExitNotWritten;
    }
    return secondDropped ? kExitFirstAlone : kExitWritten;
}

}  // namespace quirebind::cli
