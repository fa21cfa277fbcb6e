#pragma once

#include "db/columnkind.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BoundColumns;

// Reads the row groups of an INSERT line, from just after its VALUES, into
// columns bound for an array insert on a table whose columns are of the
// given kinds. Only values that the server stores alike from a bound
// parameter and from the literal are taken: a number in a numeric column,
// a quoted text in a text, binary or temporal column, a hex literal in a
// text or binary one, NULL anywhere; in a YEAR, ENUM or SET column only a
// whole number, bound as one ('0' and 0 are other years, and an ENUM's
// member may be named by digits). False for anything else, or a row of another
// number of values: the line then goes as text. Texts that need no
// unquoting are bound where they stand in the line, the others are copied
// into arena, so both must outlive the columns' use.
// A NULL in column nNumbered (an AUTO_INCREMENT one) goes as text too:
// which numbers the server gives depends on how many rows one statement
// holds.
bool BindRows(std::string_view rows, const std::vector<EColumnKind>& kinds, BoundColumns& bound, std::string& arena,
              std::size_t nNumbered = SIZE_MAX);

// The kind of a column as SHOW COLUMNS types it, as far as rows can be
// bound for it; EColumnKind::Other for every type they cannot.
EColumnKind BindableKindOf(std::string_view type);
