/*
 * Checks the cassette list first as bare bytes and then through the dialogs. A byte builder spells
 * out each file field by field, so the expected layout does not depend on the writer under test.
 * The fixture puts such a list into a sandbox, which has to happen before the manager dialog is
 * constructed, because construction loads it. In place of a shown entry dialog, a runner types
 * values and presses OK. Refusals appear as scripted message boxes, and accepted changes are
 * checked in the records or, after OK, in the file.
 */
#include "tovra/dialogs/cassette_mgr_dlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/messages.h"
#include "testsupport/sandbox.h"

using namespace tovra;
using M = CCassetteMgrDlg;
using E = CCassetteEntryDlg;

namespace {

// Each call appends to s and returns the same object, so the order of the chained calls is the
// order of the fields in the file.
class Bytes {
  public:
    // Lowest byte first whatever the host's byte order: -1 becomes four ff bytes.
    Bytes& Int(int32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        return *this;
    }
    // memcpy takes the bit pattern without converting the value. 8.5 is 0x4021000000000000, so it
    // gives six zero bytes, then 21 and 40.
    Bytes& Real(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i)
            s += static_cast<char>(u >> (8 * i));
        return *this;
    }
    // The length counts bytes and no terminator follows. It is not limited here, so that names the
    // reader must refuse can be built.
    Bytes& Name(const std::string& n) {
        Int(static_cast<int32_t>(n.size()));
        s += n;
        return *this;
    }
    Bytes& Record(const std::string& n, int32_t number, double w, double l) {
        return Name(n).Int(number).Real(w).Real(l);
    }
    std::string s;
};

TEST(CassetteFileTest, ReadCodesAndWhatStaysRead) {
    // Records read whole before the damage stay in the list, while a cut one is not added: a count
    // of 2 with one record gives -5 and one record. The INT32_MAX row shows that the count must
    // not be trusted as a size to allocate.
    const struct {
        const char* what;
        std::string bytes;
        int result;
        size_t records;
    } cases[] = {
        {"empty file", "", -2, 0},
        {"short version", Bytes().s + "\xe9\x03", -2, 0},
        {"version 1000", Bytes().Int(1000).Int(1).Record("A", 1, 1, 1).s, -3, 0},
        {"no count", Bytes().Int(1001).s, -4, 0},
        {"negative count", Bytes().Int(1001).Int(-1).s, -4, 0},
        {"empty list", Bytes().Int(1001).Int(0).s, 0, 0},
        {"count beyond", Bytes().Int(1001).Int(2).Record("A", 1, 8.5, 11).s, -5, 1},
        {"cut record", Bytes().Int(1001).Int(1).Name("A").Int(3).s, -5, 0},
        {"name 255", Bytes().Int(1001).Int(1).Record(std::string(255, 'n'), 1, 1, 1).s, 0, 1},
        {"name 256", Bytes().Int(1001).Int(1).Record(std::string(256, 'n'), 1, 1, 1).s, -5, 0},
        {"name length -1", Bytes().Int(1001).Int(1).Int(-1).s, -5, 0},
        {"huge count", Bytes().Int(1001).Int(INT32_MAX).Record("A", 1, 1, 1).s, -5, 1},
    };
    for (const auto& c : cases) {
        std::vector<CassetteRecord> out;
        EXPECT_EQ(ReadCassetteFile(c.bytes, out), c.result) << c.what;
        EXPECT_EQ(out.size(), c.records) << c.what;
    }
    std::vector<CassetteRecord> out;
    ASSERT_EQ(ReadCassetteFile(Bytes().Int(1001).Int(1).Record("Roll A", 7, 8.5, 11).s, out), 0);
    EXPECT_EQ(out[0].name, "Roll A");
    EXPECT_EQ(out[0].number, 7);
    EXPECT_EQ(out[0].width, 8.5);
    EXPECT_EQ(out[0].length, 11.0);
    std::string written;
    ASSERT_EQ(WriteCassetteFile(out, written), 0);
    EXPECT_EQ(written, Bytes().Int(1001).Int(1).Record("Roll A", 7, 8.5, 11).s);
    // Writing keeps the same limit of 255 bytes as reading, and refuses with the same code.
    out[0].name.assign(256, 'x');
    EXPECT_EQ(WriteCassetteFile(out, written), -5);
}

