#include "merge_command.h"

#include <algorithm>
#include <array>
#include <ostream>

#include "quirebind/merge/file_services.h"
#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"
#include "quirebind/reading/merge_status.h"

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

bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 32 || c == 127;
    });
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Longest name shown in a status label ("Parsing file #1: " and the name in 116
// characters).
constexpr int16_t kLabelNameLength = 116 - 17;

// A text of the run as the terminal gets it: the file names in it (whole, or
// shortened as the labels show them) with their control characters escaped as the
// log does, then every other control character escaped too, but for the run's
// own line breaks (CR LF); texts escaped before (names in messages) stay as they
// are. A name with a line break in it can then never start a line of its own.
std::string shown(std::string text, const Slots& slots) {
    for (size_t slot = 1; slot <= 3; ++slot) {
        const std::string& name = slots.names[slot];
        if (hasControlCharacters(name)) {
            replaceAll(text, name, merge::EscapeForLog(name));
            const std::string shortened = reading::ShortenForDisplay(name, kLabelNameLength);
            replaceAll(text, shortened, merge::EscapeForLog(shortened));
        }
    }
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            result += "\r\n";
            ++i;
        } else if (const auto c = static_cast<unsigned char>(text[i]); c < 32 || c == 127) {
            result += merge::EscapeForLog(std::string(1, text[i]));
        } else {
            result += text[i];
        }
    }
    return result;
}

void printLabels(const reading::MergeStatus& status, const Slots& slots, std::ostream& out) {
    for (int label = 0; label < 3; ++label) {
        out << "[txtDoing(" << label << ")]\n";
        const std::string text = shown(status.doing(label), slots);
        out << text;
        if (!text.empty() && text.back() != '\n') {
            out << '\n';
        }
    }
}

void printReasons(const reading::MergeStatus& status, const Slots& slots, std::ostream& err) {
    for (const auto& reason : status.refusals()) {
        const std::string text = shown(reason.text, slots);
        if (reason.slot == reading::kFirstInput || reason.slot == reading::kSecondInput) {
            err << merge::EscapeForLog(slots.names[static_cast<size_t>(reason.slot)]) << ": refused: " << text << '\n';
        } else if (reason.slot == reading::kOutput) {
            err << merge::EscapeForLog(slots.names[3]) << ": not written: " << text << '\n';
        } else {
            err << "quirebind-merge: " << text << '\n';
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
    window.flags().endsAfterRun = true;
    window.status().sPdfM = slots.names;
    merge::TwoDocumentMerge run(window);
    run.cmdOK_Click();

    printLabels(window.status(), slots, out);
    for (const auto& message : window.messages) {
        err << shown(message.text, slots) << '\n';
    }
    for (const auto& line : window.logLines()) {
        err << shown(line, slots) << '\n';
    }
    printReasons(window.status(), slots, err);

    const bool written = run.lastOutputLength() >= 0;
    // The run drops a refused second document and goes on with the first alone; a
    // script must be able to tell that half of the merge is missing.
    const bool secondDropped = !slots.names[2].empty() && window.status().sPdfM[2].empty();
    if (written && secondDropped) {
        err << merge::EscapeForLog(slots.names[3]) << ": written from the first document alone\n";
    }
    out.flush();
    err.flush();
    if (!written) {
        return kExitNotWritten;
    }
    return secondDropped ? kExitFirstAlone : kExitWritten;
}

}  // namespace quirebind::cli
