/*
 * Tells which statement of the script format one line is and refuses everything else.
 * CheckScriptStatement resets the caller's result, compares the line with the fixed texts and
 * hands what is left to a parser, which holds one token of lookahead and takes the next ones from
 * the lexer. The heads are tried in turn, and the method behind the matching one reads the rest
 * into the shared ScriptStatement. The kind stays Refused until a method has accepted the line, so
 * a path that stops early refuses it.
 */
#include "archive/script/scriptstatement.h"

#include "archive/common/archiveindexname.h"
#include "archive/script/scriptlexer.h"
#include "archive/script/scriptlines.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view kNotAllowed = kNotAllowedLine;
constexpr std::string_view kNotIndexTable = "команда не допускается в скрипте: таблица не из архивного индекса";
constexpr std::string_view kQualified = "команда не допускается в скрипте: таблица другой базы данных";
constexpr std::string_view kNotLiteral = "команда не допускается в скрипте: в INSERT допускаются только значения";
constexpr std::string_view kCreateSelect = "команда не допускается в скрипте: CREATE TABLE ... SELECT";
constexpr std::string_view kCreateLike = "команда не допускается в скрипте: CREATE TABLE ... LIKE";
constexpr std::string_view kCreateAs = "команда не допускается в скрипте: CREATE TABLE ... AS";
constexpr std::string_view kDataDirectory = "команда не допускается в скрипте: DATA DIRECTORY";
constexpr std::string_view kIndexDirectory = "команда не допускается в скрипте: INDEX DIRECTORY";
constexpr std::string_view kConnection = "команда не допускается в скрипте: CONNECTION";
constexpr std::string_view kUnion = "команда не допускается в скрипте: UNION";
constexpr std::string_view kOutsideEngine =
    "команда не допускается в скрипте: ENGINE, чьи данные вне сервера или в других таблицах";

// The engines whose tables keep their data in the server's own files, which
// a save reads rows from; any other may reach other servers, files outside
// the data directory, or other tables.
constexpr std::string_view kOwnDataEngines[] = {"InnoDB", "XtraDB", "MyISAM", "Aria",   "MEMORY",
                                                "HEAP",   "ARCHIVE", "CSV",   "RocksDB"};

// The digits are checked first because from_chars would also take a leading minus. A number past
// the range of int64, such as 9223372036854775808, fails through ec.
bool ParseCount(std::string_view digits, std::int64_t& nValue)
{
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), nValue);
    return ec == std::errc() && end == digits.data() + digits.size();
}

std::string_view Trimmed(std::string_view text)
{
    while (text.starts_with(' '))
        text.remove_prefix(1);
    while (text.ends_with(' '))
        text.remove_suffix(1);
    return text;
}

// A name's text without its backticks, the doubled ones made single.
void AppendUnquoted(std::string& out, const ScriptToken& token)
{
    out.clear();
    std::string_view text = token.text.substr(1, token.text.size() - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // A backtick inside a name stands only as a pair, so its second half is skipped: `a``b`
        // gives a`b.
        if (text[i] == '`')
            ++i;
    }
}

// A quoted token's text without its quotes, the doubled quote left as it is:
// enough to compare against names that hold no quote.
std::string_view Unquoted(const ScriptToken& token)
{
    if (token.kind == EScriptToken::String || token.kind == EScriptToken::Name)
        return token.text.substr(1, token.text.size() - 2);
    return token.text;
}

// Reads a statement from left to right and never goes back. m_token is the first token not yet
// consumed: Word and Punct consume it only on a match, while Phrase may stop midway. Tokens are
// views into the line, which must outlive the parser.
class CStatementParser
{
public:
    CStatementParser(std::string_view line, ScriptStatement& statement, std::string& strSent, EScriptCheck check)
        : m_lexer(line, strSent, check != EScriptCheck::Unsent), m_line(line), m_statement(statement), m_check(check)
    {
        Advance();
    }

    const ScriptToken& Token() const { return m_token; }
    void Advance() { m_token = m_lexer.Next(); }

    bool Word(std::string_view word)
    {
        if (m_token.kind != EScriptToken::Word || !SameWord(m_token.text, word))
            return false;
        Advance();
        return true;
    }

