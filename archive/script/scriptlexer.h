#pragma once

#include <string>
#include <string_view>

enum class EScriptToken
{
    End,
    Word,    // keyword or unquoted identifier
    Name,    // `name`, backticks inside doubled
    String,  // '...' or "..." (the quote doubled inside), X'..', B'..'
    Number,  // decimal, 0x.., 0b..
    Punct,   // any other single byte
    Bad,     // a comment, an unterminated quote, a control byte: never sent
};

// Whether a word is the keyword, in the letters of either case, as the server
// reads keywords.
bool SameWord(std::string_view a, std::string_view b);

struct ScriptToken
{
    EScriptToken kind = EScriptToken::End;
    std::string_view text;  // the token's bytes in the line, quotes included
};

// Splits one script line into tokens as the server reads it, and builds the
// line to send. The script keeps backslashes raw, and the session reads them
// as escapes, so the line goes out with every backslash inside a quoted
// literal doubled and every other byte as it is: names in backticks, hex
// literals and keywords reach the server unchanged. The text to send is
// complete once Next has returned End; a line is lexed once, front to back.
// Unless bBuild: then the line is only read, and strSent stays empty.
class CScriptLexer
{
public:
    CScriptLexer(std::string_view line, std::string& strSent, bool bBuild = true);

    ScriptToken Next();

    // Reads, right after the word VALUES, the row groups of an INSERT:
    // (literal, ...),(...) where a literal is a number, NULL or a quoted or
    // hex or bit literal, and nothing else. The bulk of a script, read here
    // without building tokens. False when anything else comes first.
    bool LiteralRows();

private:
    ScriptToken Read();
    const char* PastLiteral(const char* pQuote);
    ScriptToken Quoted(const char* pStart, const char* pQuote);
    ScriptToken NumberOrWord(const char* pStart);

    const char* m_p;
    const char* m_end;
    const char* m_copied;  // the bytes before it are in m_strSent
    std::string& m_strSent;
    bool m_bBuild;
    EScriptToken m_last = EScriptToken::End;
};
