/*
 * Rewrites a table definition as one script line in a single pass from left to right. Convert
 * looks at the next byte and hands names, literals, line feeds and plain characters to a helper
 * that moves m_at past what it consumed. Literals are decoded to their bytes and then written
 * anew, quoted or in hex. What is allowed at a place is judged from the end of m_out and the stack
 * of open parentheses, so output must be appended strictly in order. On failure, out keeps what
 * was already appended.
 */
#include "archive/script/createtableline.h"

#include "archive/script/scriptformat.h"

#include <vector>

namespace {

bool IsLineBreaking(char c)
{
    return c == '\r' || c == '\n' || c == '\0' || c == '\x1A';
}

// n is the number of continuation bytes the lead byte asks for, and 4 marks a byte that cannot
// lead. Leads 0xC0 and 0xC1 are refused as overlong, and so is a sequence cut off by the end of
// the text.
bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (n == 4 || (n == 1 && c < 0xC2) || i + n >= text.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

// Only the text is folded to upper case, so word must be given in upper case. Spaces in it count.
bool EndsWithWord(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    std::string_view tail = text.substr(text.size() - word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = tail[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        if (c != word[i])
            return false;
    }
    return true;
}

// The byte a backslash escape of the server's stands for; the pattern
// escapes stay as printed, as the server keeps them too.
void AppendUnescaped(std::string& value, char c)
{
    switch (c) {
    case '0': value.push_back('\0'); break;
    case 'n': value.push_back('\n'); break;
    case 'r': value.push_back('\r'); break;
    case 'Z': value.push_back('\x1A'); break;
    case 't': value.push_back('\t'); break;
    case 'b': value.push_back('\b'); break;
    case '%':
    case '_':
        value.push_back('\\');
        value.push_back(c);
        break;
    default: value.push_back(c); break;
    }
}

class CDefinitionLine
{
public:
    CDefinitionLine(std::string& out, std::string_view text) : m_out(out), m_text(text) {}

    bool Convert(std::string& strWhy)
    {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            bool ok = true;
            // The line feed must be tested before IsLineBreaking, which would refuse it. Outside
            // names and literals, the other bytes of that set make the conversion fail.
            if (c == '`')
                ok = CopyName();
            else if (c == '\'' || c == '"')
                ok = ConvertLiteral(c);
            else if (c == '\n')
                BreakToSpace();
            else if (IsLineBreaking(c))
                ok = false;
            else
                CopyPlain(c);
            if (!ok) {
                strWhy = m_strWhy.empty() ? "определение не умещается в одну строку скрипта" : m_strWhy;
                return false;
            }
        }
        return true;
    }

private:
    void CopyPlain(char c)
    {
        // Looked up before the parenthesis is appended, while m_out still ends with the word in
        // front of it. Others, as in varchar(10), are pushed as false so that each ")" pops its
        // own entry.
        if (c == '(')
            m_memberLists.push_back(EndsWithWord(m_out, "ENUM") || EndsWithWord(m_out, "SET"));
        else if (c == ')' && !m_memberLists.empty())
            m_memberLists.pop_back();
        m_out.push_back(c);
        ++m_at;
    }

    void BreakToSpace()
    {
        m_out.push_back(' ');
        ++m_at;
        while (m_at < m_text.size() && m_text[m_at] == ' ')
            ++m_at;
    }

    // Copies the name as it stands, doubled backticks included, since the script doubles them too:
    // `a``b` stays the same.
    bool CopyName()
    {
        std::size_t start = m_at++;
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (IsLineBreaking(c)) {
                m_strWhy = "имя в определении содержит перевод строки или нулевой байт";
                return false;
            }
            if (c != '`')
                continue;
            if (m_at < m_text.size() && m_text[m_at] == '`') {
                ++m_at;
                continue;
            }
            m_out.append(m_text.substr(start, m_at - start));
            return true;
        }
        return false;
    }

    bool ConvertLiteral(char quote)
    {
        std::string value;
        ++m_at;
        for (;;) {
            if (m_at >= m_text.size())
                return false;
            char c = m_text[m_at++];
            // The escaped byte is consumed together with its backslash, so \' cannot end the
            // literal.
            if (c == '\\' && m_at < m_text.size()) {
                AppendUnescaped(value, m_text[m_at++]);
            } else if (c == quote) {
                if (m_at < m_text.size() && m_text[m_at] == quote) {
                    value.push_back(quote);
                    ++m_at;
                } else {
                    break;
                }
            } else {
                value.push_back(c);
            }
        }
        bool bUtf8 = IsUtf8(value);
        bool bCarried = bUtf8;
        for (char c : value)
            bCarried = bCarried && !IsLineBreaking(c);
        // Only quotes are doubled again; backslashes go out single. The server's 'a\\b' becomes
        // 'a\b'.
        if (bCarried) {
            m_out.push_back(quote);
            for (char c : value) {
                m_out.push_back(c);
                if (c == quote)
                    m_out.push_back(quote);
            }
            m_out.push_back(quote);
            return true;
        }
        // Must be asked before the introducer is appended, because the answer depends on how m_out
        // ends.
        if (!TakesExpression()) {
            m_strWhy = "строка в определении содержит перевод строки, нулевой байт или байты не в UTF-8";
            return false;
        }
        // The rest of the line is read as UTF-8; the introducer keeps a text
        // default converted into its column's character set as before.
        if (bUtf8)
            m_out += "_utf8mb4 ";
        AppendValue(m_out, value, EValueForm::Hex);
        return true;
    }

    // Whether a hex literal may stand where the literal stands: after
    // DEFAULT, or as an operand inside an expression, but never as a
    // comment or an ENUM/SET member.
    bool TakesExpression() const
    {
        if (EndsWithWord(m_out, "DEFAULT "))
            return true;
        // The outermost parenthesis holds the table's column list, so an expression is at least
        // two deep. In CHECK (`a` = '...') the depth is 2 and the last character is "=", so hex
        // may stand; a column's COMMENT is at depth 1 and may not.
        if (m_memberLists.empty() || m_memberLists.back() || m_memberLists.size() < 2)
            return false;
        std::size_t last = m_out.find_last_not_of(' ');
        return last != std::string::npos && std::string_view("(,=<>+-*/").find(m_out[last]) != std::string_view::npos;
    }

    std::string& m_out;
    std::string_view m_text;
    std::size_t m_at = 0;
    // Per open parenthesis: whether it holds ENUM or SET members.
    std::vector<bool> m_memberLists;
    // Set where a helper knows the precise reason; while empty, Convert gives its general one.
    std::string m_strWhy;
};

}  // namespace

bool AppendCreateTableLine(std::string& out, std::string_view definition, std::string& strWhy)
{
    return CDefinitionLine(out, definition).Convert(strWhy);
}
