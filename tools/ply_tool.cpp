// Test helper: reads a PLY layout and prints what was read as JSON; optionally writes it
// back. Used by the interop checks against an independent decoder.
//
//   ply_tool dump <in.ply>
//   ply_tool rewrite <in.ply> <out.ply>
//
// Paths are Linux paths or Windows-form paths. The program profile's [System] UseUNCPathName is
// applied as the output server applies it at start-up.
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/layout/path_mapping.h"
#include "engine/layout/ply_layout.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tool_json.h"

using namespace engine;

namespace {

// Writes one layout item as an object. The casts are tried in order and the first match decides
// the fields, so a class derived from another one listed here would have to be tested before its
// base. An item that matches none still gives an object with its "type" alone.
void DumpItem(Json& j, const PlyItem& item) {
    j.Open('{');
    j.Key("type");
    j.Int(item.type);
    if (auto* h = dynamic_cast<const FolioHeader*>(&item)) {
        j.Key("width"), j.Num(h->width);
        j.Key("height"), j.Num(h->height);
        j.Key("resolution"), j.Num(h->resolution);
        j.Key("ruling"), j.Num(h->screenRuling);
        j.Key("i1"), j.Int(h->reserved1);
        j.Key("i2"), j.Int(h->reserved2);
    } else if (auto* i = dynamic_cast<const PlyImageItem*>(&item)) {
        j.Key("usable_path"), j.Str(i->usablePath);
        j.Key("network_path"), j.Str(i->networkPath);
        j.Key("stored_path"), j.Str(i->storedPath);
        j.Key("contone_path"), j.Str(i->contonePath);
        j.Key("proof_path"), j.Str(i->proofPath);
        j.Key("rect1"), j.Nums(i->rect1);
        j.Key("rect2"), j.Nums(i->rect2);
        j.Key("rotation"), j.Int(i->rotation);
        j.Key("colour"), j.Int(i->colorNumber);
        j.Key("flags"), j.Int(i->placementFlags);
        j.Key("alt_path"), j.Str(i->alternatePath);
    } else if (auto* l = dynamic_cast<const PlyLineItem*>(&item)) {
        j.Key("x0"), j.Num(l->x0);
        j.Key("y0"), j.Num(l->y0);
        j.Key("x1"), j.Num(l->x1);
        j.Key("y1"), j.Num(l->y1);
        j.Key("tint"), j.Num(l->tint);
        j.Key("width"), j.Num(l->lineWidth);
        j.Key("colour"), j.Int(l->colorNumber);
    } else if (auto* r = dynamic_cast<const PlyRectItem*>(&item)) {
        // The same five numbers mean different things in the two forms. With v = {10, 20, 30, 40,
        // 50} a circle outline prints diameter 30, tint 40 and width 50, while a rectangle prints
        // its second corner as 30, 40 and its tint as 50.
        if (r->IsCircleOutline()) {
            j.Key("x"), j.Num(r->v[0]);
            j.Key("y"), j.Num(r->v[1]);
            j.Key("diameter"), j.Num(r->v[2]);
            j.Key("tint"), j.Num(r->v[3]);
            j.Key("width"), j.Num(r->v[4]);
        } else {
            j.Key("x0"), j.Num(r->v[0]);
            j.Key("y0"), j.Num(r->v[1]);
            j.Key("x1"), j.Num(r->v[2]);
            j.Key("y1"), j.Num(r->v[3]);
            j.Key("tint"), j.Num(r->v[4]);
        }
        j.Key("colour"), j.Int(r->colorNumber);
    } else if (auto* e = dynamic_cast<const PlyEllipseItem*>(&item)) {
        j.Key("x"), j.Num(e->x);
        j.Key("y"), j.Num(e->y);
        j.Key("diameter"), j.Num(e->diameter);
        j.Key("tint"), j.Num(e->tint);
        j.Key("colour"), j.Int(e->colorNumber);
    } else if (auto* p = dynamic_cast<const PlyPathItem*>(&item)) {
        j.Key("mode"), j.Int(p->paintMode);
        j.Key("tint"), j.Num(p->tint);
        j.Key("width"), j.Num(p->lineWidth);
        // The coordinates go out as one flat list in stored order, not grouped into points.
        j.Key("points"), j.Open('[');
        for (double v : p->points)
            j.Num(v);
        j.Close(']');
        j.Key("colour"), j.Int(p->colorNumber);
    } else if (auto* t = dynamic_cast<const PlyTextItem*>(&item)) {
        j.Key("font"), j.Str(t->fontName);
        j.Key("size"), j.Num(t->size);
        j.Key("x"), j.Num(t->x);
        j.Key("y"), j.Num(t->y);
        j.Key("text"), j.Str(t->text);
        j.Key("box"), j.Nums(t->box);
        j.Key("mode"), j.Int(t->textMode);
        j.Key("colour"), j.Int(t->colorNumber);
    }
    j.Close('}');
}

// Builds the whole report from the layout as it stands, whatever `ok` says, so a failed read still
// shows what the layout holds. `writeResult` is a pointer so that "no write was asked for" (null,
// key left out) differs from a write that returned 0.
std::string Dump(const CPlyLayout& l, int ok, const int* writeResult) {
    Json j;
    j.Open('{');
    // The comma operator runs its left side first, so the key is always out before its value; the
    // pairs below rely on this.
    j.Key("ok"), j.Int(ok);
    if (writeResult)
        j.Key("write_result"), j.Int(*writeResult);
    j.Key("error_text"), j.Str(l.m_strErrorText);
    j.Key("version"), j.Int(l.m_nVersion);
    j.Key("file_path"), j.Str(l.m_strFilePath);
    j.Key("writing_computer"), j.Str(l.m_strComputerName);
    j.Key("text13"), j.Str(l.m_strHeaderText13);
    j.Key("text32"), j.Str(l.m_strHeaderText32);
    j.Key("proof_calibration"), j.Str(l.m_strProofCalibration);
    j.Key("separation_name"), j.Str(l.m_strSeparationName);
    j.Key("flag14"), j.Int(l.m_nFlag14);
    j.Key("flag15"), j.Int(l.m_nFlag15);
    j.Key("flag35"), j.Int(l.m_nFlag35);
    j.Key("folio_width"), j.Num(l.m_dFolioWidth);
    j.Key("folio_height"), j.Num(l.m_dFolioHeight);
    j.Key("folio_resolution"), j.Num(l.m_dFolioResolution);
    j.Key("folio_ruling"), j.Num(l.m_dFolioScreenRuling);
    j.Key("drives"), j.Open('{');
    // Index 0 to 25 becomes the letter A to Z, so entry 2 is printed under "C". Drives with an
    // empty entry are left out.
    for (int i = 0; i < 26; ++i)
        if (!l.m_driveTable[static_cast<size_t>(i)].empty()) {
            char k[2] = {static_cast<char>('A' + i), 0};
            j.Key(k), j.Str(l.m_driveTable[static_cast<size_t>(i)]);
        }
    j.Close('}');
    // Names are keyed by their index because empty ones are skipped: with names at 0 and 2 only,
    // the keys are "0" and "2", and the gap stays visible.
    j.Key("folio_names"), j.Open('{');
    for (size_t i = 0; i < l.m_folioNames.size(); ++i)
        if (!l.m_folioNames[i].empty())
            j.Key(std::to_string(i).c_str()), j.Str(l.m_folioNames[i]);
    j.Close('}');
    j.Key("colour_number_flag"), j.Int(l.m_bColorNumbers);
    // A zero letter means none is set and prints as an empty string, instead of a string holding
    // one zero byte.
    j.Key("separation_letter"), j.Str(l.m_cSeparation ? std::string(1, l.m_cSeparation) : "");
    j.Key("spot_name"), j.Str(l.m_strSpotName);
    j.Key("value27"), j.Num(l.m_dValue27);
    j.Key("rotation_sense"), j.Num(l.m_dRotationSense);
    j.Key("value40"), j.Int(l.m_nValue40);
    j.Key("ink_slots"), j.Open('{');
    // The set flag decides, not the value, so a slot set to 0 is printed and an unset slot is
    // missing.
    for (int i = 0; i < kPlyColorSlots; ++i)
        if (l.m_inkSlotSet[i])
            j.Key(std::to_string(i).c_str()), j.Int(l.m_inkSlotValues[i]);
    j.Close('}');
    j.Key("ink_slot_flag"), j.Int(l.m_bInkSlots);
    j.Key("spot_names"), j.Open('{');
    for (int i = 0; i < kPlyColorSlots; ++i)
        if (!l.m_spotNames[i].empty())
            j.Key(std::to_string(i).c_str()), j.Str(l.m_spotNames[i]);
    j.Close('}');
    j.Key("colour_table"), j.Open('[');
    for (const auto& n : l.m_colorTable)
        j.Str(n);
    j.Close(']');
    j.Key("color_value4"), j.Open('[');
    for (int v : l.m_colorValue4)
        j.Int(v);
    j.Close(']');
    j.Key("job_texts"), j.Open('[');
    for (const auto& t : l.m_jobTexts)
        j.Str(t);
    j.Close(']');
    j.Key("alternate_paths"), j.Open('[');
    // Each entry is a two-element array, the stored path first and its replacement second.
    for (const auto& p : l.m_alternatePaths) {
        j.Open('[');
        j.Str(p.stored);
        j.Str(p.replacement);
        j.Close(']');
    }
    j.Close(']');
    j.Key("shares"), j.Open('[');
    for (const auto& s : l.m_shareTable) {
        j.Open('[');
        j.Str(s.name);
        j.Str(s.path);
        j.Close(']');
    }
    j.Close(']');
    j.Key("fanout_x"), j.Num(l.m_dFanOutX);
    j.Key("fanout_y"), j.Num(l.m_dFanOutY);
    // One string serves both calls, so the first result is printed before the second call reuses
    // it. These texts come from the layout's methods, whereas "separation_name" above is the plain
    // member.
    std::string s;
    l.GetSeparationName(s);
    j.Key("separation_name_derived"), j.Str(s);
    l.GetColorNames(s);
    j.Key("colour_names"), j.Str(s);
    j.Key("image_count"), j.Int(l.CountImages());
    j.Key("folios"), j.Open('[');
    // A folio without items still gives an empty array, so the position in the outer array remains
    // the folio's index in m_folios.
    for (const auto& folio : l.m_folios) {
        j.Open('[');
        for (const auto& item : *folio)
            DumpItem(j, *item);
        j.Close(']');
    }
    j.Close(']');
    j.Close('}');
    return j.Text();
}

}  // namespace

