/*
 * Cuts the plain, FULLTEXT and SPATIAL keys out of one CREATE TABLE line and rewrites them as ADD
 * clauses for a later ALTER TABLE. A single lexer passes over the line once, so head, member list
 * and table options are read strictly in that order, each going on where the last stopped. Members
 * are kept with their byte offsets, judged once the options are known, and only then is the text
 * put together by copying around the cut pieces.
 */
#include "archive/script/definitionkeys.h"

#include "archive/script/scriptlexer.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The engines whose ALTER TABLE builds added keys from the rows in one pass.
constexpr std::string_view kKeyBuildingEngines[] = {"InnoDB", "MyISAM", "Aria"};

// A name token's text without its backticks, the doubled ones made single.
std::string Unquoted(const ScriptToken& token)
{
    std::string out;
    const std::string_view text = token.text.substr(1, token.text.size() - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // Steps over the second of a doubled pair, so `a``b` comes out as a`b.
        if (text[i] == '`')
            ++i;
    }
    return out;
}

bool IsWord(const ScriptToken& token, std::string_view word)
{
    return token.kind == EScriptToken::Word && SameWord(token.text, word);
}

bool IsPunct(const ScriptToken& token, char c)
{
    return token.kind == EScriptToken::Punct && token.text[0] == c;
}

// One member of the parenthesised list: a column, a key or a constraint.
struct Member
{
    std::size_t nBegin = 0;  // its first byte in the line
    std::size_t nEnd = 0;    // past its last
    std::size_t nComma = 0;  // the comma before it; 0 for the first
    std::vector<ScriptToken> tokens;
    bool bBuiltAfter = false;
};

// Good for one Split, since the lexer cannot go back and the members pile up. Tokens and the
// AUTO_INCREMENT text are views into the line, which must outlive the reader.
class CDefinitionReader
{
public:
    explicit CDefinitionReader(std::string_view line) : m_line(line), m_lexer(line, m_unused, false) {}

    bool Split(DefinitionKeys& keys)
    {
        if (!Head() || !Members() || !Options())
            return false;
        std::set<std::string> virtualColumns;
        std::string autoColumn;
        std::string primaryFirst;
        std::size_t nFullText = 0;
        bool bAny = false;
        for (Member& member : m_members) {
            const ScriptToken& first = member.tokens.front();
            if (first.kind == EScriptToken::Name) {
                if (!Column(member, virtualColumns, autoColumn))
                    return false;
                continue;
            }
            if (IsWord(first, "PRIMARY")) {
                // The first backticked name in the clause is taken as the key's first column: id
                // for PRIMARY KEY (`id`,`n`).
                const auto name = std::ranges::find(member.tokens, EScriptToken::Name, &ScriptToken::kind);
                if (name == member.tokens.end())
                    return false;
                primaryFirst = Unquoted(*name);
                continue;
            }
            if (IsWord(first, "FULLTEXT"))
                ++nFullText;
            member.bBuiltAfter = IsWord(first, "KEY") || IsWord(first, "INDEX") || IsWord(first, "FULLTEXT") ||
                                 IsWord(first, "SPATIAL");
            if (member.bBuiltAfter) {
                // A key is cut together with the comma before it; one that opens the list has
                // none, and cutting it would leave a stray comma behind.
                if (member.nComma == 0 || OnVirtualColumn(member, virtualColumns))
                    return false;
                bAny = true;
            } else if (!IsWord(first, "UNIQUE") && !IsWord(first, "CONSTRAINT") && !IsWord(first, "CHECK")) {
                return false;
            }
        }
        // The server wants an AUTO_INCREMENT column indexed from the start, so it must lead the
        // primary key, which stays in; a column led only by a plain key would lose its index with
        // the cut.
        if (!bAny || primaryFirst.empty() || (!autoColumn.empty() && autoColumn != primaryFirst) ||
            (m_bInnoDB && nFullText > 1))
            return false;
        Write(keys);
        return true;
    }

private:
    ScriptToken Next()
    {
        ScriptToken token = m_lexer.Next();
        // Never in a definition the check let through; refused here too.
        if (token.kind == EScriptToken::Bad)
            m_bBad = true;
        // Only bare words count, so a column `period` in backticks passes. The flag is never
        // cleared, and the loops in Members and Options stop on it.
        if (IsWord(token, "REFERENCES") || IsWord(token, "FOREIGN") || IsWord(token, "PERIOD") ||
            IsWord(token, "OVERLAPS") || IsWord(token, "VERSIONING"))
            m_bBad = true;
        return token;
    }

    bool Head()
    {
        return IsWord(Next(), "CREATE") && IsWord(Next(), "TABLE") && Next().kind == EScriptToken::Name &&
               IsPunct(Next(), '(');
    }

