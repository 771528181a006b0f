/*
 * Tests the folder tree, the folder browser and the language choice on sandbox folders mapped to
 * drives. The tree is filled on demand: a closed item that may have subfolders holds one
 * placeholder child, expanding replaces it with the real folders, and collapsing drops them again.
 * The language dialog lists packs that match the program's version, and loading a pack replaces
 * texts for the whole process. Tests that change such texts therefore put the built-in ones back.
 */
#include "ui/select_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/program.h"
#include "testsupport/sandbox.h"
#include "ui/ui_strings.h"

namespace {

using Item = ui::CSelectDirDlg::Item;

// Looks among the direct children only and compares the exact text; null when nothing matches. The
// item owns the child, so the pointer is good only until the item is collapsed or filled again.
const Item* Child(const Item* item, const std::string& text) {
    for (const auto& c : item->children)
        if (c->text == text)
            return c.get();
    return nullptr;
}

const Item* Root(const ui::CSelectDirDlg& dlg, const std::string& text) {
    for (const auto& r : dlg.Roots())
        if (r->text == text)
            return r.get();
    return nullptr;
}

// D: has nested folders, one empty folder and no type entry. R: is an empty removable drive, E: a
// disc with one folder, and N: a network drive whose folder is not created.
class SelectDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        box.MakeDir("d/data/jobs/today");
        box.MakeDir("d/data/other");
        box.MakeDir("d/empty");
        box.MakeDir("r");
        box.MakeDir("cd/disc");
        box.SetPlatformIni("[Drives]\nD=" + box.Path("d") + "\nR=" + box.Path("r") +
                           "\nE=" + box.Path("cd") + "\nN=" + box.Path("gone") +
                           "\n[DriveTypes]\nR=removable\nE=cdrom\nN=remote\n");
    }
    zmtest::Sandbox box;
};

TEST_F(SelectDirTest, InitialPathOpensItsFoldersAndSelectsTheLast) {
    ui::CSelectDirDlg dlg;
    // The path is typed in another case than the folders on disk. It must still be found, and
    // m_strPath then takes the names as they are on disk.
    dlg.m_strPath = "d:\\DATA\\jobs";
    dlg.m_strLabel = "Polling folder";
    ASSERT_TRUE(dlg.OnInitDialog());
    const Item* d = Root(dlg, "D:\\");
    ASSERT_NE(d, nullptr);
    const Item* data = Child(d, "data");
    ASSERT_NE(data, nullptr);
    const Item* jobs = Child(data, "jobs");
    ASSERT_NE(jobs, nullptr);
    EXPECT_TRUE(d->expanded && data->expanded && jobs->expanded);
    EXPECT_EQ(dlg.GetSelectedItem(), jobs);
    EXPECT_EQ(dlg.m_strPath, "D:\\data\\jobs");
    EXPECT_EQ(dlg.GetDlgItemText(1009), "D:\\data\\jobs");
    EXPECT_EQ(dlg.GetDlgItemText(1071), "Polling folder");
    // A folder with subfolders gets a placeholder; one without gets none.
    ASSERT_EQ(jobs->children.size(), 1u);
    EXPECT_EQ(jobs->children[0]->text, "today");
    EXPECT_TRUE(Child(jobs, "today")->children.empty());
    // Both jobs and other are listed: opening the way to one folder loads its neighbours as well.
    EXPECT_EQ(data->children.size(), 2u);
    EXPECT_EQ(jobs->image, ui::CSelectDirDlg::kImageFolder);
    EXPECT_EQ(jobs->selectedImage, ui::CSelectDirDlg::kImageOpenFolder);
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), win::IDOK);
}

TEST_F(SelectDirTest, UnknownComponentStopsAtTheDrive) {
    ui::CSelectDirDlg dlg;
    // The first missing name ends the search. The jobs folder that exists under data is not looked
    // for in its place.
    dlg.m_strPath = "D:\\nothere\\jobs";
    dlg.OnInitDialog();
    const Item* d = Root(dlg, "D:\\");
    EXPECT_EQ(dlg.GetSelectedItem(), d);
    EXPECT_TRUE(d->expanded);
    EXPECT_FALSE(Child(d, "data")->expanded);
}

