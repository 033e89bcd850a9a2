// The names of the saved results (TempName) of this user's runs.
//
// TempName = DataPath + Term + "-" + digit + ".PDF" lies in the data folder
// the staff share. Each running Formetta holds a lock on the name it uses (a
// lock file of the same name in a private folder of the user's, locked with
// flock for as long as the run lasts; the system drops it when the run ends
// or is killed). That tells a result of a run still going (the form not yet
// put in place) from one a killed run left behind, and keeps two runs of the
// same user from sharing a name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace formetta::startup {

// The folder of the lock files: "running" beside the user's settings store
// (~/.config/quillora/running of the home the password database names).
std::string defaultResultLockFolder();

class ResultNames {
public:
    // lockFolder is created (mode 0700) when missing.
    explicit ResultNames(std::string lockFolder);
    ~ResultNames();
    ResultNames(const ResultNames&) = delete;
    ResultNames& operator=(const ResultNames&) = delete;

    // At start: removes this user's own results (regular files) named
    // Term-1.PDF to Term-9.PDF in dataPath that no running Formetta of the
    // user's holds, then claims a name, the one for `digit` first: one whose
    // lock this run gets and under which nothing is that is not this user's
    // own. Returns the name claimed; when no name is free, the one for
    // `digit` (Save then reports what is in the way).
    std::string claim(const std::string& dataPath, const std::string& term, int digit);
    // When the claimed name has been taken since (by a colleague's file):
    // claims another free name and lets the old one go; nullopt when there
    // is none.
    std::optional<std::string> claimAnother();
    // The files removed by the last claim (for the record).
    const std::vector<std::string>& removed() const { return removed_; }

private:
    int lock(const std::string& name);
    bool nameFree(const std::string& path) const;
    std::optional<std::string> claimFrom(int digit);

    std::string lockFolder_;
    std::string dataPath_;
    std::string term_;
    int held_ = -1;
    std::string heldName_;
    std::vector<std::string> removed_;
};

// The workstation name used when the setting Login/Term is empty: the
// machine's host name up to its first dot, or empty when it has none.
std::string defaultTerm();

}  // namespace formetta::startup
