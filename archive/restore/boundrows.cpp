/*
 * Turns the values text of one INSERT into per-column arrays in a single pass from left to right.
 * BindRows walks the parentheses and commas, CValueReader reads each literal into a kind and a
 * view of its bytes, and Takes decides whether that kind may go into the column at that position.
 * Whatever does not fit ends the pass with false and leaves bound partly filled, so its contents
 * count only after true. The views point into the line itself or into the arena, which the reader
 * appends to.
 */
#include "archive/restore/boundrows.h"

#include "db/boundcolumns.h"

#include <charconv>
#include <cstring>

namespace {

// Independent of the locale, and a negative char is simply no space here, where std::isspace would
// need a cast first.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    // Setting this bit folds A-F onto a-f: 'B' (0x42) becomes 'b' (0x62) and gives 11. No other
    // byte lands in that range.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

enum class EValue
{
    Null,
    Integer,  // -?digits
    Decimal,  // with a fraction, no exponent
    Float,    // with an exponent
    Text,     // a quoted literal, its bytes in value
    Hex,      // a hex literal, its bytes in value
};

// Reads one literal at p; null when it is none this reader takes.
class CValueReader
{
public:
    // The arena must have room for all that will be appended: if it grew, the bytes under the
    // views handed out earlier would move.
    CValueReader(const char* end, std::string& arena) : m_end(end), m_arena(arena) {}

    // Needs p before the end, as the first byte is read unchecked. Returns the place just past the
    // literal and leaves value untouched for NULL.
    const char* Read(const char* p, EValue& kind, std::string_view& value)
    {
        const char c = *p;
        if (c == '\'' || c == '"') {
            kind = EValue::Text;
            return Quoted(p, value);
        }
        // The length test guards p[1] and also keeps the count given to memchr from going below
        // zero.
        if ((c == 'x' || c == 'X') && m_end - p > 1 && p[1] == '\'') {
            kind = EValue::Hex;
            const char* close = static_cast<const char*>(std::memchr(p + 2, '\'', static_cast<std::size_t>(m_end - p - 2)));
            return close && Hex(p + 2, close, value) ? close + 1 : nullptr;
        }
        // Only a small x counts: of 0X1F, Number takes the 0 alone, and BindRows then refuses the
        // line at the X.
        if (c == '0' && m_end - p > 2 && p[1] == 'x') {
            kind = EValue::Hex;
            const char* q = p + 2;
            while (q < m_end && HexValue(*q) >= 0)
                ++q;
            return Hex(p + 2, q, value) ? q : nullptr;
        }
        // What follows the four letters is not looked at here; BindRows wants a comma or a closing
        // parenthesis next, so NULLs is refused there.
        if ((c == 'N' || c == 'n') && m_end - p >= 4 && (p[1] | 0x20) == 'u' && (p[2] | 0x20) == 'l' &&
            (p[3] | 0x20) == 'l') {
            kind = EValue::Null;
            return p + 4;
        }
        return Number(p, kind, value);
    }

private:
    // The quote doubled inside stands for one; backslashes are the script's
    // own bytes.
    const char* Quoted(const char* p, std::string_view& value)
    {
        const char quote = *p++;
        const char* close = static_cast<const char*>(std::memchr(p, quote, static_cast<std::size_t>(m_end - p)));
        if (!close)
            return nullptr;
        // A quote that is not doubled ends the text, and no copy is needed.
        if (close + 1 == m_end || close[1] != quote) {
            value = std::string_view(p, static_cast<std::size_t>(close - p));
            return close + 1;
        }
        const std::size_t at = m_arena.size();
        for (;;) {
            // Copies up to and including the first quote of the pair and skips the second: 'it''s'
            // appends it' here and the s after the loop.
            m_arena.append(p, close + 1);
            p = close + 2;
            close = static_cast<const char*>(std::memchr(p, quote, static_cast<std::size_t>(m_end - p)));
            if (!close)
                return nullptr;
            if (close + 1 == m_end || close[1] != quote)
                break;
        }
        m_arena.append(p, close);
        value = std::string_view(m_arena).substr(at);
        return close + 1;
    }

