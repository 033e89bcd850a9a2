// The database engine over Access (Jet 3, Jet 4 and ACE) database files, read
// through mdbtools' library. Read-only: updatable views read like read-only ones
// (Formetta writes nothing through them).
//
// Index names are the Access index names of the tables; a table view walks
// its table in the order of the current index (its columns and directions),
// ties in the file's row order. The index pages themselves are not read: seeks
// and walks read the rows (the key columns only, until a row is current), so a
// stale or half-written index cannot give a wrong answer.
//
// Comparisons follow the Access engine: text without regard to letter case
// (ASCII and Latin-1 letters), numbers by value, null before everything else.
// Values: integers (Byte, Integer, Long Integer; Yes/No as -1 or 0), reals
// (Single, Double, Currency, Decimal), text (Text, Memo, replication IDs) and
// bytes (Binary, OLE). A Date/Time is text "YYYY-MM-DD", followed by " HH:MM"
// when it has a time of day and ":SS" when that has seconds; the same text a
// SQLite clinic database holds.
//
// A file whose header carries a database password opens only when the connect
// password is that password (error 3031 otherwise). A page that does not parse
// (a damaged file, or one being written at this moment) fails the open or the
// read with an error; nothing is kept between program runs. The file is read
// in large blocks; a seek reads only the index's columns of each row (fixed-size
// ones straight from the row) and stops at the first match when "=" is asked
// of every column of the index.
#pragma once

#include <memory>

#include "formetta/data/db_engine.h"

namespace formetta::data {

std::unique_ptr<Engine> makeJetEngine();

}  // namespace formetta::data
