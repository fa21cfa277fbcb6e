#include "archive/script/scriptlexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

enum : unsigned char
{
    kOther = 0,
    kSpace,
    kIdent,  // may continue an unquoted identifier
    kDigit,
    kControl,
};

constexpr std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = kControl;
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f'})
        table[static_cast<unsigned char>(c)] = kSpace;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = table[c - 'a' + 'A'] = kIdent;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = kDigit;
    table['_'] = table['$'] = kIdent;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = kIdent;
    table[0x7F] = kControl;
    return table;
}();

unsigned char ClassOf(char c)
{
    return kClass[static_cast<unsigned char>(c)];
}

bool IsIdent(char c)
{
    unsigned char cls = ClassOf(c);
    return cls == kIdent || cls == kDigit;
}

bool IsDigit(char c)
{
    return ClassOf(c) == kDigit;
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The first quote or backslash from p on, or end; eight bytes at a time.
static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
const char* FindQuoteOrBackslash(const char* p, const char* end, char quote)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const std::uint64_t quotes = kOnes * static_cast<unsigned char>(quote);
    const std::uint64_t backslashes = kOnes * '\\';
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        // The lowest marked byte is exact; only bytes above it may be marked falsely.
        std::uint64_t marked = zeroBytes(word ^ quotes) | zeroBytes(word ^ backslashes);
        if (marked)
            return p + (std::countr_zero(marked) >> 3);
        p += 8;
    }
    while (p < end && *p != quote && *p != '\\')
        ++p;
    return p;
}

const char* SkipSpaces(const char* p, const char* end)
{
    while (p < end && ClassOf(*p) == kSpace)
        ++p;
    return p;
}

const char* SkipDigits(const char* p, const char* end)
{
    while (p < end && IsDigit(*p))
        ++p;
    return p;
}

const char* PastNull(const char* p, const char* end)
{
    if (end - p < 4 || (p[1] | 0x20) != 'u' || (p[2] | 0x20) != 'l' || (p[3] | 0x20) != 'l')
        return nullptr;
    return p + 4;
}

// Past a signed decimal, 0x.. or 0b.. number; null when there is none.
const char* PastNumber(const char* p, const char* end)
{
    if (*p == '-' || *p == '+')
        ++p;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'b')) {
        const bool bHex = p[1] == 'x';
        const char* from = p + 2;
        p = from;
        while (p < end && (bHex ? IsHexDigit(*p) : (*p == '0' || *p == '1')))
            ++p;
        return p > from ? p : nullptr;
    }
    const char* from = p;
    p = SkipDigits(p, end);
    bool bDigits = p > from;
    if (p < end && *p == '.') {
        from = ++p;
        p = SkipDigits(p, end);
        bDigits = bDigits || p > from;
    }
    if (!bDigits)
        return nullptr;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        from = p;
        p = SkipDigits(p, end);
        if (p == from)
            return nullptr;
    }
    return p;
}

}  // namespace

bool SameWord(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        return upper(x) == upper(y);
    });
}

CScriptLexer::CScriptLexer(std::string_view line, std::string& strSent, bool bBuild)
    : m_p(line.data()), m_end(line.data() + line.size()), m_copied(m_p), m_strSent(strSent), m_bBuild(bBuild)
{
    m_strSent.clear();
}

ScriptToken CScriptLexer::Quoted(const char* pStart, const char* pQuote)
{
    const char* end = nullptr;
    if (*pQuote != '`') {
        end = PastLiteral(pQuote);
    } else {
        // A name: backticks doubled inside, backslashes as they are.
        for (const char* p = pQuote + 1; !end;) {
            const void* found = std::memchr(p, '`', static_cast<std::size_t>(m_end - p));
            if (!found)
                break;
            const char* close = static_cast<const char*>(found);
            if (close + 1 < m_end && close[1] == '`')
                p = close + 2;
            else
                end = close + 1;
        }
    }
    if (!end) {
        m_p = m_end;
        return {EScriptToken::Bad, std::string_view(pStart, m_end - pStart)};
    }
    m_p = end;
    EScriptToken kind = *pQuote == '`' ? EScriptToken::Name : EScriptToken::String;
    return {kind, std::string_view(pStart, end - pStart)};
}