TEST_F(SelectDirTest, DrivesAndTheirPlaceholders) {
    // This set of ids uses other control numbers: the path is read from 2009 here and from 1009
    // with the default ids.
    ui::CSelectDirDlg dlg(ui::kCantrelSelectDirIds);
    dlg.m_strCaption = "Polling Directory";
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Caption(), "Polling Directory");
    // Without an initial path the last fixed drive stays selected (C: and D: are fixed).
    EXPECT_EQ(dlg.GetSelectedItem(), Root(dlg, "D:\\"));
    EXPECT_EQ(dlg.GetDlgItemText(2009), "D:\\");
    // The removable drive is listed untouched, with an empty placeholder.
    const Item* r = Root(dlg, "R:\\");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->image, ui::CSelectDirDlg::kImageRemovable);
    // Listing a removable drive would mean reading it, so it gets a placeholder without knowing
    // whether there are any folders.
    ASSERT_EQ(r->children.size(), 1u);
    EXPECT_TRUE(r->children[0]->IsPlaceholder());
    EXPECT_EQ(r->children[0]->image, ui::CSelectDirDlg::kImageFolder);
    const Item* e = Root(dlg, "E:\\");
    EXPECT_EQ(e->image, ui::CSelectDirDlg::kImageCdRom);
    // A network drive whose folder is missing has no subfolder and no placeholder.
    const Item* n = Root(dlg, "N:\\");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->children.empty());

    // Expanding an empty removable drive leaves it empty; a drive that cannot be listed keeps
    // a placeholder to try again.
    dlg.OnItemExpanding(const_cast<Item*>(r));
    EXPECT_TRUE(r->children.empty());
    // Removing the folder makes the listing fail, which is not the same as finding it empty: R:
    // loses its placeholder, E: has to keep one.
    std::filesystem::remove_all(box.Path("cd"));
    dlg.OnItemExpanding(const_cast<Item*>(e));
    ASSERT_EQ(e->children.size(), 1u);
    EXPECT_TRUE(e->children[0]->IsPlaceholder());

    // Collapsing drops the children; the drive gets its placeholder back, a folder only when
    // it has subfolders.
    Item* d = const_cast<Item*>(Root(dlg, "D:\\"));
    // Opening the dialog has already listed D:, so data is there, but its own children appear only
    // after the expanding call below.
    Item* data = const_cast<Item*>(Child(d, "data"));
    dlg.OnItemExpanding(data);
    dlg.OnSelChanged(const_cast<Item*>(Child(data, "jobs")));
    // The selected item lies inside the branch that is dropped, so the selection has to move up to
    // data first. The same happens one level higher when D: is collapsed.
    dlg.OnItemCollapsing(data);
    EXPECT_EQ(dlg.GetSelectedItem(), data);
    ASSERT_EQ(data->children.size(), 1u);
    EXPECT_TRUE(data->children[0]->IsPlaceholder());
    dlg.OnItemCollapsing(d);
    ASSERT_EQ(d->children.size(), 1u);
    EXPECT_EQ(dlg.GetFullPath(dlg.GetSelectedItem()), "D:\\");
}

// The scripted answers are used in order. An empty path stands for a cancelled dialog and gives 0;
// the second answer gives 1 and is stored. The title falls back to "Open" when none is set.
TEST(FolderBrowser, TitleAndAnswer) {
    ui::ScriptedServices services;
    services.AnswerPath("");
    services.AnswerPath("D:\\jobs");
    ui::CFolderBrowser browser;
    browser.m_strInitialFolder = "D:\\";
    EXPECT_EQ(browser.Browse(), 0);
    EXPECT_EQ(browser.Browse(), 1);
    EXPECT_EQ(browser.m_strPath, "D:\\jobs");
    ASSERT_EQ(services.FolderRequests().size(), 2u);
    EXPECT_EQ(services.FolderRequests()[0].title, "Open");
    EXPECT_EQ(services.FolderRequests()[0].initialFolder, "D:\\");
}

// Writes two packs and a text file that is no pack. The packs differ in version, 1.0 and 0.9, so
// exactly one fits the program.
class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        box.MakeDir("Language");
        box.WriteFile("Language/readme.txt", "not a pack");
        // One pack of this program's version, one of another version.
        box.WriteFile("Language/german.lng", Pack("Deutsch", "1.0", "Senden..."));
        box.WriteFile("Language/french.lng", Pack("Francais", "0.9", "Envoi..."));
    }
    std::string Folder() const { return box.WinPath("Language") + "\\"; }
    // Builds a pack as text. The ids 59900, 59901, 59903 and 59904 carry language, OEM, version
    // and product, which decide whether and how it is listed; 103 is an ordinary text to replace.
    static std::string Pack(const std::string& language, const std::string& version,
                            const std::string& sending) {
        return "[Strings]\r\n59900=" + language + "\r\n59901=Default\r\n" +
               "59902=DO_NOT_TRANSLATE_RCID_BELOW\r\n59903=" + version + "\r\n59904=tovra\r\n" +
               "103=" + sending + "\r\n";
    }
    zmtest::Sandbox box;
};

