/*
 * Lets the user pick a folder or a language pack, and loads a pack. The folder tree is filled on
 * demand: an item holds one empty placeholder child until OnItemExpanding replaces it with the
 * real folders, and OnItemCollapsing throws them away again. The selected item, m_strPath and the
 * path label change together. The language dialog reads the files of one folder, keeps the packs
 * that match the program's product and version, and leaves in m_strChosenPath a path that
 * LoadLanguagePack accepts.
 */
#include "ui/select_dialogs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "ui/ui_strings.h"

namespace ui {

// --- CFolderBrowser ------------------------------------------------------------------------

int CFolderBrowser::Browse() {
    FolderDialogRequest request;
    request.title = m_strTitle.empty() ? "Open" : m_strTitle;
    request.initialFolder = m_strInitialFolder;
    std::string path;
    // An accepted dialog with an empty path counts as cancelled, and m_strPath keeps its old
    // value.
    if (!RunFolderDialog(request, path) || path.empty())
        return 0;
    m_strPath = path;
    return 1;
}

// --- Folders ---------------------------------------------------------------------------------

namespace {

std::string WithBackslash(std::string_view folder) {
    std::string s(folder);
    if (s.empty() || s.back() != '\\')
        s += '\\';
    return s;
}

std::vector<std::string> Subfolders(std::string_view folder, bool& listed) {
    std::vector<win::FindData> found;
    std::vector<std::string> out;
    // The flag tells a folder that could not be listed from one without subfolders, since both
    // give an empty result.
    listed = win::FindFiles(WithBackslash(folder) + "*.*", found);
    for (const win::FindData& f : found)
        if (f.IsDirectory() && !f.IsDots())
            out.push_back(f.name);
    return out;
}

}  // namespace

bool HasSubfolders(std::string_view folder) {
    bool listed = false;
    return !Subfolders(folder, listed).empty();
}

std::string GetLanguageDir() {
    return WithBackslash(win::GetProgramDir()) + "Language\\";
}

// --- CSelectDirDlg ---------------------------------------------------------------------------

CSelectDirDlg::CSelectDirDlg(SelectDirIds ids) : DialogModel(IDD, "Select Directory"), m_ids(ids) {
    AddControl(m_ids.label, ControlKind::Static);
    AddControl(m_ids.tree, ControlKind::Tree);
    AddControl(m_ids.pathStatic, ControlKind::Static).width = 320;
    AddControl(win::IDOK, ControlKind::Button, "OK").isDefault = true;
    AddControl(win::IDCANCEL, ControlKind::Button, "Cancel");
}

void CSelectDirDlg::TreeChanged() const {
    if (treeChanged_)
        treeChanged_();
}

// The child has no text. It gives the item something to expand before its folder has been read.
void CSelectDirDlg::AddPlaceholder(Item* item) {
    auto child = std::make_unique<Item>();
    child->image = child->selectedImage = kImageFolder;
    child->parent = item;
    item->children.push_back(std::move(child));
}

void CSelectDirDlg::AddDrive(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    const uint32_t type = win::GetDriveType(root.c_str());
    auto item = std::make_unique<Item>();
    item->text = root;
    item->isDrive = true;
    // This pointer stays valid after the unique_ptr moves into m_roots, because the item itself
    // stays where it is.
    Item* p = item.get();
    switch (type) {
        case win::DRIVE_REMOVABLE:
            p->image = p->selectedImage = kImageRemovable;
            AddPlaceholder(p);  // the drive is not touched
            break;
        case win::DRIVE_FIXED:
            p->image = p->selectedImage = kImageDrive;
            if (HasSubfolders(root))
                AddPlaceholder(p);
            // The item joins m_roots first, so that treeChanged_ finds it in the tree. Each fixed
            // drive is selected and expanded in turn, and the last one keeps the selection unless
            // SelectPath moves it.
            m_roots.push_back(std::move(item));
            SelectAndExpand(p);
            return;
        case win::DRIVE_REMOTE:
        case win::DRIVE_RAMDISK:
            p->image = p->selectedImage = kImageDrive;
            if (HasSubfolders(root))
                AddPlaceholder(p);
            break;
        case win::DRIVE_CDROM:
            p->image = p->selectedImage = kImageCdRom;
            AddPlaceholder(p);
            break;
        // Drives of other types get no entry; the item is freed on return.
        default:
            return;
    }
    m_roots.push_back(std::move(item));
}

std::string CSelectDirDlg::GetFullPath(const Item* item) const {
    if (!item)
        return {};
    // Built from the item upward: Jobs, then Work\Jobs, then C:\Work\Jobs. A drive's text already
    // ends in a backslash, so WithBackslash adds none there.
    std::string path = item->text;
    for (const Item* a = item->parent; a; a = a->parent)
        path = WithBackslash(a->text) + path;
    return path;
}

void CSelectDirDlg::OnItemExpanding(Item* item) {
    if (!item)
        return;
    const std::string path = GetFullPath(item);
    // Only a placeholder is removed. An item that already has real children keeps them and is not
    // read from the disk again.
    if (!item->children.empty() && item->children.front()->IsPlaceholder())
        item->children.erase(item->children.begin());
    if (item->children.empty()) {
        bool listed = false;
        for (const std::string& name : Subfolders(path, listed)) {
            auto child = std::make_unique<Item>();
            child->text = name;
            child->image = kImageFolder;
            child->selectedImage = kImageOpenFolder;
            child->parent = item;
            // Looks one level further down, so that a folder without subfolders gets no
            // placeholder and nothing to expand.
            if (HasSubfolders(WithBackslash(path) + name))
                AddPlaceholder(child.get());
            item->children.push_back(std::move(child));
        }
        // A drive that cannot be listed (no medium, no access) can be tried again.
        if (!listed && item->isDrive)
            AddPlaceholder(item);
    }
    item->expanded = true;
    TreeChanged();
}

void CSelectDirDlg::OnItemCollapsing(Item* item) {
    if (!item)
        return;
    // The selection may lie below: it moves up to the collapsed item.
    for (const Item* s = m_pSelected; s; s = s->parent)
        if (s->parent == item) {
            m_pSelected = item;
            m_strPath = GetFullPath(item);
            SetDlgItemText(m_ids.pathStatic, m_strPath);
            break;
        }
    // This frees the whole subtree, so the selection has to be moved out of it first or
    // m_pSelected would dangle. The next expansion reads the folder afresh.
    item->children.clear();
    // A drive gets its placeholder back without a look at the disk; a folder gets one only if it
    // still has subfolders.
    if (item->isDrive || HasSubfolders(GetFullPath(item)))
        AddPlaceholder(item);
    item->expanded = false;
    TreeChanged();
}

void CSelectDirDlg::OnSelChanged(Item* item) {
    // A null item clears the selection and gives an empty path.
    m_pSelected = item;
    m_strPath = GetFullPath(item);
    SetDlgItemText(m_ids.pathStatic, m_strPath);
    TreeChanged();
}

void CSelectDirDlg::SelectAndExpand(Item* item) {
    OnSelChanged(item);
    OnItemExpanding(item);
}

void CSelectDirDlg::SelectPath(const std::string& path) {
    const size_t first = path.find('\\');
    if (first == std::string::npos)
        return;
    const std::string drive = path.substr(0, first + 1);
    Item* at = nullptr;
    for (auto& r : m_roots)
        if (win::EqualNoCase(r->text, drive))
            at = r.get();
    if (!at)
        return;
    // Each level must be expanded before the next name can be looked up, because its children do
    // not exist until then.
    SelectAndExpand(at);
    size_t pos = first + 1;
    while (pos < path.size()) {
        size_t next = path.find('\\', pos);
        const std::string part = path.substr(pos, next == std::string::npos ? next : next - pos);
        pos = next == std::string::npos ? path.size() : next + 1;
        // Doubled and trailing backslashes give empty parts, which are skipped.
        if (part.empty())
            continue;
        Item* found = nullptr;
        for (auto& c : at->children)
            if (!c->IsPlaceholder() && win::EqualNoCase(c->text, part))
                found = c.get();
        // A part that is not found ends the walk, and the deepest folder reached stays selected.
        if (!found)
            break;
        at = found;
        SelectAndExpand(at);
    }
}

bool CSelectDirDlg::OnInitDialog() {
    m_roots.clear();
    m_pSelected = nullptr;
    SetDlgItemText(m_ids.label, m_strLabel);
    // Copied now because AddDrive selects fixed drives and so overwrites m_strPath.
    const std::string initial = m_strPath;
    std::vector<char> buffer(4 * 26 + 2);
    win::GetLogicalDriveStrings(static_cast<uint32_t>(buffer.size()), buffer.data());
    for (const char* p = buffer.data(); *p; p += 4)
        AddDrive(*p);
    if (!m_strCaption.empty())
        SetWindowText(m_strCaption);
    SelectPath(initial);
    TreeChanged();
    return true;
}

void CSelectDirDlg::OnOK() {
    EndDialog(win::IDOK);
}

// --- CSelectLanguageDlg ----------------------------------------------------------------------

bool CSelectLanguageDlg::ReadLanguagePack(const std::string& path,
                                          std::vector<std::pair<uint32_t, std::string>>& out) {
    // The output is emptied even when the pack is then refused.
    out.clear();
    if (!win::FileExists(path) || win::DirectoryExists(path))
        return false;
    bool hasStrings = false;
    for (const std::string& section : win::ProfileSectionNames(path))
        hasStrings = hasStrings || win::EqualNoCase(section, "Strings");
    if (!hasStrings)
        return false;
    for (const std::string& line : win::ProfileSectionLines(path, "Strings")) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        char* end = nullptr;
        const unsigned long id = std::strtoul(line.c_str(), &end, 10);
        // The digits must run right up to the equals sign: 12=Open is taken, while 12x=Open and 12
        // =Open are skipped.
        if (end != line.c_str() + eq || id > UINT32_MAX)
            continue;
        std::string text = line.substr(eq + 1);
        // "\n" in a pack's text stands for a line break.
        for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
            text.replace(at, 2, "\n");
        out.emplace_back(static_cast<uint32_t>(id), std::move(text));
    }
    return true;
}

