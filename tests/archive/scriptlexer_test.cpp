/*
 * Checks how CScriptLexer splits a script line into tokens and, while doing so, builds the text to
 * send, in which backslashes inside string literals are doubled and those elsewhere stay single.
 * Some tests drive the lexer directly until End or Bad; others go through CheckScriptStatement,
 * which must also accept the line. The expected text is either written out or made by doubling
 * every backslash, which is right only for lines that have none outside literals.
 */
#include "archive/script/scriptlexer.h"
#include "archive/script/scriptstatement.h"

#include <gtest/gtest.h>

namespace {

// What the restore sent before: the whole line with every backslash doubled.
std::string AllBackslashesDoubled(std::string_view line)
{
    std::string out;
    for (char c : line) {
        out.push_back(c);
        if (c == '\\')
            out.push_back('\\');
    }
    return out;
}

// The text to send, lexed to its end; false when the line holds a Bad token.
bool LineToSend(std::string_view line, std::string& sent)
{
    // The lexer fills sent as tokens are taken, so the text is complete only once Next has
    // returned End. After Bad the callers here do not use it.
    CScriptLexer lexer(line, sent);
    for (;;) {
        ScriptToken token = lexer.Next();
        if (token.kind == EScriptToken::End)
            return true;
        if (token.kind == EScriptToken::Bad)
            return false;
    }
}

// For lines that need only pass the lexer: no statement check is made, so the line need not be one
// the restore accepts.
std::string Sent(std::string_view line)
{
    std::string sent;
    EXPECT_TRUE(LineToSend(line, sent)) << line;
    return sent;
}

// What the restore sends for a line it accepts (INSERT rows take a path of
// their own through the lexer).
std::string SentByTheRestore(std::string_view line)
{
    ScriptStatement statement;
    std::string sent;
    CheckScriptStatement(line, 1, statement, sent);
    EXPECT_NE(statement.kind, EScriptStatement::Refused) << line << ": " << statement.reason;
    return sent;
}

}  // namespace

TEST(ScriptLexer, LinesWhoseNamesHoldNoBackslashGoOutAsTheyAlwaysDid)
{
    // A backslash does not escape the quote after it: 'end\' is a whole string, and '\''' holds a
    // backslash and one quote. In the line written without a raw string, '\\\\' stands for two
    // backslashes, which go out as four.
    const char* lines[] = {
        // The older plain writer.
        "DROP TABLE IF EXISTS `index_oldformat1`;",
        "CREATE TABLE `index_oldformat1` (`id` int(11) NOT NULL DEFAULT '0', `path` varchar(100) DEFAULT NULL);",
        R"(INSERT INTO `index_oldformat1` VALUES (1, 3, 'd:\arc\cam3\0001.rec', '2019-05-01 10:00:00'),(2, 0, 'it''s', NULL);)",
        // The column-listing writer.
        R"(CREATE TABLE `index_restore001` (`p` varchar(40) COLLATE latin1_swedish_ci DEFAULT 'c:\x', `b` bit(3) DEFAULT b'101', `t` timestamp NOT NULL DEFAULT current_timestamp());)",
        R"(INSERT INTO `index_restore001` VALUES ('end\'),('\'''),(0x5C0A, X'5C', b'1', -1.5e-07, .5),('a`b\c', "q""\");)",
        "LOCK TABLES `index_restore001` WRITE;",
        "UNLOCK TABLES;",
        // This format's own lines.
        "DO 'tolmarin script', 2;",
        "SET time_zone = '+00:00';",
        R"(CREATE TABLE `index_restore001` (`v` text DEFAULT 'a\b''c\', `g` int(11) GENERATED ALWAYS AS (`id` + 1) VIRTUAL, PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=latin1 COMMENT='\x';)",
        "INSERT INTO `index_restore001` (`a`, `b`) VALUES (1, '\\\\'),(NULL, '');",
        "SELECT COUNT(*) FROM `index_restore001` HAVING COUNT(*) <> 12345;",
        "DO 'tolmarin script end', 3;",
    };
    for (const char* line : lines)
        EXPECT_EQ(SentByTheRestore(line), AllBackslashesDoubled(line)) << line;
}