    // Pairs of hex digits; an odd count is left to the server's reading.
    bool Hex(const char* p, const char* end, std::string_view& value)
    {
        if ((end - p) % 2 != 0)
            return false;
        const std::size_t at = m_arena.size();
        for (; p < end; p += 2) {
            const int high = HexValue(p[0]);
            const int low = HexValue(p[1]);
            // Only the x'..' form can fail here, since the 0x form was cut at its first byte that
            // is no hex digit.
            if (high < 0 || low < 0)
                return false;
            // 4A gives 4 << 4 | 10 = 74. Two digits make one byte, so the arena grows by less than
            // the literal's length.
            m_arena.push_back(static_cast<char>(high << 4 | low));
        }
        value = std::string_view(m_arena).substr(at);
        return true;
    }

    // Past one digit or more at p; null when there is none.
    const char* PastDigits(const char* p) const
    {
        const char* from = p;
        while (p < m_end && IsDigit(*p))
            ++p;
        return p > from ? p : nullptr;
    }

    // The kind is raised as more of the number is met: -12 is Integer, -12.5 Decimal, -12.5e3
    // Float. A leading plus or point, or a point without digits after it, gives null.
    const char* Number(const char* p, EValue& kind, std::string_view& value)
    {
        const char* start = p;
        if (p < m_end && *p == '-')
            ++p;
        if (!(p = PastDigits(p)))
            return nullptr;
        kind = EValue::Integer;
        if (p < m_end && *p == '.') {
            kind = EValue::Decimal;
            if (!(p = PastDigits(p + 1)))
                return nullptr;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            kind = EValue::Float;
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!(p = PastDigits(p)))
                return nullptr;
        }
        value = std::string_view(start, static_cast<std::size_t>(p - start));
        return p;
    }

    const char* m_end;
    std::string& m_arena;
};

// A float's text goes to the same correctly rounded reading either way, as
// long as it is short enough that a literal of it stays exact as a decimal.
constexpr std::size_t kLongestFloat = 32;

// Pairs a literal's kind with the column's. The text's length matters for FLOAT and DOUBLE columns
// alone; a number with a fraction is refused for an integer column, and one with an exponent for a
// DECIMAL.
bool Takes(EColumnKind column, EValue value, std::string_view text)
{
    switch (value) {
    case EValue::Null:
        return true;
    case EValue::Integer:
        return column == EColumnKind::Integer || column == EColumnKind::Year || column == EColumnKind::Decimal ||
               column == EColumnKind::Enum || column == EColumnKind::Set ||
               ((column == EColumnKind::Float || column == EColumnKind::Double) && text.size() <= kLongestFloat);
    case EValue::Decimal:
        return column == EColumnKind::Decimal ||
               ((column == EColumnKind::Float || column == EColumnKind::Double) && text.size() <= kLongestFloat);
    case EValue::Float:
        return (column == EColumnKind::Float || column == EColumnKind::Double) && text.size() <= kLongestFloat;
    case EValue::Text:
        return column == EColumnKind::Text || column == EColumnKind::Binary || column == EColumnKind::Date ||
               column == EColumnKind::Time || column == EColumnKind::DateTime || column == EColumnKind::Timestamp;
    case EValue::Hex:
        return column == EColumnKind::Text || column == EColumnKind::Binary;
    }
    return false;
}

// The packet's part for one value besides its bytes: its length, its
// indicator, and a number's eight bytes.
constexpr std::size_t kValueOverhead = 9 + 9;

}  // namespace