// Exit code 2 stands for wrong arguments only. Once the arguments are accepted the exit code is 0
// even if reading or writing fails, so a caller has to look at "ok" and "write_result" in the
// output.
int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "dump" && argc == 3) || (mode == "rewrite" && argc == 4))) {
        std::fprintf(stderr, "usage: %s dump <in.ply> | rewrite <in.ply> <out.ply>\n", argv[0]);
        return 2;
    }
    // The output server's settings of layout reading, from its profile.
    win::SetAppProfileName("tovra");
    LayoutSettings settings;
    // A profile without this key counts as 1.
    settings.useUNCPathName = win::AppGetProfileInt("System", "UseUNCPathName", 1);
    settings.macPath = win::AppGetProfileString("MACPathMap", "MACPath", "");
    settings.winPath = win::AppGetProfileString("MACPathMap", "WINPath", "");
    // The settings must be complete before Read below, which receives them as an argument.
    BuildNetworkDriveTables(settings.drives);

    win::SetAppName("Tovrane");
    // Linux paths are given in their Windows form; Windows-form paths are taken as they are.
    auto path = [](const char* p) { return p[0] == '/' ? win::ToWindowsPath(p) : std::string(p); };
    CPlyLayout layout;
    int ok = layout.Read(path(argv[2]), settings);
    int writeResult = 0;
    // The write does not depend on `ok`: it is tried after a failed read too, and its result is
    // reported separately.
    if (mode == "rewrite")
        writeResult = layout.Write(path(argv[3]));
    // Dump runs after the write, so in rewrite mode it shows the layout as Write left it.
    std::printf("%s\n", Dump(layout, ok, mode == "rewrite" ? &writeResult : nullptr).c_str());
    return 0;
}
