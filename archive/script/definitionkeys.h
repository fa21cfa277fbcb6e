#pragma once

#include <string>
#include <string_view>

// A script's CREATE TABLE line split so that its table loads as the server
// loads fastest: created without its plain, FULLTEXT and SPATIAL keys, which
// are then built in one pass over the loaded rows, in the order the line
// defines them. The primary key, UNIQUE keys (so that a duplicate fails its
// own INSERT line, as on a table created whole) and everything else stay in
// the definition.
struct DefinitionKeys
{
    // The line without those keys, as a script line.
    std::string strCreate;
    // What follows `ALTER TABLE <name> ` to add them and set the line's
    // AUTO_INCREMENT value again, as the server is to read it (CScriptLexer).
    std::string strAddKeys;
};

// False, keys untouched, when the line defines no such key, or when the
// table built so could differ from one created whole: no primary key, an
// AUTO_INCREMENT column that is not its first, a foreign key, a key on a
// VIRTUAL column (whose values would be computed only once the rows are in),
// application-time periods, system versioning, an engine other than
// InnoDB, MyISAM and Aria, or more than one FULLTEXT key on InnoDB (which
// adds one at a time).
bool SplitDefinitionKeys(std::string_view line, DefinitionKeys& keys);