    // The words of one of the format's texts (ScriptLines), in the letters
    // of either case, as the server reads them. Once a text matched in part,
    // no other may match from there.
    bool Phrase(std::string_view text)
    {
        // In "INSERT DROP TABLE IF EXISTS ..." INSERT matches and INTO does not, which leaves the
        // token on DROP. Without this check the next head tried would match from there and the
        // line would pass as a DROP.
        if (m_bDerailed)
            return false;
        if (text.ends_with(ScriptLines::kStatementEnd))
            text.remove_suffix(ScriptLines::kStatementEnd.size());
        // The format's text is split by a lexer of its own with a string of its own, so that
        // strSent takes nothing from it.
        std::string unused;
        CScriptLexer words(text, unused);
        bool bFirst = true;
        for (ScriptToken word = words.Next(); word.kind != EScriptToken::End; word = words.Next(), bFirst = false) {
            if (m_token.kind != word.kind || !SameWord(m_token.text, word.text)) {
                // A mismatch on the first word has consumed nothing, so another text may still be
                // tried; later on the token has moved and cannot be put back.
                m_bDerailed = !bFirst;
                return false;
            }
            Advance();
        }
        return true;
    }

    bool Punct(char c)
    {
        if (m_token.kind != EScriptToken::Punct || m_token.text[0] != c)
            return false;
        Advance();
        return true;
    }

    // `T`: an archive-index name of this database.
    bool Table()
    {
        if (m_token.kind != EScriptToken::Name)
            return Refuse(kNotAllowed);
        std::string& name = m_statement.table;
        AppendUnquoted(name, m_token);
        // The token's text points into m_line, so the difference of the pointers is the offset.
        // Offset and size both take in the backticks.
        m_statement.nTableAt = static_cast<std::size_t>(m_token.text.data() - m_line.data());
        m_statement.nTableSize = m_token.text.size();
        Advance();
        // Looked at before the name is judged, so that `db`.`T` is refused as another database's
        // table and not for the name db.
        if (m_token.kind == EScriptToken::Punct && m_token.text[0] == '.')
            return Refuse(kQualified);
        if (!IsArchiveIndexName(name))
            return Refuse(kNotIndexTable);
        return true;
    }

    // The optional ";" and nothing after it.
    bool Finish(EScriptStatement kind)
    {
        // The result is ignored because the ";" may be missing. A second statement after it leaves
        // a token that is not End, so the whole line is refused.
        Punct(';');
        if (m_token.kind != EScriptToken::End)
            return Refuse(kNotAllowed);
        m_statement.kind = kind;
        return true;
    }

    // Returns false so that a caller can refuse and leave in one statement. The reason is kept as
    // a view: pass only text that outlives the result, such as the constants above.
    bool Refuse(std::string_view reason)
    {
        m_statement.kind = EScriptStatement::Refused;
        m_statement.reason = reason;
        return false;
    }

    bool Insert();
    bool CreateTable();
    bool RowCount();

private:
    CScriptLexer m_lexer;
    std::string_view m_line;
    ScriptToken m_token;
    ScriptStatement& m_statement;
    EScriptCheck m_check;
    bool m_bDerailed = false;
};

bool CStatementParser::Insert()
{
    if (!Table())
        return false;
    m_statement.bNamesColumns = Punct('(');
    if (m_statement.bNamesColumns) {
        do {
            if (m_token.kind != EScriptToken::Name)
                return Refuse(kNotAllowed);
            Advance();
        } while (Punct(','));
        if (!Punct(')'))
            return Refuse(kNotAllowed);
    }
    // The rows are read by the lexer straight after the word VALUES.
    if (m_token.kind != EScriptToken::Word || !SameWord(m_token.text, Trimmed(ScriptLines::kValues)))
        return Refuse(kNotAllowed);
    // VALUES stays the current token, since the lexer now stands right behind it, where
    // LiteralRows has to start; an Advance here would swallow the first "(". In INSERT INTO `T`
    // VALUES (1) the word takes bytes 16 to 21, so nRowsAt is 22.
    m_statement.nRowsAt = static_cast<std::size_t>(m_token.text.data() + m_token.text.size() - m_line.data());
    if (m_check == EScriptCheck::Head) {
        m_statement.kind = EScriptStatement::Insert;
        return true;
    }
    if (!m_lexer.LiteralRows())
        return Refuse(kNotLiteral);
    // m_token still holds VALUES; this loads what follows the last row, which Finish needs to be
    // ";" or the end.
    Advance();
    return Finish(EScriptStatement::Insert);
}

