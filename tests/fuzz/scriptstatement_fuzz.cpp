// libFuzzer target of the statement check: besides running clean under the
// sanitizers, every line it takes must be one of the format's statements on
// an archive-index table of the target database, read here again as the
// server reads the text sent, without the check's own code.
#include "archive/script/scriptstatement.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Word is unquoted text and Name is text in backticks. Keeping them apart lets the checks demand a
// quoted table and keeps a quoted `select` from passing for the keyword. Punct is a single
// character.
enum class EKind
{
    Word,
    Name,
    String,
    Number,
    Punct,
};

struct Token
{
    EKind kind;
    std::string text;  // a name or string without quotes, escapes resolved
};

// The abort is what makes libFuzzer keep the input as a finding. The line is printed with its
// length because a string_view need not end in a zero byte.
[[noreturn]] void Fail(std::string_view line, const char* why)
{
    std::fprintf(stderr, "accepted, but %s: %.*s\n", why, static_cast<int>(line.size()), line.data());
    std::abort();
}

// Bytes from 0x80 up count as part of a name, so a UTF-8 name stays one token. The cast is needed
// where char is signed and such bytes would be negative.
bool IsIdent(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The server's reading: backslash escapes and doubled quotes in strings,
// doubled backticks in names; comments are no token but a failure.
std::vector<Token> ServerTokens(std::string_view sent, std::string_view line)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < sent.size()) {
        char c = sent[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        // Reached only outside quotes, since quoted text is consumed whole below. Two minuses are
        // refused whatever follows them, which is stricter than the server, as it wants white
        // space after them.
        if (c == '#' || (c == '-' && i + 1 < sent.size() && sent[i + 1] == '-') ||
            (c == '/' && i + 1 < sent.size() && sent[i + 1] == '*'))
            Fail(line, "it holds a comment");
        // A hexadecimal or bit literal such as x'41' becomes one String token with the text 41.
        // Without this the x would be read as a word of its own.
        bool bPrefixed = (c == 'x' || c == 'X' || c == 'b' || c == 'B') && i + 1 < sent.size() && sent[i + 1] == '\'';
        if (c == '\'' || c == '"' || c == '`' || bPrefixed) {
            if (bPrefixed)
                ++i;
            const char quote = sent[i++];
            Token token{quote == '`' ? EKind::Name : EKind::String, {}};
            for (;;) {
                if (i >= sent.size())
                    Fail(line, "a quote is not closed");
                // Escapes and doubled quotes are tried before the closing quote, or 'a\'b' and
                // 'it''s' would end too early. An escape keeps its second character as it is, so
                // \n gives n, which is enough because no check compares the contents of strings.
                // In backticks a backslash is an ordinary character.
                if (quote != '`' && sent[i] == '\\' && i + 1 < sent.size()) {
                    token.text.push_back(sent[i + 1]);
                    i += 2;
                } else if (sent[i] == quote && i + 1 < sent.size() && sent[i + 1] == quote) {
                    token.text.push_back(quote);
                    i += 2;
                } else if (sent[i] == quote) {
                    ++i;
                    break;
                } else {
                    token.text.push_back(sent[i++]);
                }
            }
            tokens.push_back(std::move(token));
            continue;
        }
        // Right after a name the server reads a dot as the one before a
        // qualified name, whatever follows it (victim.1parent, victim .1e5).
        const bool bAfterName = !tokens.empty() && (tokens.back().kind == EKind::Word || tokens.back().kind == EKind::Name);
        if (IsIdent(c) ||
            (c == '.' && !bAfterName && i + 1 < sent.size() && sent[i + 1] >= '0' && sent[i + 1] <= '9')) {
            std::size_t start = i;
            // Only a first guess from the first character: 12ab starts as a number and is turned
            // into a Word further down.
            bool bNumber = (c >= '0' && c <= '9') || c == '.';
            // A sign belongs to the token only as an exponent's, after digits
            // and a dot: 1W5E-07 is the name 1W5E, a minus and 07.
            auto mantissa = [&] {
                // Called with i on the sign, so this is the text before the e. For 1.5e-7 it is
                // 1.5 and the minus belongs to the number; for 1W5E-07 it is 1W5 and the token
                // ends there. The first character is always taken by an earlier condition, so i -
                // 1 stays within the token.
                std::string_view before = sent.substr(start, i - 1 - start);
                return !before.empty() && before.find_first_not_of("0123456789.") == std::string_view::npos;
            };
            while (i < sent.size() && (IsIdent(sent[i]) || (bNumber && sent[i] == '.') ||
                                       (bNumber && (sent[i] == '+' || sent[i] == '-') &&
                                        (sent[i - 1] == 'e' || sent[i - 1] == 'E') && mantissa())))
                ++i;
            std::string text(sent.substr(start, i - start));
            if (bNumber) {
                // The prefix is skipped, so 0x1F is judged by 1F. A bare 0x is too short for this,
                // and its x then makes it a Word.
                bool bHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'b');
                for (std::size_t k = bHex ? 2 : 0; k < text.size(); ++k) {
                    char d = text[k];
                    bool bDigit = (d >= '0' && d <= '9') || d == '.' || d == '+' || d == '-' ||
                                  (bHex ? ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')) : (d == 'e' || d == 'E'));
                    bNumber = bNumber && bDigit;
                }
            }
            tokens.push_back({bNumber ? EKind::Number : EKind::Word, std::move(text)});
            continue;
        }
        // Anything else is one token per character, so <> arrives as two and has to be asked for
        // as two.
        tokens.push_back({EKind::Punct, std::string(1, c)});
        ++i;
    }
    return tokens;
}