ScriptToken CScriptLexer::NumberOrWord(const char* pStart)
{
    auto identEnd = [&](const char* p) {
        while (p < m_end && IsIdent(*p))
            ++p;
        return p;
    };
    const char* end = (IsDigit(*pStart) || *pStart == '.') ? PastNumber(pStart, m_end) : nullptr;
    EScriptToken kind = EScriptToken::Number;
    // Digits that run on into letters (1abc, 0xZ) make an identifier.
    if (!end || (end < m_end && IsIdent(*end))) {
        kind = EScriptToken::Word;
        end = identEnd(end ? end : pStart);
        // A dot that starts no number (.5e) is a byte of its own.
        if (end == pStart) {
            kind = EScriptToken::Punct;
            ++end;
        }
    }
    m_p = end;
    return {kind, std::string_view(pStart, end - pStart)};
}

// Past the quoted literal that starts at pQuote, doubling its backslashes;
// null when it is not closed. Pointers are kept in locals so that they stay
// in registers while the bytes are read.
const char* CScriptLexer::PastLiteral(const char* pQuote)
{
    const char quote = *pQuote;
    const char* const end = m_end;
    const char* p = pQuote + 1;
    for (;;) {
        p = FindQuoteOrBackslash(p, end, quote);
        if (p == end)
            return nullptr;
        if (*p == '\\') {
            ++p;
            if (m_bBuild) {
                m_strSent.append(m_copied, static_cast<std::size_t>(p - m_copied));
                m_strSent.push_back('\\');
                m_copied = p;
            }
            continue;
        }
        if (p + 1 < end && p[1] == quote) {
            p += 2;
            continue;
        }
        return p + 1;
    }
}

// One pass over the bytes with no token per value: these lines are nearly
// all of a script, and most of the restore's own work.
bool CScriptLexer::LiteralRows()
{
    const char* p = m_p;
    const char* const end = m_end;
    for (;;) {
        p = SkipSpaces(p, end);
        if (p == end || *p != '(')
            return false;
        ++p;
        for (;;) {
            p = SkipSpaces(p, end);
            if (p == end)
                return false;
            const char c = *p;
            if (c == '\'' || c == '"')
                p = PastLiteral(p);
            else if ((c == 'x' || c == 'X' || c == 'b' || c == 'B') && end - p > 1 && p[1] == '\'')
                p = PastLiteral(p + 1);
            else if (c == 'N' || c == 'n')
                p = PastNull(p, end);
            else
                p = PastNumber(p, end);
            // A literal run on into a name (1abc, NULLx) is a name.
            if (!p || (p < end && IsIdent(*p)))
                return false;
            p = SkipSpaces(p, end);
            if (p == end || *p != ',')
                break;
            ++p;
        }
        if (p == end || *p != ')')
            return false;
        p = SkipSpaces(p + 1, end);
        if (p == end || *p != ',') {
            m_p = p;
            return true;
        }
        ++p;
    }
}

ScriptToken CScriptLexer::Next()
{
    const ScriptToken token = Read();
    m_last = token.kind;
    return token;
}

ScriptToken CScriptLexer::Read()
{
    m_p = SkipSpaces(m_p, m_end);
    if (m_p == m_end) {
        if (m_bBuild)
            m_strSent.append(m_copied, static_cast<std::size_t>(m_end - m_copied));
        m_copied = m_end;
        return {};
    }
    const char* start = m_p;
    char c = *start;
    char next = start + 1 < m_end ? start[1] : '\0';
    switch (ClassOf(c)) {
    case kControl:
        m_p = m_end;
        return {EScriptToken::Bad, std::string_view(start, 1)};
    case kIdent:
        if ((c == 'x' || c == 'X' || c == 'b' || c == 'B') && next == '\'')
            return Quoted(start, start + 1);
        [[fallthrough]];
    case kDigit:
        return NumberOrWord(start);
    default:
        break;
    }
    if (c == '\'' || c == '"' || c == '`')
        return Quoted(start, start);
    // After a name the server reads a dot as the one between a database and
    // a name, whatever follows (victim.1parent, victim.1e5): no number.
    if (c == '.' && IsDigit(next) && m_last != EScriptToken::Word && m_last != EScriptToken::Name)
        return NumberOrWord(start);
    // Comments are never written by a save; what the server would skip in
    // them cannot be checked.
    if (c == '#' || (c == '-' && next == '-') || (c == '/' && next == '*')) {
        m_p = m_end;
        return {EScriptToken::Bad, std::string_view(start, 1)};
    }
    m_p = start + 1;
    return {EScriptToken::Punct, std::string_view(start, 1)};
}