// The definition is the server's own text and is passed on as it is; what is
// refused is what builds a table from other data or keeps its data elsewhere.
bool CStatementParser::CreateTable()
{
    if (!Table())
        return false;
    if (!Punct('(')) {
        if (Word("SELECT"))
            return Refuse(kCreateSelect);
        if (Word("LIKE"))
            return Refuse(kCreateLike);
        if (Word("AS"))
            return Refuse(kCreateAs);
        return Refuse(kNotAllowed);
    }
    if (Word("LIKE"))
        return Refuse(kCreateLike);
    // The "(" is already consumed, hence 1. Depth 1 is the list of columns and keys, deeper levels
    // are type lengths, key columns and expressions, and 0 is the table options: (`a` INT(11))
    // goes 1, 2, 1, 0.
    int nDepth = 1;
    std::string_view previousWord;  // DATA or INDEX DIRECTORY, PRIMARY KEY, ...
    // Without an ENGINE of InnoDB in the table options, or without a primary key, bAnyRowOrder
    // stays false, whatever the server's default engine is.
    bool bInnoDB = false;
    bool bPrimaryKey = false;
    bool bOrderMatters = false;
    auto finish = [&] {
        m_statement.bAnyRowOrder = bInnoDB && bPrimaryKey && !bOrderMatters;
        return Finish(EScriptStatement::CreateTable);
    };
    for (;;) {
        const ScriptToken token = m_token;
        // A dot outside a literal or a number joins a database to a name, in
        // whatever form: a foreign key or a sequence there would tie the
        // restored table to it.
        if (token.kind == EScriptToken::Punct && token.text[0] == '.')
            return Refuse(kQualified);
        switch (token.kind) {
        case EScriptToken::End:
            return nDepth == 0 ? finish() : Refuse(kNotAllowed);
        case EScriptToken::Bad:
            return Refuse(kNotAllowed);
        case EScriptToken::Punct:
            // One ")" more than was opened takes the depth to -1 and refuses the line. A ";" at
            // depth 0 is still the current token when finish runs, and Finish consumes it.
            if (token.text[0] == '(')
                ++nDepth;
            else if (token.text[0] == ')' && --nDepth < 0)
                return Refuse(kNotAllowed);
            else if (token.text[0] == ';')
                return nDepth == 0 ? finish() : Refuse(kNotAllowed);
            break;
        case EScriptToken::Word:
            // Refused at any depth, while LIKE and AS below count only at depth 0: inside the
            // parentheses they can belong to a CHECK or a generated column. A column named with
            // such a word in backticks is a Name and does not come here.
            if (SameWord(token.text, "SELECT"))
                return Refuse(kCreateSelect);
            if (nDepth == 0 && SameWord(token.text, "LIKE"))
                return Refuse(kCreateLike);
            if (nDepth == 0 && SameWord(token.text, "AS"))
                return Refuse(kCreateAs);
            if (SameWord(token.text, "CONNECTION"))
                return Refuse(kConnection);
            if (SameWord(token.text, "UNION"))
                return Refuse(kUnion);
            if (SameWord(token.text, "REFERENCES")) {
                m_statement.bReferences = true;
                Advance();
                // For `db`.`t` this records db, but the loop then meets the dot and refuses the
                // line.
                if (m_token.kind == EScriptToken::Name)
                    AppendUnquoted(m_statement.references.emplace_back(), m_token);
                continue;
            }
            if (SameWord(token.text, "DIRECTORY") && SameWord(previousWord, "DATA"))
                return Refuse(kDataDirectory);
            if (SameWord(token.text, "DIRECTORY") && SameWord(previousWord, "INDEX"))
                return Refuse(kIndexDirectory);
            if (nDepth == 1 && SameWord(token.text, "KEY") && SameWord(previousWord, "PRIMARY"))
                bPrimaryKey = true;
            if (nDepth == 1 && SameWord(token.text, "AUTO_INCREMENT"))
                m_statement.bNumbered = true;
            // Sequence values, and keys the server checks on its own rather
            // than through the engine's index.
            if (SameWord(token.text, "NEXTVAL") || (SameWord(token.text, "VALUE") && SameWord(previousWord, "NEXT")) ||
                (nDepth == 1 && SameWord(token.text, "HASH") && SameWord(previousWord, "USING")) ||
                (SameWord(token.text, "OVERLAPS") && SameWord(previousWord, "WITHOUT")))
                bOrderMatters = true;
            if (SameWord(token.text, "ENGINE")) {
                Advance();
                Punct('=');
                std::string_view engine = Unquoted(m_token);
                // A partition's own ENGINE is inside parentheses.
                if (nDepth == 0)
                    bInnoDB = SameWord(engine, "InnoDB");
                // An engine passes only by being on the list, so an unknown one, or none after the
                // word, is refused, in a partition as well.
                if (std::ranges::none_of(kOwnDataEngines, [&](std::string_view e) { return SameWord(engine, e); }))
                    return Refuse(kOutsideEngine);
                continue;
            }
            break;
        default:
            break;
        }
        // A token of another kind, such as a name or a parenthesis, empties it, so that INDEX
        // (`a`) DIRECTORY is not taken for INDEX DIRECTORY.
        previousWord = token.kind == EScriptToken::Word ? token.text : std::string_view();
        Advance();
    }
}

