// The shipped database engine: database files are SQLite databases, password-
// protected ones are SQLCipher databases keyed with the password. Index names
// are the SQLite index names of the tables; a table view walks its table in the
// order of the current index (its columns, directions and collations), ties in
// row order.
#pragma once

#include <memory>

#include "formetta/data/db_engine.h"

namespace formetta::data {

std::unique_ptr<Engine> makeSqliteEngine();

}  // namespace formetta::data
