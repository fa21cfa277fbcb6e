/*
 * Splits a script line into tokens and, in the same pass, builds in strSent the text to send: the
 * line with each backslash inside a string literal doubled. A backslash is an ordinary character
 * here, while MySQL by default reads it as an escape. m_p is the reading position, and m_copied
 * marks how much of the line strSent already holds. The rest is appended when Next reaches the
 * end, so strSent is complete only then. The rows of an INSERT can be read by LiteralRows instead,
 * which accepts literals alone.
 */
#include "archive/scriptlexer.h"

#include <array>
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

// The order matters: the control range is filled first, then the white space within it is
// overwritten. Bytes from 0x80 up continue an identifier, so a UTF-8 name stays in one piece.
// Quotes and other punctuation are left as kOther.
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
    // char may be signed, and a byte such as 0xD0 would then index before the table.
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

}  // namespace

CScriptLexer::CScriptLexer(std::string_view line, std::string& strSent)
    : m_p(line.data()), m_end(line.data() + line.size()), m_copied(m_p), m_backslash(m_p), m_strSent(strSent)
{
    m_strSent.clear();
    FindBackslash(m_p);
}

void CScriptLexer::FindBackslash(const char* pFrom)
{
    const void* found = std::memchr(pFrom, '\\', static_cast<std::size_t>(m_end - pFrom));
    // m_end stands for none left, which ends the loop in DoubleBackslashesBefore; a line without
    // backslashes is searched just once.
    m_backslash = found ? static_cast<const char*>(found) : m_end;
}

// Backslashes before pLimit that lie outside a literal (in names) are passed
// over; those from pStart on are inside the literal being read.
void CScriptLexer::DoubleBackslashesBefore(const char* pStart, const char* pLimit)
{
    while (m_backslash < pLimit) {
        if (m_backslash >= pStart) {
            m_strSent.append(m_copied, static_cast<std::size_t>(m_backslash + 1 - m_copied));
            m_strSent.push_back('\\');
            m_copied = m_backslash + 1;
        }
        FindBackslash(m_backslash + 1);
    }
}

ScriptToken CScriptLexer::Quoted(const char* pStart, const char* pQuote)
{
    const char quote = *pQuote;
    const char* p = pQuote + 1;
    for (;;) {
        const void* found = std::memchr(p, quote, static_cast<std::size_t>(m_end - p));
        if (!found) {
            m_p = m_end;
            return {EScriptToken::Bad, std::string_view(pStart, m_end - pStart)};
        }
        const char* close = static_cast<const char*>(found);
        // Names are left as they are, since a backslash is no escape between backticks.
        if (quote != '`')
            DoubleBackslashesBefore(pQuote, close);
        // A doubled quote belongs to the text: in 'it''s' the search goes on behind the pair and
        // ends at the last quote.
        if (close + 1 < m_end && close[1] == quote) {
            p = close + 2;
            continue;
        }
        m_p = close + 1;
        EScriptToken kind = quote == '`' ? EScriptToken::Name : EScriptToken::String;
        return {kind, std::string_view(pStart, m_p - pStart)};
    }
}