bool CStatementParser::RowCount()
{
    if (!Table())
        return false;
    if (!Phrase(ScriptLines::kCountTail) || m_token.kind != EScriptToken::Number ||
        !ParseCount(m_token.text, m_statement.nCount))
        return Refuse(kNotAllowed);
    Advance();
    return Finish(EScriptStatement::RowCount);
}

// N of a whole line "<head>N;".
bool CountLine(std::string_view line, std::string_view head, std::int64_t& nCount)
{
    using ScriptLines::kStatementEnd;
    // The heads end in a space, so they cannot share a byte with the ";" and the length left
    // cannot wrap below zero. "DO 'tolmarin script', 3;" leaves "3"; with no digits ParseCount
    // gets an empty text and fails.
    return line.starts_with(head) && line.ends_with(kStatementEnd) &&
           ParseCount(line.substr(head.size(), line.size() - head.size() - kStatementEnd.size()), nCount);
}

// The digest of a whole line "<head>16 hex digits<tail>".
bool DigestLine(std::string_view line, std::uint64_t& nDigest)
{
    using namespace ScriptLines;
    if (line.size() != kDigestHead.size() + 16 + kDigestTail.size() || !line.starts_with(kDigestHead) ||
        !line.ends_with(kDigestTail))
        return false;
    const std::string_view digits = line.substr(kDigestHead.size(), 16);
    // from_chars would take capitals too. Sixteen hex digits are exactly 64 bits, so the value
    // cannot overflow: 00000000000000ff gives 255.
    if (!std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return false;
    return std::from_chars(digits.data(), digits.data() + digits.size(), nDigest, 16).ec == std::errc();
}

// The session lines are the format's own texts, taken only as written.
bool FixedLine(std::string_view line, long nLine, ScriptStatement& statement)
{
    using namespace ScriptLines;
    // Compared byte for byte: a line that differs in case or lacks its ";" goes on to the parser,
    // which has no head starting with SET or DO, and is refused. So is a marker below the first
    // line, or one whose format is not 2 or 3.
    if (line == kTextNames)
        statement.kind = EScriptStatement::TextNames;
    else if (line == kBinaryNames)
        statement.kind = EScriptStatement::BinaryNames;
    else if (line == kTimeZone)
        statement.kind = EScriptStatement::SetTimeZone;
    else if (nLine == 1 && CountLine(line, kMarkerHead, statement.nCount) && statement.nCount >= kOldestFormat &&
             statement.nCount <= kFormat)
        statement.kind = EScriptStatement::Marker;
    else if (DigestLine(line, statement.nDigest))
        statement.kind = EScriptStatement::Digest;
    else if (CountLine(line, kEndHead, statement.nCount))
        statement.kind = EScriptStatement::End;
    else
        return false;
    return true;
}

}  // namespace

void CheckScriptStatement(std::string_view line, long nLine, ScriptStatement& statement, std::string& strSent,
                          EScriptCheck check)
{
    // The result is reused, so what the line before left has to go. nRowsAt and bNamesColumns are
    // set by Insert and mean something only for that kind.
    statement.kind = EScriptStatement::Refused;
    statement.table.clear();
    statement.nCount = 0;
    statement.nDigest = 0;
    statement.bAnyRowOrder = false;
    statement.bNumbered = false;
    statement.bReferences = false;
    statement.references.clear();
    statement.nTableAt = statement.nTableSize = 0;
    statement.reason = {};
    if (FixedLine(line, nLine, statement)) {
        // The lexer has not read this line, so its text is copied here unchanged.
        strSent.assign(line);
        return;
    }

    using namespace ScriptLines;
    CStatementParser parser(line, statement, strSent, check);
    // The heads start with different words, so a line fails a wrong head on its first word, with
    // no token consumed, and can still reach the right one.
    if (parser.Phrase(kInsertHead)) {
        parser.Insert();
    } else if (parser.Phrase(kDropHead)) {
        if (parser.Table())
            parser.Finish(EScriptStatement::DropTable);
    } else if (parser.Phrase(kCreateHead)) {
        parser.CreateTable();
    } else if (parser.Phrase(kLockHead)) {
        if (parser.Table() && parser.Phrase(kLockTail))
            parser.Finish(EScriptStatement::LockTable);
    } else if (parser.Phrase(kUnlock)) {
        parser.Finish(EScriptStatement::Unlock);
    } else if (parser.Phrase(kCountHead)) {
        parser.RowCount();
    }
    // When a head or a tail did not match, Refuse was not called and the reason is still empty.
    // The name is dropped too, since Table may have read it before a later token was refused.
    if (statement.kind == EScriptStatement::Refused) {
        if (statement.reason.empty())
            statement.reason = kNotAllowed;
        statement.table.clear();
    }
}
