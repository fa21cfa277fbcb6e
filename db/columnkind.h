#pragma once

// What kind of values a result column holds, in db's own terms, so that no
// caller needs the client library's type codes.
enum class EColumnKind
{
    Integer,    // TINYINT ... BIGINT
    Decimal,
    Float,
    Double,
    Year,
    Date,
    Time,
    DateTime,
    Timestamp,
    Text,       // CHAR, VARCHAR, TEXT of a character set
    Binary,     // BINARY, VARBINARY, BLOB
    Enum,
    Set,
    Bit,
    Geometry,
    Uuid,
    Inet4,
    Inet6,
    Null,       // the type of a bare NULL in a select list
    Other,
    None,       // no such column, or the result is closed
};