// Takes the longest run and then decides: 12, 1.5, 1e5 and 0x1F are Numbers, while 12ab, 0x1G and
// 1e are Words, because identifier bytes follow the last digit that fits.
ScriptToken CScriptLexer::NumberOrWord(const char* pStart)
{
    auto token = [&](EScriptToken kind, const char* end) {
        m_p = end;
        return ScriptToken{kind, std::string_view(pStart, end - pStart)};
    };
    auto identEnd = [&](const char* p) {
        while (p < m_end && IsIdent(*p))
            ++p;
        return p;
    };
    if (!IsDigit(*pStart) && *pStart != '.')
        return token(EScriptToken::Word, identEnd(pStart));

    // 0x.. and 0b.. (lower case only); otherwise an identifier that starts with digits.
    if (m_end - pStart > 2 && pStart[0] == '0' && (pStart[1] == 'x' || pStart[1] == 'b')) {
        bool bHex = pStart[1] == 'x';
        const char* p = pStart + 2;
        while (p < m_end && (bHex ? IsHexDigit(*p) : (*p == '0' || *p == '1')))
            ++p;
        const char* end = identEnd(p);
        return token(p == end && p > pStart + 2 ? EScriptToken::Number : EScriptToken::Word, end);
    }

    const char* p = pStart;
    while (p < m_end && IsDigit(*p))
        ++p;
    if (p < m_end && *p == '.') {
        ++p;
        while (p < m_end && IsDigit(*p))
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        if (exponent < m_end && (*exponent == '+' || *exponent == '-'))
            ++exponent;
        if (exponent < m_end && IsDigit(*exponent)) {
            p = exponent;
            while (p < m_end && IsDigit(*p))
                ++p;
        }
    }
    if (p < m_end && IsIdent(*p))
        return token(EScriptToken::Word, identEnd(p));
    return token(EScriptToken::Number, p);
}

void CScriptLexer::SkipSpace()
{
    while (m_p < m_end && ClassOf(*m_p) == kSpace)
        ++m_p;
}

bool CScriptLexer::Literal()
{
    if (m_p == m_end)
        return false;
    const char* start = m_p;
    char c = *start;
    char next = start + 1 < m_end ? start[1] : '\0';
    if (c == '\'' || c == '"')
        return Quoted(start, start).kind == EScriptToken::String;
    if ((c == 'x' || c == 'X' || c == 'b' || c == 'B') && next == '\'')
        return Quoted(start, start + 1).kind == EScriptToken::String;
    if (c == 'N' || c == 'n') {
        ScriptToken word = NumberOrWord(start);
        // The whole word is read first, so NULLIF and NOW fail on their length, and so does N'a',
        // whose word is just N.
        return word.text.size() == 4 && (word.text[1] | 0x20) == 'u' && (word.text[2] | 0x20) == 'l' &&
               (word.text[3] | 0x20) == 'l';
    }
    if (c == '-' || c == '+') {
        ++start;
        if (start == m_end)
            return false;
    }
    if (!IsDigit(*start) && *start != '.')
        return false;
    return NumberOrWord(start).kind == EScriptToken::Number;
}

// Must start right after VALUES and needs at least one row with at least one value. For
// (1,'a'),(2,NULL); it returns true with m_p on the ";", which the next call of Next reads. A
// call, an expression such as 1+1 or a comma after the last row gives false, with m_p left
// wherever the reading stopped.
bool CScriptLexer::LiteralRows()
{
    for (;;) {
        SkipSpace();
        if (m_p == m_end || *m_p != '(')
            return false;
        ++m_p;
        for (;;) {
            SkipSpace();
            if (!Literal())
                return false;
            SkipSpace();
            if (m_p == m_end || *m_p != ',')
                break;
            ++m_p;
        }
        if (m_p == m_end || *m_p != ')')
            return false;
        ++m_p;
        SkipSpace();
        if (m_p == m_end || *m_p != ',')
            return true;
        ++m_p;
    }
}

ScriptToken CScriptLexer::Next()
{
    SkipSpace();
    if (m_p == m_end) {
        m_strSent.append(m_copied, static_cast<std::size_t>(m_end - m_copied));
        m_copied = m_end;
        return {};
    }
    const char* start = m_p;
    char c = *start;
    char next = start + 1 < m_end ? start[1] : '\0';
    switch (ClassOf(c)) {
    case kControl:
        // The rest of the line is given up. The next call would report a plain end, so a caller
        // must stop at the first Bad.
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
    if (c == '.' && IsDigit(next))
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

bool LineToSend(std::string_view line, std::string& strSent)
{
    // The tokens are not used, but they must be read to the end for strSent to get its tail. On
    // false strSent holds only a part of the line and is not to be sent.
    CScriptLexer lexer(line, strSent);
    for (;;) {
        ScriptToken token = lexer.Next();
        if (token.kind == EScriptToken::End)
            return true;
        if (token.kind == EScriptToken::Bad)
            return false;
    }
}