bool LoadLanguagePack(const std::string& path) {
    if (path == "Default") {
        win::ClearStringOverrides();
        return true;
    }
    // The pack is read in full before the present overrides are cleared, so a failed load leaves
    // them in place.
    std::vector<std::pair<uint32_t, std::string>> strings;
    if (!CSelectLanguageDlg::ReadLanguagePack(path, strings))
        return false;
    win::ClearStringOverrides();
    for (const auto& [id, text] : strings)
        win::SetStringOverride(id, text);
    return true;
}

CSelectLanguageDlg::CSelectLanguageDlg(LanguageDlgConfig config)
    : DialogModel(IDD, "Select Language"), m_config(config) {
    AddControl(IDC_LANGUAGE_LIST, ControlKind::ListView).width = 420;
    AddControl(win::IDOK, ControlKind::Button, "OK").isDefault = true;
    AddControl(win::IDCANCEL, ControlKind::Button, "Cancel");
}

bool CSelectLanguageDlg::OnInitDialog() {
    RegisterUiStrings();
    EnableWindow(win::IDOK, false);
    SetColumns(IDC_LANGUAGE_LIST, {"Language", "Oem", "Version", "Filename"});
    m_entries.clear();
    const std::string product = win::LoadString(m_config.productId);
    const std::string language = win::LoadString(m_config.languageId);
    const std::string version = win::LoadString(m_config.versionId);
    const std::string oem = win::LoadString(m_config.oemId);
    // Must be read before m_strFilter is filled in below, since it also decides whether the
    // Default entry appears.
    const bool noFilter = m_strFilter.empty();
    // The path of this entry is the word Default, which makes LoadLanguagePack clear the overrides
    // instead of reading a file.
    if (noFilter || m_config.alwaysDefault)
        m_entries.push_back(
            std::make_unique<Entry>(Entry{"Default", product, language, version, oem, "Default"}));
    if (noFilter)
        m_strFilter = oem;
    // The search pattern and the file names are joined straight onto the folder, so
    // m_strLanguageDir has to end in a backslash.
    const std::string folder = m_strLanguageDir.empty() ? GetLanguageDir() : m_strLanguageDir;
    if (m_config.captionWithFolder)
        SetWindowText(Caption() + "'" + folder + "'");
    std::vector<win::FindData> files;
    win::FindFiles(folder + "*.*", files);
    const PackReader read = m_reader ? m_reader : PackReader(&ReadLanguagePack);
    for (const win::FindData& f : files) {
        if (f.IsDirectory())
            continue;
        std::vector<std::pair<uint32_t, std::string>> strings;
        if (!read(folder + f.name, strings))
            continue;
        // The first entry with the id wins. A missing id gives an empty string, which fails the
        // product or version match unless the program's own string is empty too.
        auto text = [&strings](uint32_t id) {
            for (const auto& [i, t] : strings)
                if (i == id)
                    return t;
            return std::string();
        };
        Entry e{folder + f.name,          text(m_config.productId), text(m_config.languageId),
                text(m_config.versionId), text(m_config.oemId),     f.name};
        if (!win::EqualNoCase(e.product, product) || !win::EqualNoCase(e.version, version))
            continue;
        // With no filter set beforehand, m_strFilter now holds the program's own oem string, and
        // packs are matched against that.
        if (m_config.matchOem && !win::EqualNoCase(e.oem, m_strFilter))
            continue;
        m_entries.push_back(std::make_unique<Entry>(std::move(e)));
    }
    // Rows keep the order of m_entries because OnOK uses the selected row as an index into it. The
    // fields follow the order of the columns.
    std::vector<std::string> rows;
    for (const auto& e : m_entries)
        rows.push_back(e->language + "\t" + e->oem + "\t" + e->version + "\t" + e->fileName);
    SetItems(IDC_LANGUAGE_LIST, rows);
    OnNotify(IDC_LANGUAGE_LIST, NotifyCode::SelChange, [this] { OnClickList(); });
    return true;
}

void CSelectLanguageDlg::OnClickList() {
    EnableWindow(win::IDOK, GetSelection(IDC_LANGUAGE_LIST) >= 0);
}

void CSelectLanguageDlg::OnOK() {
    const int32_t sel = GetSelection(IDC_LANGUAGE_LIST);
    // Without a valid row the dialog stays open and m_strChosenPath is unchanged.
    if (sel < 0 || sel >= static_cast<int32_t>(m_entries.size()))
        return;
    m_strChosenPath = m_entries[sel]->path;
    EndDialog(win::IDOK);
}

}  // namespace ui