EColumnKind BindableKindOf(std::string_view type)
{
    // "int(10) unsigned" is cut to "int"; without a space or parenthesis find_first_of gives npos,
    // and substr keeps the whole word.
    const std::string_view word = type.substr(0, type.find_first_of("( "));
    struct Named
    {
        std::string_view name;
        EColumnKind kind;
    };
    static constexpr Named kTypes[] = {
        {"tinyint", EColumnKind::Integer},  {"smallint", EColumnKind::Integer},  {"mediumint", EColumnKind::Integer},
        {"int", EColumnKind::Integer},      {"bigint", EColumnKind::Integer},    {"decimal", EColumnKind::Decimal},
        {"float", EColumnKind::Float},      {"double", EColumnKind::Double},     {"year", EColumnKind::Year},
        {"date", EColumnKind::Date},        {"time", EColumnKind::Time},         {"datetime", EColumnKind::DateTime},
        {"timestamp", EColumnKind::Timestamp}, {"char", EColumnKind::Text},      {"varchar", EColumnKind::Text},
        {"tinytext", EColumnKind::Text},    {"text", EColumnKind::Text},         {"mediumtext", EColumnKind::Text},
        {"longtext", EColumnKind::Text},    {"binary", EColumnKind::Binary},     {"varbinary", EColumnKind::Binary},
        {"tinyblob", EColumnKind::Binary},  {"blob", EColumnKind::Binary},       {"mediumblob", EColumnKind::Binary},
        {"longblob", EColumnKind::Binary},  {"enum", EColumnKind::Enum},         {"set", EColumnKind::Set},
    };
    for (const Named& named : kTypes)
        if (word == named.name)
            return named.kind;
    // Takes accepts nothing but NULL for this kind, so a line with another value in such a column
    // is refused.
    return EColumnKind::Other;
}

bool BindRows(std::string_view rows, const std::vector<EColumnKind>& kinds, BoundColumns& bound, std::string& arena,
              std::size_t nNumbered)
{
    const std::size_t nColumns = kinds.size();
    bound.columns.resize(nColumns);
    bound.Clear();
    // The flag chooses which arrays a column fills below: integers, or values with lengths.
    // Columns of kind Integer are not flagged, so their digits are bound as text.
    for (std::size_t i = 0; i < nColumns; ++i)
        bound.columns[i].bInteger =
            kinds[i] == EColumnKind::Year || kinds[i] == EColumnKind::Enum || kinds[i] == EColumnKind::Set;
    arena.clear();
    // Never more bytes than the line: the views into it stay put.
    arena.reserve(rows.size());

    const char* p = rows.data();
    const char* const end = p + rows.size();
    CValueReader reader(end, arena);
    auto skipSpaces = [&] {
        while (p < end && IsSpace(*p))
            ++p;
    };
    for (;;) {
        skipSpaces();
        if (p == end || *p != '(')
            return false;
        ++p;
        for (std::size_t i = 0;; ++i) {
            skipSpaces();
            // Tested before kinds[i] and the reader's first byte are touched; a row with one value
            // too many ends here.
            if (i == nColumns || p == end)
                return false;
            EValue kind;
            std::string_view value;
            p = reader.Read(p, kind, value);
            // With the default nNumbered no column index matches, so NULL passes everywhere.
            if (!p || !Takes(kinds[i], kind, value) || (kind == EValue::Null && i == nNumbered))
                return false;
            BoundColumn& column = bound.columns[i];
            column.indicators.push_back(kind == EValue::Null ? kBoundNull : kBoundValue);
            if (column.bInteger) {
                long long number = 0;
                if (kind != EValue::Null) {
                    // The whole text must be read and fit a long long: a SET value of
                    // 9223372036854775808 is out of range, and the line is refused.
                    const auto read = std::from_chars(value.data(), value.data() + value.size(), number);
                    if (read.ec != std::errc() || read.ptr != value.data() + value.size())
                        return false;
                }
                // NULL pushes a 0, and below a null pointer with length 0, so that entry n of each
                // array filled belongs to row n.
                column.integers.push_back(number);
            } else {
                column.values.push_back(value.data());
                column.lengths.push_back(static_cast<unsigned long>(value.size()));
            }
            // An estimate of the bytes to send: 'abc' counts 3 + 18 = 21, NULL 18.
            bound.nBytes += value.size() + kValueOverhead;
            skipSpaces();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            // A row that closes early is refused: (1) for two columns has i + 1 = 1.
            if (p == end || *p != ')' || i + 1 != nColumns)
                return false;
            ++p;
            break;
        }
        ++bound.nRows;
        skipSpaces();
        // A comma promises another row, so a line that ends after one fails at the top of the
        // loop.
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        // The statement's end, and nothing after it.
        if (p < end && *p == ';')
            ++p;
        skipSpaces();
        return p == end && bound.nRows > 0;
    }
}
