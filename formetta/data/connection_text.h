// Which connection texts from "sql.txt" Formetta hands to the driver manager.
//
// "sql.txt" lies in the clinic's shared data folder, so its text is not the
// reading user's own: a driver named by its path, a file data source or a
// "save the connection to this file" keyword would make every user who starts
// Formetta load a library or write a file of somebody else's choosing. A text
// is accepted only when it names a data source (DSN=) or a driver that the
// system's driver list registers by name; the accepted text is passed on in
// one plain form rebuilt from the checked items, so the driver manager never
// reads anything other than what was checked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formetta::data {

struct ConnectionTextCheck {
    bool accepted = false;
    std::string text;    // the text to connect with, when accepted
    std::string reason;  // why it was refused, for the report (no secret in it)
};

// `registeredDrivers` are the driver names of the system's driver list;
// the names compare without regard to letter case.
ConnectionTextCheck checkConnectionText(std::string_view text,
                                        const std::vector<std::string>& registeredDrivers);

}  // namespace formetta::data
