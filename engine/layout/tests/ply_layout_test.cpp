/*
 * Builds small CPlyLayout objects in memory and checks how they name colours, list their images as
 * text, and add, copy and clear their contents. A layout owns its folios and a folio owns its
 * items through unique_ptr, so a test fills a folio, calls layout methods and reads the results
 * back through raw pointers or indexes. Tests share no state, but later steps within one test
 * often build on earlier ones, so their order matters.
 */
#include "engine/layout/ply_layout.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace engine;

namespace {

// The returned pointer outlives the move because the folio takes over the same heap object; it
// dangles once that item is destroyed.
PlyImageItem* AddImage(PlyFolio& folio, int32_t type, const char* path, int32_t colour = 0) {
    auto item = std::make_unique<PlyImageItem>(type);
    SetField(item->usablePath, path);
    item->colorNumber = colour;
    auto* raw = item.get();
    folio.push_back(std::move(item));
    return raw;
}

// The reference is to the heap folio, not to its slot in m_folios, so adding more folios leaves it
// valid.
PlyFolio& NewFolio(CPlyLayout& l) {
    l.m_folios.push_back(std::make_unique<PlyFolio>());
    return *l.m_folios.back();
}

TEST(PlyLayout, SeparationNames) {
    CPlyLayout l;
    struct {
        char letter;
        const char* name;
    } cases[] = {{'C', "Cyan"},  {'M', "Magenta"},   {'Y', "Yellow"},
                 {'K', "Black"}, {'X', "Composite"}, {0, "Composite"}};
    std::string out;
    for (const auto& c : cases) {
        l.m_cSeparation = c.letter;
        l.GetSeparationName(out);
        EXPECT_EQ(out, c.name);
    }
    l.m_cSeparation = 'S';
    l.m_strSpotName = "Orange";
    l.GetSeparationName(out);
    EXPECT_EQ(out, "Orange");
    // A separation name that is set wins over the letter, so S with spot name Orange now yields
    // Die.
    l.m_strSeparationName = "Die";
    l.GetSeparationName(out);
    EXPECT_EQ(out, "Die");
}

TEST(PlyLayout, ColoursOfItems) {
    CPlyLayout l;
    PlyFolio& f = NewFolio(l);
    f.push_back(std::make_unique<FolioHeader>());
    f.push_back(std::make_unique<PlyEllipseItem>(PLY_WHITE_CIRCLE));
    f.push_back(std::make_unique<PlyLineItem>(PLY_LINE));
    AddImage(f, PLY_IMAGE_C, "a", 2);
    // Only a colour of 0 is replaced: the line goes from 0 to 4, while the image keeps its 2.
    l.DefaultItemColors();
    EXPECT_EQ(GetItemColor(f[0].get()), 0);
    EXPECT_EQ(GetItemColor(f[1].get()), 0);  // the white circle has no colour
    EXPECT_EQ(GetItemColor(f[2].get()), 4);
    EXPECT_EQ(GetItemColor(f[3].get()), 2);
    SetItemColor(f[1].get(), 3);
    EXPECT_EQ(GetItemColor(f[1].get()), 0);
    EXPECT_EQ(GetItemColor(nullptr), 0);
}

// Numbers 1 to 4 are the process inks and 5 to 15 index m_spotNames directly, so an unset entry
// such as 6 gives an empty name. Numbers outside 1 to 15, negative ones included, must fall back
// to Black without reading the table.
TEST(PlyLayout, ColourNumberNamesStayInBounds) {
    CPlyLayout l;
    l.m_spotNames[5] = "Orange";
    l.m_spotNames[15] = "Last";
    struct {
        int32_t number;
        const char* name;
    } cases[] = {{1, "Cyan"},   {2, "Magenta"},   {3, "Yellow"}, {4, "Black"},
                 {0, "Black"},  {5, "Orange"},    {6, ""},       {15, "Last"},
                 {16, "Black"}, {65535, "Black"}, {-3, "Black"}};
    std::string out;
    for (const auto& c : cases) {
        l.GetColorNumberName(out, c.number);
        EXPECT_EQ(out, c.name) << c.number;
    }
}

TEST(PlyLayout, ColourNamesJoinTheTableOrTheDistinctItemColours) {
    CPlyLayout l;
    PlyFolio& f = NewFolio(l);
    AddImage(f, PLY_IMAGE_C, "a", 4);
    AddImage(f, PLY_IMAGE_C, "b", 1);
    AddImage(f, PLY_IMAGE_C, "c", 4);
    std::string out;
    l.GetColorNames(out);
    // Names come in order of first use with repeats dropped: colours 4, 1, 4 give Black, then
    // Cyan.
    EXPECT_EQ(out, "Black,Cyan");
    // A filled colour table takes precedence over the items, although no item here uses Magenta or
    // Orange.
    l.m_colorTable = {"Cyan", "Magenta", "Orange"};
    l.GetColorNames(out);
    EXPECT_EQ(out, "Cyan,Magenta,Orange");
}

TEST(PlyLayout, ColourNamesLeaveOutItemsWithoutAColour) {
    // A cyan plate as read from a file: the folio header and a white circle have no colour.
    CPlyLayout l;
    PlyFolio& f = NewFolio(l);
    f.push_back(std::make_unique<FolioHeader>());
    f.push_back(std::make_unique<PlyEllipseItem>(PLY_WHITE_CIRCLE));
    AddImage(f, PLY_IMAGE_C, "a.1CX", 1);
    auto line = std::make_unique<PlyLineItem>(PLY_LINE_C);
    line->colorNumber = 1;
    f.push_back(std::move(line));
    std::string out;
    l.GetColorNames(out);
    EXPECT_EQ(out, "Cyan");
    // An item of a kind with a colour field that holds 0 still counts as Black.
    f.push_back(std::make_unique<PlyLineItem>(PLY_LINE));
    l.GetColorNames(out);
    EXPECT_EQ(out, "Cyan,Black");
    // Only uncoloured items: no names at all.
    CPlyLayout empty;
    PlyFolio& e = NewFolio(empty);
    e.push_back(std::make_unique<FolioHeader>());
    e.push_back(std::make_unique<PlyEllipseItem>(PLY_WHITE_CIRCLE));
    empty.GetColorNames(out);
    // The string still held the names from the other layout, so this also shows that it is
    // replaced, not appended to.
    EXPECT_EQ(out, "");
}

TEST(PlyLayout, ItemListText) {
    CPlyLayout l;
    PlyFolio& f = NewFolio(l);
    char buf[64];
    EXPECT_EQ(l.ItemListText(buf, sizeof buf), 1);  // no image: just the final zero
    EXPECT_EQ(buf[0], 0);
    PlyImageItem* image = AddImage(f, PLY_IMAGE, "a.1KX");
    SetField(image->alternatePath, "P");
    double r[4] = {10, 20, 30, 40};
    std::memcpy(image->rect1, r, sizeof r);
    AddImage(f, PLY_PLACED_IMAGE, "placed");  // not a page
    // A null buffer of size 0 only measures. The 21 bytes are 19 characters of text plus two
    // zeros, one ending the entry and one ending the list. The alternate path P stands in for
    // a.1KX, followed by elements 0 and 2 of rect1.
    EXPECT_EQ(l.ItemListText(nullptr, 0), 21);
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(l.ItemListText(buf, sizeof buf), 21);
    EXPECT_EQ(std::string(buf, 21), std::string("P:(10.0000,30.0000)\0\0", 21));
    // A small buffer is never overrun; the count still tells the size needed.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(l.ItemListText(buf, 5), 21);
    EXPECT_EQ(buf[5], '#');
}

TEST(PlyLayout, FoliosImagesAndTextMarks) {
    CPlyLayout l;
    l.m_dFolioHeight = 800;
    NewFolio(l);
    NewFolio(l);
    l.AddImageFolio("C:\\jobs\\a.1KX", 300, 400);
    PlyFolio* third = l.GetFolio(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third, l.m_folios[2].get());
    ASSERT_EQ(third->size(), 1u);
    auto& image = static_cast<PlyImageItem&>(*(*third)[0]);
    EXPECT_EQ(image.type, PLY_IMAGE);
    EXPECT_STREQ(image.usablePath, "C:\\jobs\\a.1KX");
    EXPECT_EQ(image.rect1[2], 300);
    EXPECT_EQ(image.rect2[3], 400);
    EXPECT_EQ(l.GetFolio(3), nullptr);
    EXPECT_EQ(l.GetFolio(-1), nullptr);

    AddImage(*l.GetFolio(0), PLY_IMAGE_C, "b", 1);
    AddImage(*l.GetFolio(0), PLY_PLACED_IMAGE_C, "c", 1);
    EXPECT_EQ(l.CountImages(), 2);
    std::vector<std::string> paths{"kept"};
    // The result counts only the paths added, while the vector keeps what it held before: 2
    // returned, 3 entries.
    EXPECT_EQ(l.GetImagePaths(paths), 2);
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", "b", "C:\\jobs\\a.1KX"}));

    l.AddTextMarks("Job 12", 10);
    for (int i = 0; i < 3; ++i) {
        auto& mark = static_cast<PlyTextItem&>(*l.GetFolio(i)->back());
        EXPECT_EQ(mark.type, PLY_TEXT);
        // 800 - 10 leaves 790 and the mark lies one unit lower, on the otherwise empty second
        // folio too.
        EXPECT_EQ(mark.y, 789);
        EXPECT_STREQ(mark.text, "Job 12");
    }
}

TEST(PlyLayout, AppendItemsCopiesAllButPaths) {
    CPlyLayout source;
    PlyFolio& f = NewFolio(source);
    f.push_back(std::make_unique<FolioHeader>());
    PlyImageItem* image = AddImage(f, PLY_IMAGE_C, "a", 3);
    image->rect1[1] = 12.5;
    f.push_back(std::make_unique<PlyPathItem>(PLY_PATH));
    f.push_back(std::make_unique<PlyEllipseItem>(PLY_WHITE_CIRCLE));
    f.push_back(std::make_unique<PlyTextItem>(PLY_TEXT_C));

    CPlyLayout empty;
    EXPECT_EQ(empty.AppendItems(&source), -1);  // no folio to append to
    CPlyLayout target;
    NewFolio(target);
    NewFolio(target);
    EXPECT_EQ(target.AppendItems(nullptr), -1);
    EXPECT_EQ(target.AppendItems(&source), 0);
    EXPECT_TRUE(target.GetFolio(0)->empty());
    PlyFolio& last = *target.GetFolio(1);
    // Of the five source items the folio header and the path are skipped; the others keep their
    // order in the last folio.
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0]->type, PLY_IMAGE_C);
    EXPECT_EQ(static_cast<PlyImageItem&>(*last[0]).rect1[1], 12.5);
    EXPECT_NE(last[0].get(), image);  // a copy
    EXPECT_EQ(last[1]->type, PLY_WHITE_CIRCLE);
    EXPECT_EQ(last[2]->type, PLY_TEXT_C);
}