TEST_F(LanguageTest, ListsPacksOfThisVersionAfterTheDefault) {
    ui::CSelectLanguageDlg dlg;
    dlg.m_strLanguageDir = Folder();
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.Caption(), "Select Language'" + Folder() + "'");
    // Two entries: the built-in Default always comes first here, then the German pack. The French
    // pack is dropped for its version 0.9.
    ASSERT_EQ(dlg.Entries().size(), 2u);  // the other version's pack is not listed
    EXPECT_EQ(dlg.Entries()[0]->path, "Default");
    EXPECT_EQ(dlg.Entries()[0]->language, "English");
    EXPECT_EQ(dlg.Entries()[1]->language, "Deutsch");
    EXPECT_EQ(dlg.Entries()[1]->fileName, "german.lng");
    EXPECT_EQ(dlg.Control(1053).columns,
              (std::vector<std::string>{"Language", "Oem", "Version", "Filename"}));
    EXPECT_EQ(dlg.Control(1053).items[1], "Deutsch\tDefault\t1.0\tgerman.lng");
    // OK stays disabled until a row is selected.
    EXPECT_FALSE(dlg.Control(win::IDOK).enabled);

    dlg.OnOK();  // nothing selected: nothing happens
    EXPECT_FALSE(dlg.IsEnded());
    dlg.UserSetSelection(1053, 1);
    // Setting the selection alone does not tell the dialog; the notification makes it enable OK.
    dlg.Notify(1053, ui::NotifyCode::SelChange);
    EXPECT_TRUE(dlg.Control(win::IDOK).enabled);
    dlg.Notify(win::IDOK, ui::NotifyCode::Clicked);
    EXPECT_EQ(dlg.Result(), win::IDOK);
    EXPECT_EQ(dlg.m_strChosenPath, Folder() + "german.lng");
}

TEST_F(LanguageTest, FilterAndCantrelsRules) {
    ui::CSelectLanguageDlg filtered;
    filtered.m_strLanguageDir = Folder();
    filtered.m_strFilter = "Other OEM";
    filtered.OnInitDialog();
    // Both packs carry the OEM "Default", so the German one fails the filter even though its
    // version fits.
    EXPECT_TRUE(filtered.Entries().empty());  // no Default with a filter, and no match

    // cantrel: its own string ids, always the Default first, no OEM filter, caption kept.
    win::SetStringOverride(32700, "English");
    win::SetStringOverride(32701, "Default");
    win::SetStringOverride(32703, "1.0");
    win::SetStringOverride(32704, "tovra");
    ui::CSelectLanguageDlg cantrel(ui::kCantrelLanguageConfig);
    cantrel.m_strLanguageDir = Folder();
    cantrel.m_strFilter = "Other OEM";
    // Replaces the reading of pack files: only the German file yields strings, and false makes the
    // dialog skip the other. The product differs from the program's in case only, and the pack is
    // still listed.
    cantrel.m_reader = [](const std::string& path, auto& out) {
        if (path.find("german") == std::string::npos)
            return false;
        out = {{32700, "Deutsch"}, {32701, "Someone"}, {32703, "1.0"}, {32704, "TOVRA"}};
        return true;
    };
    cantrel.OnInitDialog();
    // The overrides apply to the whole process, so they are cleared before the first ASSERT, which
    // could leave the test early.
    win::ClearStringOverrides();
    EXPECT_EQ(cantrel.Caption(), "Select Language");
    ASSERT_EQ(cantrel.Entries().size(), 2u);
    EXPECT_EQ(cantrel.Entries()[0]->path, "Default");
    // "Someone" is not the OEM in the filter, which shows that this configuration ignores the
    // filter.
    EXPECT_EQ(cantrel.Entries()[1]->oem, "Someone");

    // Without packs: only the Default.
    std::filesystem::remove_all(box.Path("Language"));
    ui::CSelectLanguageDlg empty;
    empty.m_strLanguageDir = Folder();
    empty.OnInitDialog();
    ASSERT_EQ(empty.Entries().size(), 1u);
}

TEST_F(LanguageTest, ChosenPackReplacesTheTexts) {
    EXPECT_TRUE(ui::LoadLanguagePack(Folder() + "german.lng"));
    EXPECT_EQ(win::LoadString(103), "Senden...");
    EXPECT_EQ(win::LoadString(59900), "Deutsch");
    // A file that is no pack is refused and leaves the texts loaded before in place, so 103 is
    // still German.
    EXPECT_FALSE(ui::LoadLanguagePack(Folder() + "readme.txt"));
    EXPECT_EQ(win::LoadString(103), "Senden...");
    // Loading "Default" drops the replaced texts. It also keeps the German ones from reaching
    // later tests.
    EXPECT_TRUE(ui::LoadLanguagePack("Default"));
    EXPECT_EQ(ui::UiString(103), "Sending...");
}

TEST(LanguageDir, ProgramFolderLanguage) {
    zmtest::Sandbox box;
    EXPECT_EQ(ui::GetLanguageDir(), win::GetProgramDir() + "Language\\");
}

}  // namespace
