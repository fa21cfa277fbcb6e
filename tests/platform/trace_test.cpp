/*
 * Checks the text that reaches a CTraceCapture from TraceDiagnostic: formatted as by printf, cut
 * when long, and prefixed with file and line only while that option is on.
 */
#include "platform/trace.h"
#include "tests/support/tracecapture.h"

#include <gtest/gtest.h>

TEST(Trace, PassesExactlyTheFormattedMessage)
{
    CTraceCapture capture;
    TraceDiagnostic("x.cpp", 7, "MySQL Error: %s", "a");
    TraceDiagnostic("x.cpp", 8, "%d\n", 42);
    TraceDiagnostic("x.cpp", 9, "%s", "");
    // Nothing is put between messages, and the empty one leaves no trace.
    EXPECT_EQ(capture.Text(), "MySQL Error: a42\n");
}

TEST(Trace, CutsLongMessagesAt1023Bytes)
{
    CTraceCapture capture;
    std::string longText(5000, 'z');
    TraceDiagnostic("x.cpp", 1, "%s", longText.c_str());
    EXPECT_EQ(capture.Text(), std::string(1023, 'z'));
}

TEST(Trace, FileAndLineOptionPrefixesEachMessage)
{
    CTraceCapture capture;
    SetTraceFileAndLine(true);
    TraceDiagnostic("db/mysqlrow.cpp", 31, "Row is empty");
    // The option outlasts the call, so it is switched off again.
    SetTraceFileAndLine(false);
    TraceDiagnostic("db/mysqlrow.cpp", 32, "Row is empty");
    EXPECT_EQ(capture.Text(), "db/mysqlrow.cpp(31) : Row is emptyRow is empty");
}