class CassetteTest : public ::testing::Test {
  protected:
    void SetUp() override { win::SetAppName("Tovrane"); }
    const char* kRel = "program/Config/Cassette.Ctrl/Cassette.dat";
    void WriteList(const std::string& bytes) { box.WriteFile(kRel, bytes); }
    std::string Three() {
        return Bytes()
            .Int(1001)
            .Int(3)
            .Record("A3", 3, 11.69, 16.54)
            .Record("Letter", 5, 8.5, 11)
            .Record("Roll", 7, 30, 0)
            .s;
    }
    // A runner that types into the entry dialog and presses OK (IDCANCEL when refused).
    M::EntryRunner Typing(const std::string& name, const std::string& number,
                          const std::string* widthInUnit = nullptr) {
        // The strings are captured by value, but widthInUnit only as a pointer, so its string must
        // live until the runner has been called.
        return [=, this](E& dlg) {
            dlg.OnInitDialog();
            // Noted before anything is typed, so the tests can see what the dialog proposed.
            opened = dlg.m_strNumber;
            openedWidth = dlg.Controls().Get(E::IDC_WIDTH).text;
            dlg.Controls().SetText(E::IDC_NAME, name);
            // An empty number means that the proposed or existing one is kept.
            if (!number.empty())
                dlg.Controls().SetText(E::IDC_NUMBER, number);
            if (widthInUnit) {
                dlg.Controls().SetText(E::IDC_WIDTH, *widthInUnit);
                // SetText only fills the control; this call stands for the user leaving the field.
                dlg.OnWidthKillFocus();
            }
            // A refused OK would leave a real dialog open. Ending with IDCANCEL lets the manager's
            // command return without a change.
            return dlg.OnOK() ? IDOK : IDCANCEL;
        };
    }
    zmtest::Sandbox box;
    win::ScriptedMessageBoxes boxes;
    std::string opened, openedWidth;
};

TEST_F(CassetteTest, EmptyListSavesBackToEightBytesAndVersion1000LoadsNothing) {
    M missing;
    EXPECT_EQ(missing.LastLoadResult(), -1);
    EXPECT_TRUE(missing.Records().empty());
    EXPECT_TRUE(box.Exists("program/Config/Cassette.Ctrl"));  // the folder is made

    WriteList(Bytes().Int(1001).Int(0).s);
    M empty;
    EXPECT_EQ(empty.LastLoadResult(), 0);
    empty.OnInitDialog();
    ASSERT_TRUE(empty.OnOK());
    EXPECT_EQ(box.ReadFile(kRel), Bytes().Int(1001).Int(0).s);

    // The record itself is whole; the version alone makes the load fail.
    WriteList(Bytes().Int(1000).Int(1).Record("A", 1, 1, 1).s);
    M old;
    EXPECT_EQ(old.LastLoadResult(), -3);
    EXPECT_TRUE(old.Records().empty());
}

TEST_F(CassetteTest, LookupsIgnoreCase) {
    WriteList(Three());
    M m;
    EXPECT_EQ(m.FindCassette("letter"), 1);
    EXPECT_EQ(m.GetCassetteNumber("ROLL"), 7);
    EXPECT_EQ(m.GetCassetteNumber("none"), -1);
    double w = 1, l = 1;
    EXPECT_EQ(m.GetCassetteSize("Letter", w, l), 0);
    EXPECT_EQ(w, 8.5);
    // A failed lookup must overwrite both outputs: they still hold 8.5 and 11 from the call
    // before.
    EXPECT_EQ(m.GetCassetteSize("none", w, l), -1);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(l, 0.0);
    // The stale entry shows that the list is replaced, not appended to.
    std::vector<std::string> names = {"stale"};
    m.GetCassetteNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"A3", "Letter", "Roll"}));
}