    // Up to the parenthesis that closes the list.
    bool Members()
    {
        // Starts at 1 because Head has read the opening parenthesis. The comma in decimal(10,2) is
        // met at depth 2 and so ends no member.
        int nDepth = 1;
        Member member;
        for (ScriptToken token = Next(); !m_bBad; token = Next()) {
            if (token.kind == EScriptToken::End)
                return false;
            const bool bEnds = nDepth == 1 && (IsPunct(token, ',') || IsPunct(token, ')'));
            if (bEnds) {
                if (member.tokens.empty())
                    return false;
                member.nEnd = static_cast<std::size_t>(member.tokens.back().text.data() +
                                                       member.tokens.back().text.size() - m_line.data());
                m_members.push_back(std::move(member));
                member = Member{};
                if (IsPunct(token, ')'))
                    return true;
                member.nComma = static_cast<std::size_t>(token.text.data() - m_line.data());
                continue;
            }
            if (IsPunct(token, '('))
                ++nDepth;
            else if (IsPunct(token, ')'))
                --nDepth;
            if (member.tokens.empty())
                member.nBegin = static_cast<std::size_t>(token.text.data() - m_line.data());
            member.tokens.push_back(token);
        }
        return false;
    }

    // The table options after the list, partitions included.
    bool Options()
    {
        // Words inside parentheses are passed over, so an ENGINE given within a partition list is
        // not taken for the table's. A line with no ENGINE outside them is refused.
        int nDepth = 0;
        bool bEngine = false;
        for (ScriptToken token = Next(); !m_bBad; token = Next()) {
            if (token.kind == EScriptToken::End || IsPunct(token, ';'))
                return bEngine;
            if (IsPunct(token, '('))
                ++nDepth;
            else if (IsPunct(token, ')'))
                --nDepth;
            if (nDepth != 0)
                continue;
            if (IsWord(token, "ENGINE")) {
                token = Next();
                if (IsPunct(token, '='))
                    token = Next();
                bEngine = std::ranges::any_of(kKeyBuildingEngines, [&](std::string_view e) { return IsWord(token, e); });
                if (!bEngine)
                    return false;
                m_bInnoDB = IsWord(token, "InnoDB");
            } else if (IsWord(token, "AUTO_INCREMENT")) {
                token = Next();
                if (IsPunct(token, '='))
                    token = Next();
                if (token.kind != EScriptToken::Number)
                    return false;
                m_autoIncrement = token.text;
            }
        }
        return false;
    }

    // Gathers what keys are judged by. Split checks a key against the virtual columns met so far,
    // so it relies on columns standing before the keys.
    static bool Column(const Member& member, std::set<std::string>& virtualColumns, std::string& autoColumn)
    {
        const std::string name = Unquoted(member.tokens.front());
        for (const ScriptToken& token : member.tokens) {
            if (IsWord(token, "VIRTUAL"))
                virtualColumns.insert(name);
            if (IsWord(token, "AUTO_INCREMENT")) {
                if (!autoColumn.empty())
                    return false;
                autoColumn = name;
            }
            // A key in a column's own definition is not the save's form.
            if (IsWord(token, "KEY") || IsWord(token, "UNIQUE"))
                return false;
        }
        return true;
    }

    // Compares every name in the member, the key's own included: KEY `v` (`a`) is refused as well
    // when a column `v` is VIRTUAL, which only forgoes the split.
    static bool OnVirtualColumn(const Member& member, const std::set<std::string>& virtualColumns)
    {
        return std::ranges::any_of(member.tokens, [&](const ScriptToken& token) {
            return token.kind == EScriptToken::Name && virtualColumns.contains(Unquoted(token));
        });
    }

    // Copies the stretches between cut members, each cut running from the comma before a key to
    // the key's last byte. From (`id` int, PRIMARY KEY (`id`), KEY `a` (`n`)) the definition keeps
    // (`id` int, PRIMARY KEY (`id`)) and the clauses become ADD KEY `a` (`n`).
    void Write(DefinitionKeys& keys) const
    {
        std::string clauses;
        std::size_t nCopied = 0;
        keys.strCreate.clear();
        for (const Member& member : m_members) {
            if (!member.bBuiltAfter)
                continue;
            keys.strCreate.append(m_line.substr(nCopied, member.nComma - nCopied));
            nCopied = member.nEnd;
            clauses += clauses.empty() ? "ADD " : ", ADD ";
            clauses.append(m_line.substr(member.nBegin, member.nEnd - member.nBegin));
        }
        keys.strCreate.append(m_line.substr(nCopied));
        if (!m_autoIncrement.empty())
            clauses.append(", AUTO_INCREMENT=").append(m_autoIncrement);
        // The clauses are to be read by the server as they stand, so backslashes in literals are
        // doubled here: 'a\b' becomes 'a\\b'. The lexer appends the last stretch only on returning
        // End, hence the empty loop. strCreate stays undoubled, as a script line.
        CScriptLexer sent(clauses, keys.strAddKeys);
        while (sent.Next().kind != EScriptToken::End) {
        }
    }

    std::string_view m_line;
    // Must be declared before m_lexer, whose constructor clears it through a reference.
    std::string m_unused;
    CScriptLexer m_lexer;
    std::vector<Member> m_members;
    std::string_view m_autoIncrement;
    bool m_bInnoDB = false;
    bool m_bBad = false;
};

}  // namespace

bool SplitDefinitionKeys(std::string_view line, DefinitionKeys& keys)
{
    DefinitionKeys split;
    if (!CDefinitionReader(line).Split(split))
        return false;
    keys = std::move(split);
    return true;
}