TEST(PlyLayout, AlternatePathsApplyToPagesIgnoringCase) {
    CPlyLayout l;
    PlyFolio& f = NewFolio(l);
    PlyImageItem* page = AddImage(f, PLY_IMAGE_C, "\\\\RIP\\data\\a.1CX", 1);
    PlyImageItem* placed = AddImage(f, PLY_PLACED_IMAGE, "\\\\RIP\\data\\a.1CX");
    // The key differs from the page path only in letter case. The placed image has the same path
    // as the page and still gets no alternate.
    l.m_alternatePaths.push_back({"\\\\rip\\DATA\\A.1cx", "E:\\alt\\a.1CX"});
    l.ApplyAlternatePaths();
    EXPECT_STREQ(page->alternatePath, "E:\\alt\\a.1CX");
    EXPECT_STREQ(placed->alternatePath, "");
}

TEST(PlyLayout, ClearFreesFoliosButKeepsHeaderValues) {
    CPlyLayout l;
    l.m_nVersion = 65636;
    l.AddImageFolio("a", 1, 1);
    l.m_pageGroups.push_back(std::make_unique<PlyPageGroup>());
    l.Clear();
    EXPECT_EQ(l.GetFolioCount(), 0);
    EXPECT_TRUE(l.m_pageGroups.empty());
    EXPECT_EQ(l.m_nVersion, 65636);
    // Clear empties the owned objects, yet these tables must still have their 26 and 20 entries
    // afterwards.
    EXPECT_EQ(l.m_driveTable.size(), 26u);
    EXPECT_EQ(l.m_folioNames.size(), 20u);
    EXPECT_EQ(l.m_colorValue4[3], -1);
}

}  // namespace
