/*
 * Writes names and column values in the form the script needs. ValueFormOf picks a form from a
 * column's kind, and AppendValue then writes each value in that form by appending to the caller's
 * string. Quoted text is the only form that depends on the bytes themselves: AppendQuoted turns to
 * hex as soon as it meets a byte the line cannot carry.
 */
#include "archive/script/scriptformat.h"

#include "db/mysqlresult.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// 1: a quote to double; 2: a byte that would end or cut the script line.
constexpr std::array<unsigned char, 256> kQuotedClass = [] {
    std::array<unsigned char, 256> table{};
    table['\''] = 1;
    table['\0'] = 2;
    table['\r'] = 2;
    table['\n'] = 2;
    table[0x1A] = 2;
    return table;
}();

void AppendHexLiteral(std::string& out, std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // 0x with no digits is not a literal, so empty bytes become an empty string.
    if (bytes.empty()) {
        out += "''";
        return;
    }
    std::size_t at = out.size();
    // Grows once to the exact size, two characters for the prefix and two per byte: "AB" becomes
    // 0x4142.
    out.resize(at + 2 + 2 * bytes.size());
    char* p = out.data() + at;
    *p++ = '0';
    *p++ = 'x';
    for (unsigned char c : bytes) {
        *p++ = kDigits[c >> 4];
        *p++ = kDigits[c & 15];
    }
}

// Whether any of the eight bytes is one that kQuotedClass marks.
bool HasMarkedByte(std::uint64_t word)
{
    // XOR with a repeated byte turns each match into zero, and hasZero is nonzero exactly when
    // some byte is zero. The bytes tested here must be the same as those marked in kQuotedClass,
    // or AppendQuoted would skip over one.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return hasZero(word) | hasZero(word ^ (kOnes * '\'')) | hasZero(word ^ (kOnes * '\r')) |
           hasZero(word ^ (kOnes * '\n')) | hasZero(word ^ (kOnes * 0x1A));
}

// Bytes from run on are not yet copied. Backslashes pass through single, as the restore doubles
// them when it reads the literal.
void AppendQuoted(std::string& out, std::string_view text)
{
    std::size_t start = out.size();
    out.push_back('\'');
    const char* run = text.data();
    const char* end = text.data() + text.size();
    for (const char* p = run; p < end; ++p) {
        // Most values hold no marked byte: skip them a word at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (HasMarkedByte(word))
                break;
            p += 8;
        }
        // The last few bytes: one word that overlaps what was checked already.
        if (end - p < 8 && text.size() >= 8) {
            // Needs a text of at least eight bytes, or the word would start before it. A quote
            // already handled may lie in the overlap; then the remaining bytes are simply checked
            // one by one.
            std::uint64_t word;
            std::memcpy(&word, end - 8, sizeof word);
            if (!HasMarkedByte(word))
                break;
        }
        // The word loop may have stopped exactly at the end, where there is no byte to read.
        if (p == end)
            break;
        unsigned char cls = kQuotedClass[static_cast<unsigned char>(*p)];
        if (cls == 0)
            continue;
        if (cls == 2) {
            // Drops the opening quote and everything copied since, then writes the whole text
            // again in hex: a quote followed by LF becomes 0x270A.
            out.resize(start);
            AppendHexLiteral(out, text);
            return;
        }
        // Copies up to and including the quote, then adds its double: it's becomes 'it''s'.
        out.append(run, p + 1);
        out.push_back('\'');
        run = p + 1;
    }
    out.append(run, end);
    out.push_back('\'');
}

}  // namespace

EValueForm ValueFormOf(const CMySQLResult& result, int nIndex)
{
    switch (result.GetColumnKind(nIndex)) {
    case EColumnKind::Integer:
    case EColumnKind::Decimal:
    case EColumnKind::Float:
    case EColumnKind::Double:
    case EColumnKind::Year:
    case EColumnKind::Null:
        return EValueForm::Number;
    case EColumnKind::Date:
    case EColumnKind::Time:
    case EColumnKind::DateTime:
    case EColumnKind::Timestamp:
        return EValueForm::Temporal;
    case EColumnKind::Text:
    case EColumnKind::Binary:
    case EColumnKind::Enum:
    case EColumnKind::Set:
        return EValueForm::Quoted;
    default:
        // Raw binary types (BIT, GEOMETRY) and anything unknown: as bytes.
        return EValueForm::Hex;
    }
}

// A name such as a`b becomes `a``b`.
void AppendName(std::string& out, std::string_view name)
{
    out.push_back('`');
    for (char c : name) {
        out.push_back(c);
        if (c == '`')
            out.push_back('`');
    }
    out.push_back('`');
}

std::string NamedStatement(std::string_view head, std::string_view name, std::string_view tail)
{
    std::string text(head);
    AppendName(text, name);
    text.append(tail);
    return text;
}

void AppendValue(std::string& out, std::string_view value, EValueForm form)
{
    switch (form) {
    case EValueForm::Number:
        out.append(value);
        break;
    case EValueForm::Quoted:
        AppendQuoted(out, value);
        break;
    case EValueForm::Temporal:
        out.push_back('\'');
        out.append(value);
        out.push_back('\'');
        break;
    case EValueForm::Hex:
        AppendHexLiteral(out, value);
        break;
    }
}
