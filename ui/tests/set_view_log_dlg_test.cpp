/*
 * Drives the day-count dialog as a user would and checks the result code, the stored number and
 * the message boxes. OnInitDialog copies m_nDays into the edit, the test types over it, and OnOK
 * writes the number back when the text parses and lies within the range. ScriptedMessageBoxes
 * records the box texts, so it has to exist before OnOK runs.
 */
#include "ui/set_view_log_dlg.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "ui/ddx_unsigned.h"

using namespace ui;

TEST(CSetViewLogDlg, OkOnlyWithDaysWithinTheRange) {
    const std::string range = "Please enter an integer between 0 and 365.";
    const std::string parse = "Please enter a positive integer.";
    struct Case {
        const char* text;
        bool ok;
        uint32_t days;        // m_nDays afterwards
        const char* message;  // "" for none
    };
    // A number that is too large gets the range message, even 99999999999, which does not fit in
    // 32 bits; a minus sign, an inner blank or a trailing letter gets the parse message.
    const Case cases[] = {
        {"45", true, 45, ""},
        {" 365 ", true, 365, ""},
        {"+0", true, 0, ""},
        {"366", false, 30, range.c_str()},
        {"400", false, 30, range.c_str()},
        {"99999999999", false, 30, range.c_str()},
        {"", false, 30, parse.c_str()},
        {"-5", false, 30, parse.c_str()},
        {"12x", false, 30, parse.c_str()},
        {"1 2", false, 30, parse.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        win::ScriptedMessageBoxes boxes;
        CSetViewLogDlg dlg;
        // No accepted case yields 30, so finding 30 afterwards shows that a refused entry left the
        // number alone.
        dlg.m_nDays = 30;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.GetDlgItemText(CSetViewLogDlg::IDC_DAYS), "30");
        dlg.SetDlgItemText(CSetViewLogDlg::IDC_DAYS, c.text);
        EXPECT_EQ(dlg.OnOK(), c.ok);
        EXPECT_EQ(dlg.IsEnded(), c.ok);
        EXPECT_EQ(dlg.GetResult(), c.ok ? win::IDOK : 0);
        EXPECT_EQ(dlg.m_nDays, c.days);
        const auto shown = boxes.Shown();
        if (*c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.message);
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }

    // Cancel ends it without reading the edit.
    CSetViewLogDlg dlg;
    dlg.m_nDays = 7;
    dlg.OnInitDialog();
    dlg.SetDlgItemText(CSetViewLogDlg::IDC_DAYS, "400");
    dlg.OnCancel();
    EXPECT_EQ(dlg.GetResult(), win::IDCANCEL);
    EXPECT_EQ(dlg.m_nDays, 7u);
}

TEST(CSetViewLogDlg, RangeMessageComesFromTheStringTable) {
    win::SetStringOverride(AFX_IDP_PARSE_INT_RANGE, "Zahl zwischen %1 und %2!");
    win::ScriptedMessageBoxes boxes;
    CSetViewLogDlg dlg;
    dlg.OnInitDialog();
    dlg.SetDlgItemText(CSetViewLogDlg::IDC_DAYS, "400");
    EXPECT_FALSE(dlg.OnOK());
    // Cleared before the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the override to later tests.
    win::ClearStringOverrides();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Zahl zwischen 0 und 365!");
}
