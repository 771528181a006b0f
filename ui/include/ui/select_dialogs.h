// The folder and language choosers: CFolderBrowser (the toolkit's folder picker),
// CSelectDirDlg ("Select Directory", a lazily filled tree of the drives the platform
// settings define) and CSelectLanguageDlg ("Select Language", the language packs of the
// program's Language folder). cantrel uses the same dialogs with its own control and string
// ids, given as parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "ui/dialog_model.h"

namespace ui {

class CFolderBrowser {
  public:
    // Shows the picker (title "Open" when empty) at the initial folder; 1 with m_strPath
    // set, 0 when cancelled.
    int Browse();

    std::string m_strPath;
    std::string m_strInitialFolder;
    std::string m_strTitle;
};

// The control ids of the Select Directory dialog: tovra's, or cantrel's.
struct SelectDirIds {
    int tree = 1008;
    int pathStatic = 1009;
    int label = 1071;
};
constexpr SelectDirIds kCantrelSelectDirIds{2008, 2009, 2071};

class CSelectDirDlg : public DialogModel {
  public:
    static constexpr int IDD = 131;
    static constexpr int IDB_TREE_IMAGES = 133;
    enum Image {
        kImageDrive = 0,
        kImageRemovable = 1,
        kImageCdRom = 2,
        kImageFolder = 3,
        kImageOpenFolder = 4
    };

    struct Item {
        std::string text;
        int image = kImageFolder;
        int selectedImage = kImageFolder;
        bool isDrive = false;
        bool expanded = false;
        Item* parent = nullptr;
        std::vector<std::unique_ptr<Item>> children;
        bool IsPlaceholder() const { return text.empty(); }
    };

    explicit CSelectDirDlg(SelectDirIds ids = {});

    const SelectDirIds& Ids() const { return m_ids; }
    bool OnInitDialog() override;
    void OnOK() override;

    // The tree's notifications (the view reports them; the model changes the tree).
    void OnItemExpanding(Item* item);
    void OnItemCollapsing(Item* item);
    void OnSelChanged(Item* item);

    const std::vector<std::unique_ptr<Item>>& Roots() const { return m_roots; }
    Item* GetSelectedItem() const { return m_pSelected; }
    std::string GetFullPath(const Item* item) const;
    // The tree changed (items added or removed, expanded, selected): the view redraws it.
    void SetTreeChangeHandler(std::function<void()> handler) { treeChanged_ = std::move(handler); }

    std::string m_strPath;     // in: the initial folder; out: the selected one
    std::string m_strCaption;  // replaces the caption when not empty
    std::string m_strLabel;    // static 1071

  private:
    void AddDrive(char letter);
    void AddPlaceholder(Item* item);
    void SelectAndExpand(Item* item);
    void SelectPath(const std::string& path);
    void TreeChanged() const;

    SelectDirIds m_ids;
    std::vector<std::unique_ptr<Item>> m_roots;
    Item* m_pSelected = nullptr;
    std::function<void()> treeChanged_;
};

// True when the folder (Windows form) holds a directory other than "." and "..".
bool HasSubfolders(std::string_view folder);

// The program folder + "Language\".
std::string GetLanguageDir();

// A language pack is a data file in the Language folder: a profile file whose section
// "Strings" gives texts by id ("31214=...", "\n" for a line break).
// Makes the chosen language current: the pack's texts replace the program's by id;
// "Default" returns to the built-in texts. False (nothing changed) when the pack cannot be
// read.
bool LoadLanguagePack(const std::string& path);

// The string ids a language dialog reads, and how it matches packs: tovra's, or cantrel's.
struct LanguageDlgConfig {
    uint32_t languageId = 59900;
    uint32_t oemId = 59901;
    uint32_t versionId = 59903;
    uint32_t productId = 59904;
    bool alwaysDefault = false;     // cantrel: the "Default" entry even with a filter
    bool matchOem = true;           // cantrel: product and version only
    bool captionWithFolder = true;  // cantrel: the caption stays
};
constexpr LanguageDlgConfig kCantrelLanguageConfig{32700, 32701, 32703, 32704, true, false, false};

class CSelectLanguageDlg : public DialogModel {
  public:
    static constexpr int IDD = 153;
    static constexpr int IDC_LANGUAGE_LIST = 1053;

    struct Entry {
        std::string path;  // or "Default"
        std::string product;
        std::string language;
        std::string version;
        std::string oem;
        std::string fileName;  // or "Default"
    };
    // Reads a library's strings by id; false when it does not load or export the table.
    using PackReader = std::function<bool(const std::string& path,
                                          std::vector<std::pair<uint32_t, std::string>>& out)>;
    // The texts of a pack; false when the file is no pack (it has no "Strings" section).
    static bool ReadLanguagePack(const std::string& path,
                                 std::vector<std::pair<uint32_t, std::string>>& out);

    explicit CSelectLanguageDlg(LanguageDlgConfig config = {});

    bool OnInitDialog() override;
    void OnOK() override;
    // A click in the list (the view has set the selection).
    void OnClickList();

    const std::vector<std::unique_ptr<Entry>>& Entries() const { return m_entries; }

    std::string m_strFilter;       // the OEM filter, in
    std::string m_strChosenPath;   // out: a pack's path or "Default"
    std::string m_strLanguageDir;  // the folder looked in; GetLanguageDir() when empty
    PackReader m_reader;           // ReadLanguagePack when empty

  private:
    LanguageDlgConfig m_config;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

}  // namespace ui
