/*
 * Checks the MFC-like framework layer on Qt: command routing through message maps, conversion of
 * dialog units to pixels, and AfxMessageBox. CCounter is a small command target whose counters
 * show which handler ran.
 */
#include "platform/framework/cmdtarget.h"
#include "platform/framework/dialogunits.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/winapp.h"
#include "tests/app/dialogdriver.h"

#include <QRect>
#include <gtest/gtest.h>

namespace {

class CCounter : public CCmdTarget
{
public:
    int m_nFirst = 0;
    int m_nSecond = 0;
    void OnFirst() { ++m_nFirst; }
    void OnSecond() { ++m_nSecond; }

protected:
    const MessageMap& GetMessageMap() const override
    {
        // Built once and shared by all instances; the link to the base class map comes first, then
        // this class's own entries.
        static const MessageMap map{&CCmdTarget::GetMessageMap(),
                                    {OnCommand<CCounter>(BN_CLICKED, 7, &CCounter::OnFirst),
                                     OnCommand<CCounter>(BN_CLICKED, 8, &CCounter::OnSecond)}};
        return map;
    }
};

}  // namespace

TEST(Framework, MessageMapRoutesCommandsById)
{
    CCounter counter;
    EXPECT_TRUE(counter.OnCmdMsg(8, BN_CLICKED));
    EXPECT_TRUE(counter.OnCmdMsg(7, BN_CLICKED));
    EXPECT_TRUE(counter.OnCmdMsg(8, BN_CLICKED));
    EXPECT_FALSE(counter.OnCmdMsg(9, BN_CLICKED));
    // Id 7 is mapped, but only for BN_CLICKED, so another notification code finds no handler.
    EXPECT_FALSE(counter.OnCmdMsg(7, 1));
    EXPECT_EQ(counter.m_nFirst, 1);
    EXPECT_EQ(counter.m_nSecond, 2);
}

TEST(Framework, DialogUnitsScaleWithTheFontsBaseUnits)
{
    // Quarters of the average width, eighths of the height, rounded.
    EXPECT_EQ(MapDialogRect(3, 21, 150, 14, {6, 13}), QRect(5, 34, 225, 23));
    // With base units 7 by 16, 159 * 7 / 4 = 278.25 gives 278 and 63 * 16 / 8 gives 126.
    EXPECT_EQ(MapDialogRect(0, 0, 159, 63, {7, 16}), QRect(0, 0, 278, 126));
}

TEST(Framework, MessageBoxCaptionIsTheProgramsNameAndBreaksAtCrLf)
{
    // Must exist before the call, which blocks until the box is answered.
    CBoxAnswerer answerer;
    EXPECT_EQ(AfxMessageBox("first\r\nsecond", MB_ICONINFORMATION | MB_OK), IDOK);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].title, "app_tests");
    EXPECT_EQ(answerer.Seen()[0].text, "first\nsecond");
    EXPECT_EQ(answerer.Seen()[0].icon, QMessageBox::Information);
}