TEST_F(CassetteTest, WidthShownInEachUnit) {
    // Sizes are stored in inches: 8.5 * 25.4 = 215.9 mm, 21.59 cm, and 8.5 * 72 = 612 points.
    const struct {
        int unit;
        const char* text;
    } cases[] = {{0, "8.50"}, {1, "215.90"}, {2, "21.59"}, {3, "612.00"}};
    WriteList(Three());
    for (const auto& c : cases) {
        EXPECT_EQ(FormatInUnit(8.5, c.unit), c.text);
        M m(c.unit);
        m.OnInitDialog();
        EXPECT_EQ(m.Controls().Get(M::IDC_LIST).items[1].text,
                  std::string("Letter\t5\t") + c.text + "\t" + FormatInUnit(11, c.unit));
    }
}

TEST_F(CassetteTest, EntryRefusesDuplicateNamesAndNumbersButNotItsOwn) {
    WriteList(Three());
    M m;
    m.OnInitDialog();
    // New: a taken name, then a taken number, then a free one.
    m.SetEntryRunner(Typing("letter", "9"));
    m.OnNew();
    m.SetEntryRunner(Typing("Tabloid", "5"));
    m.OnNew();
    m.SetEntryRunner(Typing("Tabloid", "9"));
    m.OnNew();
    // Three records plus one: of the three attempts only the last is accepted. "letter" collides
    // with "Letter" although 9 is a free number.
    ASSERT_EQ(m.Records().size(), 4u);
    EXPECT_EQ(m.Records()[3].number, 9);
    // Edit keeping its own name is fine; renaming to another's name is not.
    m.OnListSelection(1);
    m.SetEntryRunner(Typing("Letter", ""));
    m.OnEdit();
    // Selected again, because each command leaves the edit buttons disabled.
    m.OnListSelection(1);
    m.SetEntryRunner(Typing("Roll", ""));
    m.OnEdit();
    EXPECT_EQ(m.Records()[1].name, "Letter");
    EXPECT_EQ(m.Records()[1].mark, 0);
    const std::vector<std::string> expected = {"Error!! The cassette name exists.",
                                               "Error!! The cassette number exists.",
                                               "Error!! The cassette name exists."};
    std::vector<std::string> shown;
    for (const auto& b : boxes.Shown())
        shown.push_back(b.text);
    EXPECT_EQ(shown, expected);
}

TEST_F(CassetteTest, CopyProposesTheNextNumberAndTheSourceSize) {
    WriteList(Three());
    M m(1);
    m.OnInitDialog();
    m.OnListSelection(1);
    EXPECT_TRUE(m.Controls().Get(M::IDC_COPY).enabled);
    const std::string width = "100";  // mm
    m.SetEntryRunner(Typing("Letter 2", "", &width));
    m.OnCopy();
    EXPECT_EQ(opened, "8");  // the last cassette has number 7
    // The width comes from the selected "Letter", 8.5 inches shown in mm, while the number follows
    // the last record, "Roll".
    EXPECT_EQ(openedWidth, "215.90");
    ASSERT_EQ(m.Records().size(), 4u);
    EXPECT_EQ(m.Records()[3].number, 8);
    EXPECT_NEAR(m.Records()[3].width, 100 / 25.4, 1e-4);
    EXPECT_FALSE(m.Controls().Get(M::IDC_COPY).enabled);  // every command ends disabled
}

TEST_F(CassetteTest, CancelLeavesTheFileAndAFailedSaveKeepsTheDialogOpen) {
    WriteList(Three());
    {
        M m;
        m.OnInitDialog();
        m.OnListSelection(0);
        m.OnDelete();
        // The deletion exists only in memory; without OK it never reaches the file.
        EXPECT_EQ(m.Records().size(), 2u);
        m.OnCancel();
    }
    EXPECT_EQ(box.ReadFile(kRel), Three());
    // A folder where the file should be: the save fails, is reported, the dialog stays.
    std::filesystem::remove(box.Path(kRel));
    box.MakeDir("program/Config/Cassette.Ctrl/Cassette.dat");
    M m;
    m.OnInitDialog();
    EXPECT_FALSE(m.OnOK());
    EXPECT_EQ(m.Result(), 0);
    // One box in all, so the cancelled dialog above showed none.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("Cassette.dat"), std::string::npos);
}

}  // namespace