// Here doubling every backslash would change the names of tables and columns. The cases put a
// doubled backtick before a backslash in a name, and a backtick inside a string, to show that each
// quote is closed only by its own kind.
TEST(ScriptLexer, BackslashesInNamesAndOutsideLiteralsStaySingle)
{
    struct
    {
        const char* line;
        const char* sent;
    } cases[] = {
        {R"(INSERT INTO `index_ab\cdefghi` (`a\b`, `c``\`) VALUES ('x\y', "\"))",
         R"(INSERT INTO `index_ab\cdefghi` (`a\b`, `c``\`) VALUES ('x\\y', "\\"))"},
        {R"(CREATE TABLE `index_ab\cdefghi` (`a\b` char(2) DEFAULT '\`'))",
         R"(CREATE TABLE `index_ab\cdefghi` (`a\b` char(2) DEFAULT '\\`'))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SentByTheRestore(c.line), c.sent) << c.line;
    // The first backslash stands outside any quotes: it is no Bad token and is passed on
    // unchanged. Only the two in the single-quoted strings are doubled.
    EXPECT_EQ(Sent(R"(SELECT \ 'a\' `\` '\')"), R"(SELECT \ 'a\\' `\` '\\')");
}

TEST(ScriptLexer, WhatTheServerWouldSkipOrMisreadIsBad)
{
    // Three kinds of comment, two strings and a name that are never closed, and a control
    // character between tokens. In the fifth line the two single quotes do not close the string
    // that a double quote opened.
    const char* lines[] = {
        "DROP TABLE `index_restore001` -- x",
        "DROP TABLE `index_restore001` # x",
        "DROP /*!50000 DATABASE x */ TABLE",
        "INSERT INTO `index_restore001` VALUES ('open",
        "INSERT INTO `index_restore001` VALUES (\"open''",
        "DROP TABLE `index_restore001",
        "DROP TABLE \x1A `x`",
    };
    for (const char* line : lines) {
        std::string sent;
        EXPECT_FALSE(LineToSend(line, sent)) << line;
    }
}

TEST(ScriptLexer, TokensAreTheServersOwn)
{
    // The lexer needs somewhere to write its text, though only the tokens are compared here.
    std::string sent;
    CScriptLexer lexer(R"(INSERT `a``b` VALUES(-1.5e+3,0x1F,0xZ,1abc,X'0a','it''s',NULL);)", sent);
    std::vector<std::pair<EScriptToken, std::string>> tokens;
    for (ScriptToken t = lexer.Next(); t.kind != EScriptToken::End; t = lexer.Next())
        tokens.emplace_back(t.kind, std::string(t.text));
    using E = EScriptToken;
    // A sign is a token of its own, so -1.5e+3 gives a minus and the number 1.5e+3, whose inner
    // plus stays in it. 0x1F is a number, but 0xZ has no hex digit after the x and 1abc runs on
    // into letters, so both are words. X'0a' is one string with its prefix. Token text keeps its
    // quotes and doubled quotes as written, and spaces give no token.
    EXPECT_EQ(tokens, (std::vector<std::pair<EScriptToken, std::string>>{
                          {E::Word, "INSERT"}, {E::Name, "`a``b`"}, {E::Word, "VALUES"}, {E::Punct, "("},
                          {E::Punct, "-"}, {E::Number, "1.5e+3"}, {E::Punct, ","}, {E::Number, "0x1F"},
                          {E::Punct, ","}, {E::Word, "0xZ"}, {E::Punct, ","}, {E::Word, "1abc"}, {E::Punct, ","},
                          {E::String, "X'0a'"}, {E::Punct, ","}, {E::String, "'it''s'"}, {E::Punct, ","},
                          {E::Word, "NULL"}, {E::Punct, ")"}, {E::Punct, ";"}}));
}