// A cursor over the tokens. The methods returning bool take a token when it fits and otherwise
// leave the position alone, so they can be chained as alternatives. Words, Table, End and Rows
// treat a mismatch as final and call Fail.
class CShape
{
public:
    CShape(const std::vector<Token>& tokens, std::string_view line) : m_tokens(tokens), m_line(line) {}

    // The word must be given in capitals: clearing bit 0x20 turns d (0x64) into D (0x44), so the
    // text matches in either case. Lengths are compared first, which keeps the index within both
    // texts.
    bool Word(std::string_view word)
    {
        if (m_at >= m_tokens.size() || m_tokens[m_at].kind != EKind::Word || m_tokens[m_at].text.size() != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((m_tokens[m_at].text[i] & ~0x20) != word[i])
                return false;
        ++m_at;
        return true;
    }
    bool Punct(char c)
    {
        if (m_at >= m_tokens.size() || m_tokens[m_at].kind != EKind::Punct || m_tokens[m_at].text[0] != c)
            return false;
        ++m_at;
        return true;
    }
    bool Is(EKind kind)
    {
        if (m_at >= m_tokens.size() || m_tokens[m_at].kind != kind)
            return false;
        ++m_at;
        return true;
    }
    void Words(std::initializer_list<std::string_view> words)
    {
        for (std::string_view word : words)
            if (!Word(word))
                Fail(m_line, "its words are not the format's");
    }
    void Table(const std::string& table)
    {
        if (m_at >= m_tokens.size() || m_tokens[m_at].kind != EKind::Name || m_tokens[m_at].text != table)
            Fail(m_line, "its table is not the one named");
        ++m_at;
        // A dot here means that the name just read was a database and the table is still to come,
        // as in `a`.`b`.
        if (m_at < m_tokens.size() && m_tokens[m_at].kind == EKind::Punct && m_tokens[m_at].text == ".")
            Fail(m_line, "its table is of another database");
    }
    void End()
    {
        // One semicolon is optional. A second one remains as a token and fails the test below.
        Punct(';');
        if (m_at != m_tokens.size())
            Fail(m_line, "more follows the statement");
    }
    bool Literal()
    {
        // The sign is optional, so the outcome is ignored. Anything that is not a constant, such
        // as a function call or a column, matches none of the three kinds.
        Punct('-') || Punct('+');
        return Is(EKind::Number) || Is(EKind::String) || Word("NULL");
    }
    void Rows()
    {
        // Both loops run at least once and go on only after a comma, so an empty row, an empty
        // list and a trailing comma all fail. The number of values per row is not compared.
        do {
            if (!Punct('('))
                Fail(m_line, "a row is not in parentheses");
            do {
                if (!Literal())
                    Fail(m_line, "a value is no literal");
            } while (Punct(','));
            if (!Punct(')'))
                Fail(m_line, "a row is not closed");
        } while (Punct(','));
    }

private:
    // A reference and no copy: the token vector must outlive this object.
    const std::vector<Token>& m_tokens;
    std::string_view m_line;
    std::size_t m_at = 0;
};

// Fixed lines are compared with the line as read, the others by the tokens of the text sent. A
// return means that the statement passed, as every objection ends in Fail.
void CheckAccepted(std::string_view line, long nLine, const ScriptStatement& statement, const std::string& sent)
{
    using E = EScriptStatement;
    const std::string& table = statement.table;
    const bool bTable = statement.kind == E::DropTable || statement.kind == E::CreateTable ||
                        statement.kind == E::LockTable || statement.kind == E::Insert || statement.kind == E::RowCount;
    // Holds in both directions: these five kinds must name a table and all the others must leave
    // it empty.
    if (bTable != !table.empty())
        Fail(line, "a table is told where none is named, or none where one is");
    if (bTable && (table.size() != 16 || table.find("index_") == std::string::npos))
        Fail(line, "its table is no archive-index table");
    // Done before the switch, so a comment or an open quote fails every kind, including those
    // compared as plain text.
    std::vector<Token> tokens = ServerTokens(sent, line);
    CShape shape(tokens, line);
    switch (statement.kind) {
    case E::TextNames:
        if (line != "SET NAMES utf8mb4;")
            Fail(line, "it is not SET NAMES utf8mb4");
        return;
    case E::BinaryNames:
        if (line != "SET NAMES binary;")
            Fail(line, "it is not SET NAMES binary");
        return;
    case E::SetTimeZone:
        if (line != "SET time_zone = '+00:00';")
            Fail(line, "it is not the time zone line");
        return;
    case E::Marker: {
        // The server reads the number as a number: 03 is 3.
        shape.Words({"DO"});
        if (nLine != 1 || !shape.Is(EKind::String) || !shape.Punct(',') || !shape.Is(EKind::Number) ||
            !line.starts_with("DO 'tolmarin script', "))
            Fail(line, "it is not the first line of the format");
        shape.End();
        // Takes what follows the last comma and strips spaces and zeros: " 03;" becomes "3;",
        // which passes. The min covers a text of nothing but zeros, where the search finds no
        // position.
        std::string_view number = line.substr(line.rfind(',') + 1);
        number.remove_prefix(std::min(number.find_first_not_of(" 0"), number.size()));
        if (!number.starts_with("2") && !number.starts_with("3"))
            Fail(line, "it is not the first line of the format");
        // After the digit only spaces and semicolons may follow, so 31 and 3.5 are refused.
        if (number.size() > 1 && number.find_first_not_of(" ;", 1) != std::string_view::npos)
            Fail(line, "it is not the first line of the format");
        return;
    }
    case E::Digest:
        // The 40 bytes are a 22-byte opening, 16 lower-case hexadecimal digits and the closing
        // quote with its semicolon. The size is tested first, so the substr stays in range.
        if (line.size() != 40 || !line.starts_with("DO 'tolmarin block', '") || !line.ends_with("';") ||
            line.substr(22, 16).find_first_not_of("0123456789abcdef") != std::string_view::npos)
            Fail(line, "it is not a digest line");
        return;
    case E::End:
        shape.Words({"DO"});
        if (!shape.Is(EKind::String) || !shape.Punct(',') || !shape.Is(EKind::Number) ||
            !line.starts_with("DO 'tolmarin script end', "))
            Fail(line, "it is not the end line");
        shape.End();
        return;
    case E::DropTable:
        shape.Words({"DROP", "TABLE", "IF", "EXISTS"});
        shape.Table(table);
        shape.End();
        return;
    case E::LockTable:
        shape.Words({"LOCK", "TABLES"});
        shape.Table(table);
        // WRITE must follow the one table directly, so a list of tables or another lock mode fails
        // here.
        shape.Words({"WRITE"});
        shape.End();
        return;
    case E::Unlock:
        shape.Words({"UNLOCK", "TABLES"});
        shape.End();
        return;
    case E::RowCount:
        shape.Words({"SELECT", "COUNT"});
        if (!shape.Punct('(') || !shape.Punct('*') || !shape.Punct(')'))
            Fail(line, "it is not the row count");
        shape.Words({"FROM"});
        shape.Table(table);
        // The HAVING clause lets the row through only when the count differs from the number, so
        // an empty result means that the count is right.
        shape.Words({"HAVING", "COUNT"});
        if (!shape.Punct('(') || !shape.Punct('*') || !shape.Punct(')') || !shape.Punct('<') || !shape.Punct('>') ||
            !shape.Is(EKind::Number))
            Fail(line, "it is not the row count");
        shape.End();
        return;
    case E::Insert:
        shape.Words({"INSERT", "INTO"});
        shape.Table(table);
        // The column list may be missing, but once opened it needs at least one name in backticks.
        if (shape.Punct('(')) {
            do {
                if (!shape.Is(EKind::Name))
                    Fail(line, "a column is no name");
            } while (shape.Punct(','));
            if (!shape.Punct(')'))
                Fail(line, "the column list is not closed");
        }
        // VALUES is required here and only rows may follow, which shuts out INSERT ... SELECT and
        // an ON DUPLICATE KEY part.
        shape.Words({"VALUES"});
        shape.Rows();
        shape.End();
        return;
    case E::CreateTable: {
        shape.Words({"CREATE", "TABLE"});
        shape.Table(table);
        if (!shape.Punct('('))
            Fail(line, "no definition follows the table");
        // The definition is not parsed. All tokens are searched for what must not occur, starting
        // again from the first.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            // A decimal point is part of its Number token, so DEFAULT 1.5 does not trip this.
            if (token.kind == EKind::Punct && token.text == ".")
                Fail(line, "it names an object of another database");
            if (token.kind == EKind::Punct && token.text == ";" && i + 1 != tokens.size())
                Fail(line, "a second statement follows");
            // Gives empty text for anything but a Word, so a column named `union` or a comment
            // string holding select is not taken for the keyword.
            auto upper = [&](std::size_t k) {
                std::string text = tokens[k].kind == EKind::Word ? tokens[k].text : std::string();
                for (char& c : text)
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 32);
                return text;
            };
            const std::string word = upper(i);
            const std::string before = i > 0 ? upper(i - 1) : std::string();
            // DIRECTORY counts only straight after DATA or INDEX, so the word alone is no
            // objection.
            if (word == "SELECT" || word == "CONNECTION" || word == "UNION" ||
                (word == "DIRECTORY" && (before == "DATA" || before == "INDEX")))
                Fail(line, "it builds the table from elsewhere or keeps its data there");
        }
        return;
    }
    case E::Refused:
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A script line: the bytes up to a line end, never empty.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Without a line end find gives npos and the whole input is the line.
    std::string_view line = input.substr(0, input.find('\n'));
    if (line.empty() || line.find('\0') != std::string_view::npos)
        return 0;
    // Kept from run to run and shared by all four calls, so each check must set them anew: a table
    // left over from an earlier line would trip the table test.
    static ScriptStatement statement;
    static std::string sent;
    for (long nLine : {1L, 2L}) {
        for (EScriptCheck check : {EScriptCheck::Head, EScriptCheck::Whole}) {
            CheckScriptStatement(line, nLine, statement, sent, check);
            // The Head pass runs only for the sanitizers; its outcome is not judged.
            if (check == EScriptCheck::Whole && statement.kind != EScriptStatement::Refused)
                CheckAccepted(line, nLine, statement, sent);
        }
    }
    return 0;
}
