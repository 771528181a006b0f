// The PLY file: reading it into a CPlyLayout and writing one back.
//
// The file is a header ("ZMEW" or "ZMEM", the version word, a check word for versions 1296
// and up) followed by records to its end: an int32 type and its payload, little-endian,
// strings as an int32 byte count and the bytes. A layout comes from a hot folder, so every
// length and count is checked against what the file still holds before anything is read or
// allocated, and values that cannot be real (non-finite numbers, drive letters outside A..Z)
// refuse the record or the file.

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/layout/engine_strings.h"
#include "engine/layout/path_mapping.h"
#include "engine/layout/ply_item_kinds.h"
#include "engine/layout/ply_layout.h"
#include "jobfolder/job_names.h"
#include "jobfolder/page_info.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/win_error.h"

namespace engine {

namespace {

constexpr int32_t kCheckWordVersion = 1296;
constexpr int32_t kCheckWordMin = 256, kCheckWordMax = 288;
constexpr int kMaxNamedFolios = 20;
// Strings without a field of their own are kept up to this many bytes.
constexpr size_t kLongStringMax = 4095;

bool Finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

template <size_t N>
bool FiniteArray(const double (&values)[N]) {
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

}  // namespace

// Which page-information files the folders of a layout's pages hold, each folder listed once
// for one read: of thousands of pages without such a file, none is looked for on its own.
// The list only rules files out; a file that may be there is read through the profile calls
// as before, so the rules of finding it (names ignoring case) stay theirs.
class CPlyLayout::PageInfoFolders {
  public:
    // The table is filled once, so that folding a name later costs one lookup per byte instead of
    // a platform call.
    PageInfoFolders() {
        for (int c = 0; c < 256; ++c)
            upper_[c] = static_cast<unsigned char>(win::AnsiToUpper(static_cast<char>(c)));
    }

    // False when the file is surely not there.
    bool MayExist(const std::string& infPath) {
        size_t sep = infPath.find_last_of("\\/");
        if (sep == std::string::npos)
            return true;  // a bare name lies in the Windows folder: not ours to list
        const std::string folder = infPath.substr(0, sep);
        // A folder met for the first time is listed now; later files in it find the entry. The key
        // is the folder as spelled, so two spellings of one folder are listed separately.
        auto [at, added] = folders_.try_emplace(folder);
        Folder& f = at->second;
        if (added)
            List(folder, f);
        // An unreadable folder proves nothing about its files, so the caller has to look for the
        // file itself.
        if (!f.listed)
            return true;
        const std::string name = infPath.substr(sep + 1);
        return f.names.count(Fold(name)) > 0;
    }

  private:
    struct Folder {
        bool listed = false;                    // false: the folder could not be read
        std::unordered_set<std::string> names;  // every entry, upper case, 8-bit
    };

    // Both the listed names and the name asked for pass through here, which makes the lookup
    // ignore case.
    std::string Fold(std::string_view s) const {
        std::string out(s);
        for (char& c : out)
            c = static_cast<char>(upper_[static_cast<unsigned char>(c)]);
        return out;
    }

    void List(const std::string& folder, Folder& f) {
        // MayExist cut the separator off; putting it back keeps a drive root such as "C:\" a root.
        const std::string dir = win::ResolvePath(folder + "\\");
        if (dir.empty()) {
            f.listed = true;  // a drive or network name this machine does not have
            return;
        }
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            // A folder that does not exist counts as listed with no names, which rules its files
            // out. Another error, such as denied access, leaves it unlisted, and MayExist then
            // answers true.
            f.listed = errno == ENOENT || errno == ENOTDIR;
            return;
        }
        while (dirent* e = ::readdir(d))
            f.names.insert(Fold(win::Utf8ToAnsi(e->d_name)));
        ::closedir(d);
        f.listed = true;
    }

    unsigned char upper_[256];
    std::unordered_map<std::string, Folder> folders_;
};

// A buffered little-endian reader that knows how many bytes the file still holds.
class CPlyLayout::Input {
  public:
    bool Open(const std::string& path) {
        if (!file_.Open(path, win::File::modeRead))
            return false;
        left_ = file_.GetLength();
        return left_ >= 0;
    }
    // The bytes not yet consumed, in the file and in the buffer together. The checks of lengths
    // and counts measure against this before memory is allocated.
    int64_t Left() const { return left_ + static_cast<int64_t>(end_ - pos_); }

    // False at the end of the file (a short read leaves `out` untouched).
    bool Bytes(void* out, size_t n) {
        // A request beyond the end uses up the rest of the input. Later reads then fail too,
        // instead of starting in the middle of a cut value.
        if (static_cast<int64_t>(n) > Left()) {
            Drain();
            return false;
        }
        char* dst = static_cast<char*>(out);
        while (n > 0) {
            if (pos_ == end_ && !Fill())
                return false;
            size_t take = std::min(n, end_ - pos_);
            std::memcpy(dst, buf_ + pos_, take);
            pos_ += take;
            dst += take;
            n -= take;
        }
        return true;
    }
    // Passes over bytes through the buffer rather than by a seek, so left_ and the file position
    // stay in step. A count of 0 or less succeeds at once.
    bool Skip(int64_t n) {
        while (n > 0) {
            if (pos_ == end_ && !Fill())
                return false;
            size_t take =
                static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(end_ - pos_)));
            pos_ += take;
            n -= static_cast<int64_t>(take);
        }
        return true;
    }
    // The value is put together from unsigned bytes, lowest first, so it does not depend on the
    // byte order of the machine, and a high top byte is not shifted into the sign of a signed
    // integer.
    bool Int(int32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                 static_cast<uint32_t>(b[2]) << 16 |
                                 static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool Double(double& v) {
        uint8_t b[8];
        if (!Bytes(b, 8))
            return false;
        // Byte 7 is the highest, so the loop begins there and pushes it up as the lower ones
        // follow. The copy by memcpy then takes over the bits without a numeric conversion.
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = (u << 8) | b[i];
        std::memcpy(&v, &u, 8);
        return true;
    }
    bool Doubles(double* v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!Double(v[i]))
                return false;
        return true;
    }

    enum class Str { ok, end, bad };
    // A string of the file, of which the first `keep` bytes are kept. A negative length, or
    // one beyond the end of the file, is `bad`.
    Str String(std::string& out, size_t keep, int32_t* badLength = nullptr) {
        int32_t len;
        if (!Int(len))
            return Str::end;
        // The length is checked before the resize below, so a huge number in the file cannot ask
        // for more memory than the file has bytes.
        if (len < 0 || len > Left()) {
            if (badLength)
                *badLength = len;
            return Str::bad;
        }
        // With a length of 300 and a keep of 255, 255 bytes are stored and 45 skipped, so the next
        // field is still read from its right place. A keep of 0 skips the text altogether.
        size_t n = std::min(static_cast<size_t>(len), keep);
        out.resize(n);
        if (!Bytes(out.data(), n) || !Skip(len - static_cast<int64_t>(n)))
            return Str::end;
        return Str::ok;
    }

  private:
    // To be called with the buffer used up, since it is overwritten from the start. A failed read
    // sets left_ to 0, so that Left no longer promises bytes that cannot be had.
    bool Fill() {
        if (left_ <= 0)
            return false;
        int64_t want = std::min<int64_t>(left_, sizeof buf_);
        int64_t got = file_.Read(buf_, static_cast<size_t>(want));
        if (got <= 0) {
            left_ = 0;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<size_t>(got);
        left_ -= got;
        return true;
    }
    void Drain() {
        pos_ = end_;
        left_ = 0;
    }

    win::File file_;
    int64_t left_ = 0;  // bytes not yet in the buffer
    char buf_[1 << 16];
    size_t pos_ = 0, end_ = 0;
};

namespace {

// The outcome of one record.
enum class Rec { ok, end, refuse };

}  // namespace

int CPlyLayout::Read(const std::string& path, const LayoutSettings& settings) {
    // ColourTable appends its names, so those of an earlier read have to go first.
    m_colorTable.clear();
    if (path.empty())
        return 0;
    int result = 0;
    // The object carries a 64 KB buffer and is therefore kept off the stack.
    auto in = std::make_unique<Input>();
    PageInfoFolders folders;
    if (in->Open(path))
        result = ReadRecords(*in, path, settings, folders);
    // This also runs after a failed read, because the folios read up to the failure stay in the
    // layout.
    ApplyAlternatePaths();
    return result;
}

// Works out the image's usable and network paths, and what its stored path tells about the
// separation. It uses the drive table, the shares and the computer name as read so far, so those
// records take effect for the images that follow them.
void CPlyLayout::ReadImageMapping(PlyImageItem& image, bool macMode, const std::string& macPath,
                                  const LayoutSettings& settings, PageInfoFolders& folders) {
    std::string stored(image.storedPath);
    if (macMode) {
        MapMacPath(stored, macPath, settings.winPath);
        SetField(image.storedPath, stored);
    }

    std::string spot;
    if (!m_bColorNumbers) {
        // Without colour numbers the last letter of the path tells the separation: "page.K" gives
        // K, and so does "page.Kx", as a closing x is passed over. Images with different letters
        // give X, which then stays for the rest of the file.
        size_t len = stored.size();
        if (len > 0) {
            char letter = stored[len - 1];
            if ((letter == 'x' || letter == 'X') && len > 1)
                letter = stored[len - 2];
            letter = win::AnsiToUpper(letter);
            if (m_cSeparation == 0)
                m_cSeparation = letter;
            else if (m_cSeparation != letter)
                m_cSeparation = 'X';
            // Two spot separations agree only if their names do, so a second name turns S into X
            // as well.
            if (m_cSeparation == 'S') {
                SpotNameFromPath(stored, spot);
                if (m_strSpotName.empty())
                    m_strSpotName = spot;
                else if (spot != m_strSpotName)
                    m_cSeparation = 'X';
            }
        }
    } else if (image.colorNumber >= 5 && image.colorNumber < kPlyColorSlots) {
        // The first spot name found for a colour number is kept; later images of that number fill
        // it in only if it is still empty.
        SpotNameFromPath(stored, spot);
        if (m_spotNames[image.colorNumber].empty())
            m_spotNames[image.colorNumber] = spot;
    }

    const int useUnc = settings.useUNCPathName;
    std::string usable, network;
    int mapped = MapStoredPath(usable, stored, network, m_driveTable, settings);
    SetField(image.storedPath, stored);
    // The drive table gave no network name, so the path may lie on a disk of the writing computer.
    // The first share whose folder occurs in the path then supplies the name. The position found
    // in the upper-case copy is used on the stored path, so the two must have equal lengths.
    if (!mapped && useUnc) {
        std::string upper = win::AnsiUpper(stored);
        for (const PlyShareEntry& share : m_shareTable) {
            if (share.path.empty())
                continue;
            size_t at = upper.find(share.path);
            if (at == std::string::npos)
                continue;
            usable = network = "//" + m_strComputerName + "\\" + share.name + "\\" +
                               stored.substr(at + share.path.size());
            break;
        }
    }
    // The three paths are mostly one: they then share their characters.
    if (usable == image.storedPath.view())
        image.usablePath = image.storedPath;
    else
        SetField(image.usablePath, usable);
    if (network == image.usablePath.view())
        image.networkPath = image.usablePath;
    else
        SetField(image.networkPath, network);

    // The four values are searched for until a page supplies one. As soon as one of them is no
    // longer -1, later images skip the search.
    if (IsPageImage(image.type) && m_colorValue4[0] == -1 && m_colorValue4[1] == -1 &&
        m_colorValue4[2] == -1 && m_colorValue4[3] == -1) {
        const std::string inf = jobfolder::PageInfoPath(image.networkPath);
        if (folders.MayExist(inf))
            jobfolder::ReadColorValue4(inf, m_colorValue4);
    }
}

// The records after the header, each read by the reader of its kind (`Records` below): the
// items through the item-kind table, the header records one reader each.
class CPlyLayout::Reader {
  public:
    Reader(CPlyLayout& layout, Input& in, const LayoutSettings& settings, PageInfoFolders& folders,
           bool macMode, std::string macPath)
        : l_(layout),
          in_(in),
          settings_(settings),
          folders_(folders),
          macMode_(macMode),
          macPath_(std::move(macPath)) {}

    // 1, or 0 when the layout failed; what was read stays in the layout either way.
    int Run() {
        Rec rec = Rec::ok;
        // The loop ends without a failure when no further type can be read. A record cut short
        // gives Rec::end, which stops the loop too but is no failure by itself; the result then
        // depends on failed_ and on whether a folio is still open.
        while (rec == Rec::ok && in_.Int(type_)) {
            const auto& records = Records();
            rec = type_ >= 0 && type_ < kRecordLimit
                      ? (this->*records[static_cast<size_t>(type_)])()
                      : Unknown();
        }
        // A folio still open at the end is kept but fails.
        if (open_) {
            l_.m_folios.push_back(std::move(open_));
            failed_ = true;
        }
        if (rec == Rec::refuse)
            failed_ = true;
        return failed_ ? 0 : 1;
    }

  private:
    using RecordReader = Rec (Reader::*)();
    // One more than the highest record type, so the table has 68 entries. Run checks a type
    // against this before it indexes the table.
    static constexpr int32_t kRecordLimit = PLY_COLOR_TABLE + 1;

    static const std::array<RecordReader, kRecordLimit>& Records() {
        static const std::array<RecordReader, kRecordLimit> table = [] {
            std::array<RecordReader, kRecordLimit> t;
            // Types that get no reader below stay with Unknown, which refuses the file: the length
            // of an unknown record cannot be told, so the next one could not be found.
            t.fill(&Reader::Unknown);
            for (const PlyItemKindRow& row : kPlyItemKinds)
                t[static_cast<size_t>(row.type)] = &Reader::Item;
            // Set after the item kinds, so a folio start has its own reader even if the kind table
            // holds a row for its type.
            t[PLY_FOLIO_START] = &Reader::FolioStart;
            t[PLY_FOLIO_END] = &Reader::FolioEnd;
            t[PLY_DRIVE] = &Reader::Drive;
            t[PLY_FOLIO_NAME] = &Reader::FolioName;
            t[PLY_COMPUTER] = &Reader::Computer;
            for (int32_t type :
                 {PLY_TEXT13, PLY_PROOF_CALIBRATION, PLY_SEPARATION_NAME, PLY_TEXT32})
                t[static_cast<size_t>(type)] = &Reader::HeaderText;
            for (int32_t type : {PLY_FLAG14, PLY_FLAG15, PLY_FLAG35})
                t[static_cast<size_t>(type)] = &Reader::Flag;
            t[PLY_VALUE27] = &Reader::Value27;
            t[PLY_VALUE40] = &Reader::Value40;
            t[PLY_INK_SLOT] = &Reader::InkSlot;
            t[PLY_ROTATION_SENSE] = &Reader::RotationSense;
            for (int32_t type : {PLY_JOB_TEXT1, PLY_JOB_TEXT2, PLY_JOB_TEXT3, PLY_JOB_TEXT4})
                t[static_cast<size_t>(type)] = &Reader::JobText;
            t[PLY_ALTERNATE_PATH] = &Reader::AlternatePath;
            t[PLY_IGNORED47] = &Reader::IgnoredInt;
            t[PLY_IGNORED65] = &Reader::IgnoredInt;
            t[PLY_IGNORED66] = &Reader::IgnoredStrings;
            for (int32_t type : {PLY_FANOUT_X, PLY_FANOUT_Y, PLY_FANOUT_X2, PLY_FANOUT_Y2})
                t[static_cast<size_t>(type)] = &Reader::FanOut;
            t[PLY_COLOR_TABLE] = &Reader::ColourTable;
            return t;
        }();
        return table;
    }

    // --- Helpers of the record readers ---

    Rec Refuse(const std::string& why) {
        // A longer reason is cut to this buffer by snprintf, closing zero included.
        char text[160];
        std::snprintf(text, sizeof text, "Corrupt layout: record %d: %s", type_, why.c_str());
        l_.m_strErrorText = text;
        return Rec::refuse;
    }
    // Closes the open folio and gives it a name if no name record did, "Folio0" for the first. The
    // counter moves on last, so a name record read before the end belongs to the open folio and
    // one read after it to the next.
    void EndFolio() {
        if (counter_ < kMaxNamedFolios && l_.m_folioNames[static_cast<size_t>(counter_)].empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "Folio%d", counter_);
            l_.m_folioNames[static_cast<size_t>(counter_)] = name;
        }
        l_.m_folios.push_back(std::move(open_));
        // The ended folio stays current, so items between its end record and the next start still
        // go into it. The pointer survives the growth of m_folios, because that vector holds
        // pointers and the folios themselves do not move.
        current_ = l_.m_folios.back().get();
        ++counter_;
    }
    // A string field: false when it did not read whole; `bad` lengths refuse the file.
    bool Str(std::string& out, size_t keep, Rec& rec) {
        int32_t badLength = 0;
        switch (in_.String(out, keep, &badLength)) {
            case Input::Str::ok:
                return true;
            case Input::Str::end:
                rec = Rec::end;
                return false;
            case Input::Str::bad:
                rec = Refuse("string length " + std::to_string(badLength) + " with " +
                             std::to_string(in_.Left()) + " bytes left");
                return false;
        }
        return false;
    }
    // The colour number that ends the records of the coloured types.
    bool Colour(int32_t& field) {
        // The low 16 bits are kept. A number cut off by the end of the file is stored as 0, since
        // c keeps its first value.
        int32_t c = 0;
        bool ok = in_.Int(c);
        field = c & 0xFFFF;
        l_.m_bColorNumbers = 1;
        return ok;
    }
    bool WithColour() const { return PlyItemKindOf(type_).hasColour; }
    // std::clamp needs an upper limit that is not below the lower one, so a negative folio size
    // counts as 0 here. The callers drop non-finite values before they clamp.
    double Clamp(double v, double limit) const { return std::clamp(v, 0.0, std::max(0.0, limit)); }

    // --- Folios and items ---

    Rec FolioStart() {
        auto header = std::make_unique<FolioHeader>();
        // Reading stops at the first field that is cut off. The fields after it keep the zeros
        // they were made with, so the check below looks at defined values.
        bool whole = in_.Double(header->width) && in_.Double(header->height) &&
                     in_.Double(header->resolution) && in_.Double(header->screenRuling) &&
                     in_.Int(header->reserved1) && in_.Int(header->reserved2);
        if (!Finite({header->width, header->height, header->resolution, header->screenRuling}))
            return Refuse("a folio size that is not a number");
        if (open_)
            EndFolio();  // a folio left open ends where the next begins
        // The item readers clamp and test against these values, so they have to be set before the
        // folio's items are read. With several folios, the values of the last one remain.
        l_.m_dFolioWidth = header->width;
        l_.m_dFolioHeight = header->height;
        l_.m_dFolioResolution = header->resolution;
        l_.m_dFolioScreenRuling = header->screenRuling;
        open_ = std::make_unique<PlyFolio>();
        open_->push_back(std::move(header));
        current_ = open_.get();
        return whole ? Rec::ok : Rec::end;
    }

    Rec FolioEnd() {
        if (open_)
            EndFolio();  // a stray end record has no folio to end
        return Rec::ok;
    }

    // Reading an item record into the item made for its type: one entry per item kind. An
    // entry sets `keep` when the item goes into the folio.
    struct ItemReader {
        // VisitPlyItem selects the overload by the item's class; the chosen reader reports back
        // through rec, keep and replacement.
        explicit ItemReader(Reader& reader) : r(reader) {}

        Reader& r;
        Rec rec = Rec::ok;
        bool keep = false;
        std::unique_ptr<PlyItem> replacement;  // what goes into the folio instead

        void operator()(FolioHeader&) {}  // comes from folio-start records
        void operator()(PlyImageItem& x) { rec = r.ReadImage(x, keep); }
        void operator()(PlyLineItem& x) { rec = r.ReadLine(x, keep); }
        void operator()(PlyRectItem& x) {
            rec = x.IsCircleOutline() ? r.ReadCircleOutline(x, keep) : r.ReadRect(x, keep);
        }
        void operator()(PlyEllipseItem& x) { rec = r.ReadEllipse(x, keep); }
        void operator()(PlyPathItem& x) { rec = r.ReadPath(x, keep); }
        void operator()(PlyTextItem& x) { rec = r.ReadText(x, false, keep); }
        // Short-form texts are read into long-form ones with an empty box.
        void operator()(PlyShortTextItem& x) {
            auto text =
                std::make_unique<PlyTextItem>(x.type == PLY_TEXT_SHORT ? PLY_TEXT : PLY_TEXT_C);
            rec = r.ReadText(*text, true, keep);
            replacement = std::move(text);
        }
        void operator()(PlyOtherItem) {}
    };

    // Makes an empty item of the record's type, has it filled by the matching reader, and adds it
    // to the current folio if the reader asked for that. A dropped item is no failure: its bytes
    // have been consumed and the next record follows.
    Rec Item() {
        if (!current_)
            return Refuse("an item before the first folio");
        std::unique_ptr<PlyItem> item = MakePlyItem(type_);
        ItemReader reader(*this);
        VisitPlyItem(*item, reader);
        // A replacement has to take the item's place before the push below, or the unfilled
        // short-form item would go into the folio.
        if (reader.replacement)
            item = std::move(reader.replacement);
        if (reader.keep)
            current_->push_back(std::move(item));
        return reader.rec;
    }

    Rec ReadImage(PlyImageItem& image, bool& keep) {
        Rec rec = Rec::ok;
        std::string stored;
        bool whole = Str(stored, kPlyPathMax, rec);
        if (rec == Rec::refuse)
            return rec;
        SetField(image.storedPath, stored);
        int32_t word = 0;
        whole =
            whole && in_.Doubles(image.rect1, 4) && in_.Doubles(image.rect2, 4) && in_.Int(word);
        // The low 16 bits hold the rotation and bits 28 to 30 the flags: 0x3000005A is a rotation
        // of 90 with flags 3.
        image.rotation = word & 0xFFFF;
        image.placementFlags = (word >> 28) & 7;
        // Counted the other way, 90 becomes 270, and 0 stays 0 because 360 % 360 is 0. Adding 360
        // once more covers values above a full turn: 400 gives -40 and then 320.
        if (l_.m_dRotationSense >= 1.0)
            image.rotation = ((360 - image.rotation) % 360 + 360) % 360;
        // The colour comes before the mapping, because Colour sets m_bColorNumbers and
        // ReadImageMapping chooses by it between the path's last letter and the number.
        if (whole && WithColour())
            whole = Colour(image.colorNumber);
        if (!FiniteArray(image.rect1) || !FiniteArray(image.rect2))
            return rec;
        // An image cut off by the end of the file is still mapped and kept; the result below then
        // ends the reading.
        l_.ReadImageMapping(image, macMode_, macPath_, settings_, folders_);
        keep = true;
        return whole ? Rec::ok : Rec::end;
    }

    Rec ReadLine(PlyLineItem& line, bool& keep) {
        bool whole = in_.Double(line.x0) && in_.Double(line.y0) && in_.Double(line.x1) &&
                     in_.Double(line.y1) && in_.Double(line.tint) && in_.Double(line.lineWidth);
        if (whole && WithColour())
            whole = Colour(line.colorNumber);
        // The check precedes the clamps, which cannot put a NaN in order. The colour has been
        // consumed by now, so dropping the line leaves the next record at its right place.
        if (!Finite({line.x0, line.y0, line.x1, line.y1, line.tint, line.lineWidth}))
            return Rec::ok;
        line.x0 = Clamp(line.x0, l_.m_dFolioWidth);
        line.x1 = Clamp(line.x1, l_.m_dFolioWidth);
        line.y0 = Clamp(line.y0, l_.m_dFolioHeight);
        line.y1 = Clamp(line.y1, l_.m_dFolioHeight);
        // A width below 0 or above the shorter side of the folio becomes 0, but the line itself is
        // not dropped for it.
        if (line.lineWidth < 0 || line.lineWidth > std::min(l_.m_dFolioWidth, l_.m_dFolioHeight))
            line.lineWidth = 0;
        // Clamping can shrink a line outside the folio to a point: with equal y, x from -5 to -2
        // becomes 0 to 0. Such a line is left out.
        keep = !(line.x0 == line.x1 && line.y0 == line.y1);
        return whole ? Rec::ok : Rec::end;
    }

    Rec ReadRect(PlyRectItem& r, bool& keep) {
        bool whole = in_.Doubles(r.v, 5);
        if (whole && WithColour())
            whole = Colour(r.colorNumber);
        if (!FiniteArray(r.v))
            return Rec::ok;
        r.X0() = Clamp(r.X0(), l_.m_dFolioWidth);
        r.X1() = Clamp(r.X1(), l_.m_dFolioWidth);
        r.Y0() = Clamp(r.Y0(), l_.m_dFolioHeight);
        r.Y1() = Clamp(r.Y1(), l_.m_dFolioHeight);
        // On a folio 800 wide, x from 700 to 900 becomes 700 to 800 and the rectangle stays. From
        // 850 to 900 it becomes 800 to 800, has no area left and is dropped.
        keep = r.X0() != r.X1() && r.Y0() != r.Y1();
        return whole ? Rec::ok : Rec::end;
    }

    // A circle fits the folio: its diameter is not negative and not above width or height.
    bool FitsFolio(double d) const {
        return !(d < 0 || d > l_.m_dFolioWidth || d > l_.m_dFolioHeight);
    }

    Rec ReadCircleOutline(PlyRectItem& c, bool& keep) {
        bool whole = in_.Doubles(c.v, 5);
        if (whole && WithColour())
            whole = Colour(c.colorNumber);
        if (!FiniteArray(c.v))
            return Rec::ok;
        // Unlike lines and rectangles, a circle is not moved to the folio's edge. Its position
        // stays as read, and the diameter alone decides whether it is kept.
        keep = FitsFolio(c.Diameter());
        return whole ? Rec::ok : Rec::end;
    }

    Rec ReadEllipse(PlyEllipseItem& e, bool& keep) {
        bool whole =
            in_.Double(e.x) && in_.Double(e.y) && in_.Double(e.diameter) && in_.Double(e.tint);
        if (whole && WithColour())
            whole = Colour(e.colorNumber);
        if (!Finite({e.x, e.y, e.diameter, e.tint}))
            return Rec::ok;
        // A diameter of 0 passes this test, so such a circle stays in the folio.
        keep = FitsFolio(e.diameter);
        return whole ? Rec::ok : Rec::end;
    }

    Rec ReadText(PlyTextItem& t, bool shortForm, bool& keep) {
        Rec rec = Rec::ok;
        std::string font, text;
        // The limits leave room for the closing zero: 131 bytes of font name here and 255 of text
        // below. What goes beyond them is skipped in the file.
        bool whole = Str(font, sizeof t.fontName - 1, rec);
        if (rec == Rec::refuse)
            return rec;
        whole = whole && in_.Double(t.size) && in_.Double(t.x) && in_.Double(t.y);
        if (whole) {
            whole = Str(text, sizeof t.text - 1, rec);
            if (rec == Rec::refuse)
                return rec;
        }
        // A short-form record goes from the text straight to the colour, so reading a box from it
        // would swallow the records that follow. Box and angle keep their zeros.
        if (whole && !shortForm)
            whole = in_.Doubles(t.box, 4) && in_.Int(t.textMode);
        if (whole && WithColour())
            whole = Colour(t.colorNumber);
        // Both fields are set before the number check, so a text that the file cuts short still
        // carries the strings that were read.
        SetField(t.fontName, font);
        SetField(t.text, text);
        if (!Finite({t.size, t.x, t.y}) || !FiniteArray(t.box))
            return rec;
        keep = true;
        return whole ? Rec::ok : Rec::end;
    }

    Rec ReadPath(PlyPathItem& p, bool& keep) {
        bool whole =
            in_.Int(p.paintMode) && in_.Double(p.tint) && in_.Double(p.lineWidth) && in_.Int(p.n);
        if (whole) {
            // The product is taken in 64 bits, so a large count cannot wrap around and pass:
            // 2,000,000,000 values would need 16,000,000,000 bytes. After the check, the resize is
            // bounded by what the file still holds.
            if (p.n < 0 || static_cast<int64_t>(p.n) * 8 > in_.Left())
                return Refuse("a path of " + std::to_string(p.n) + " values with " +
                              std::to_string(in_.Left()) + " bytes left");
            p.points.resize(static_cast<size_t>(p.n));
            whole = in_.Doubles(p.points.data(), p.points.size());
        } else {
            // A count may have been left at some value, but no points were read, so n is set to
            // match the empty vector.
            p.n = 0;
        }
        if (whole && WithColour())
            whole = Colour(p.colorNumber);
        // A single value that is not finite drops the whole path, since leaving one out would
        // shift the x, y pairs after it.
        bool finite = Finite({p.tint, p.lineWidth});
        for (double v : p.points)
            finite = finite && std::isfinite(v);
        keep = finite;
        return whole ? Rec::ok : Rec::end;
    }

    // --- Header records ---

    Rec Drive() {
        Rec rec = Rec::ok;
        std::string drive, name;
        if (!Str(drive, kLongStringMax, rec) || !Str(name, kLongStringMax, rec))
            return rec;
        // Lower-case letters are accepted: "p:" fills entry 15, the same as "P:". An empty drive
        // text gives 0 and is refused.
        char letter = drive.empty() ? 0 : win::AnsiToUpper(drive[0]);
        if (letter < 'A' || letter > 'Z')
            return Refuse("a drive letter outside A..Z");
        // Two backslashes and a server name take at least three characters. A shorter name is
        // ignored and leaves the entry as it was.
        if (name.size() >= 3)
            l_.m_driveTable[static_cast<size_t>(letter - 'A')] = name;
        return Rec::ok;
    }

    Rec FolioName() {
        Rec rec = Rec::ok;
        std::string name;
        if (!Str(name, kLongStringMax, rec))
            return rec;
        // Only the first twenty folios carry names; later name records are ignored.
        if (counter_ < kMaxNamedFolios)
            l_.m_folioNames[static_cast<size_t>(counter_)] = name;
        return Rec::ok;
    }

    Rec Computer() {
        Rec rec = Rec::ok;
        if (!Str(l_.m_strComputerName, kLongStringMax, rec))
            return rec;
        // The shares belong to the computer just named, so earlier entries go first. The result of
        // the loading is not looked at: if that computer cannot be asked, the table stays empty
        // and the reading goes on.
        l_.m_shareTable.clear();
        l_.LoadShareTable(l_.m_strComputerName);
        return Rec::ok;
    }

    Rec HeaderText() {
        // One reader serves four record types, and the type picks the field. A string that is
        // refused for its length leaves the field unchanged.
        std::string& field = type_ == PLY_TEXT13              ? l_.m_strHeaderText13
                             : type_ == PLY_PROOF_CALIBRATION ? l_.m_strProofCalibration
                             : type_ == PLY_SEPARATION_NAME   ? l_.m_strSeparationName
                                                              : l_.m_strHeaderText32;
        Rec rec = Rec::ok;
        Str(field, kLongStringMax, rec);
        return rec;
    }

    // A flag record has no payload: its presence is the value, so nothing more is read.
    Rec Flag() {
        (type_ == PLY_FLAG14   ? l_.m_nFlag14
         : type_ == PLY_FLAG15 ? l_.m_nFlag15
                               : l_.m_nFlag35) = 1;
        return Rec::ok;
    }

    Rec Value27() {
        double v;
        if (!in_.Double(v))
            return Rec::end;
        // A value that is not finite is passed over without failing the file, and the earlier one
        // stays.
        if (std::isfinite(v))
            l_.m_dValue27 = v;
        return Rec::ok;
    }

    Rec Value40() { return in_.Int(l_.m_nValue40) ? Rec::ok : Rec::end; }

    Rec InkSlot() {
        int32_t index = 0, value = 0;
        if (!in_.Int(index))
            return Rec::end;
        bool whole = in_.Int(value);  // a value cut off by the end of the file is 0
        // Other indexes are consumed and ignored, which keeps them from reaching outside the
        // arrays. Slot 0 is left out because 0 means no colour.
        if (index > 0 && index < kPlyColorSlots) {
            l_.m_inkSlotValues[index] = value;
            l_.m_inkSlotSet[index] = 1;
            l_.m_bInkSlots = 1;
        }
        return whole ? Rec::ok : Rec::end;
    }

    Rec RotationSense() {
        double v;
        if (!in_.Double(v))
            return Rec::end;
        // ReadImage turns rotations by the sense known at that moment, so images read before this
        // record keep their rotation as stored.
        l_.m_dRotationSense = v;
        // Written as a negation so that a NaN, for which the comparison is false, is refused along
        // with values above 1.
        if (!(v <= 1.0)) {
            win::MessageBox(nullptr, EngineString(IDS_PLY_VERSION_MISMATCH), win::GetAppName(),
                            win::MB_OK);
            return Rec::refuse;
        }
        return Rec::ok;
    }

    Rec JobText() {
        // The slot follows the record type, not the order in the file; Write pairs types and slots
        // in the same way.
        const int slot = type_ == PLY_JOB_TEXT1   ? 0
                         : type_ == PLY_JOB_TEXT2 ? 1
                         : type_ == PLY_JOB_TEXT3 ? 2
                                                  : 3;
        Rec rec = Rec::ok;
        std::string text;
        if (!Str(text, sizeof l_.m_jobTexts[0] - 1, rec))
            return rec;
        SetField(l_.m_jobTexts[slot], text);
        return Rec::ok;
    }

    Rec AlternatePath() {
        Rec rec = Rec::ok;
        PlyPathPair pair;
        if (!Str(pair.stored, kPlyPathMax, rec) || !Str(pair.replacement, kPlyPathMax, rec))
            return rec;
        // The pairs are just collected here. Read applies them after the last record, so a pair
        // may also come after the images it concerns.
        l_.m_alternatePaths.push_back(std::move(pair));
        return Rec::ok;
    }

    Rec IgnoredInt() {
        int32_t ignored;
        return in_.Int(ignored) ? Rec::ok : Rec::end;
    }

    Rec IgnoredStrings() {
        Rec rec = Rec::ok;
        std::string a, b;
        // A keep of 0 checks both lengths and passes over the bytes without storing them.
        if (!Str(a, 0, rec) || !Str(b, 0, rec))
            return rec;
        return Rec::ok;
    }

    Rec FanOut() {
        const bool x = type_ == PLY_FANOUT_X || type_ == PLY_FANOUT_X2;
        double v, ignored;
        if (!in_.Double(v))
            return Rec::end;
        // The record holds a percentage: 101.5 is kept as 1.5.
        double fan = v - 100.0;
        (x ? l_.m_dFanOutX : l_.m_dFanOutY) = fan;
        // The record must lie between 50 and 150 percent; the negation also catches a NaN. The
        // layout then fails, but the reading goes on, so the second value still has to be consumed
        // below.
        if (!(fan <= 50.0 && fan >= -50.0)) {
            l_.m_strErrorText = x ? "Error: X-FanOut illegal" : "Error: Y-FanOut illegal";
            failed_ = true;
        }
        return in_.Double(ignored) ? Rec::ok : Rec::end;
    }

    Rec ColourTable() {
        int32_t n;
        if (!in_.Int(n))
            return Rec::end;
        // Each entry holds at least a length and four values.
        if (n < 0 || static_cast<int64_t>(n) * 20 > in_.Left())
            return Refuse("a colour table of " + std::to_string(n) + " entries with " +
                          std::to_string(in_.Left()) + " bytes left");
        Rec rec = Rec::ok;
        // The check above counts 4 bytes of length and 16 of values, so three entries need at
        // least 60 bytes. The names are kept and the values read past; a table that breaks off
        // leaves the names read so far.
        for (int32_t i = 0; i < n; ++i) {
            std::string name;
            if (!Str(name, kLongStringMax, rec))
                return rec;
            l_.m_colorTable.push_back(name);
            int32_t ignored;
            for (int k = 0; k < 4; ++k)
                if (!in_.Int(ignored))
                    return Rec::end;
        }
        return Rec::ok;
    }

    Rec Unknown() {
        l_.m_strErrorText = EngineString(IDS_PLY_UNKNOWN_TYPE);
        return Rec::refuse;
    }

    CPlyLayout& l_;
    Input& in_;
    const LayoutSettings& settings_;
    PageInfoFolders& folders_;
    const bool macMode_;
    const std::string macPath_;
    // The number of folios ended so far, which is also the 0-based number of the open one and its
    // index in the name table.
    int counter_ = 0;
    std::unique_ptr<PlyFolio> open_;  // the folio being read, until its end record
    // Null before the first folio start, then the open folio, and after an end record the folio
    // just ended. It does not own the folio.
    PlyFolio* current_ = nullptr;     // where items go
    // Set by failures that do not stop the reading; Run turns it into the result.
    bool failed_ = false;
    int32_t type_ = 0;  // of the record being read
};

int CPlyLayout::ReadRecords(Input& in, const std::string& path, const LayoutSettings& settings,
                            PageInfoFolders& folders) {
    char magic[4];
    if (!in.Bytes(magic, 4))
        return 0;
    const bool macMode = std::memcmp(magic, "ZMEM", 4) == 0;
    std::string macPath;
    if (macMode) {
        macPath = settings.macPath;
        // The closing colon makes the prefix end at a whole name: without it, "Vol" would also
        // match "Volume2:a.tif" in MapMacPath.
        if (macPath.empty() || macPath.back() != ':')
            macPath += ':';
    }
    int32_t version;
    if (!in.Int(version))
        return 0;
    // The low 16 bits decide whether a check word follows. The upper bits play no part in the test
    // but stay in the stored version.
    if ((version & 0xFFFF) >= kCheckWordVersion) {
        int32_t check;
        if (!in.Int(check) || check < kCheckWordMin || check > kCheckWordMax)
            return 0;
    }
    // Set once the header has been accepted, so a rejected file leaves the layout's version and
    // path as they were.
    m_nVersion = version;
    m_strFilePath = path;
    return Reader(*this, in, settings, folders, macMode, std::move(macPath)).Run();
}

// Appends the computer's shares to the table. A caller who wants those of one computer alone
// clears the table first, as Computer does.
int CPlyLayout::LoadShareTable(const std::string& computer) {
    std::u16string server = win::AnsiToUtf16(computer);
    uint8_t* buffer = nullptr;
    uint32_t read = 0, total = 0, resume = 0;
    uint32_t status = win::NetShareEnum(server.c_str(), 502, &buffer, win::MAX_PREFERRED_LENGTH,
                                        &read, &total, &resume);
    // With more data waiting, the shares that did arrive are used; other codes are handed to the
    // caller and add nothing.
    if (status != win::NERR_Success && status != win::ERROR_MORE_DATA) {
        if (buffer)
            win::NetApiBufferFree(buffer);
        return static_cast<int>(status);
    }
    const auto* shares = reinterpret_cast<const win::SHARE_INFO_502*>(buffer);
    for (uint32_t i = 0; buffer && i < read; ++i) {
        std::string name =
            win::Utf16ToAnsi(shares[i].shi502_netname ? shares[i].shi502_netname : u"");
        std::string path = win::Utf16ToAnsi(shares[i].shi502_path ? shares[i].shi502_path : u"");
        if (name.size() > 127)
            name.resize(127);
        if (path.size() > 127)
            path.resize(127);
        if (!name.empty() && name.back() == '$')
            continue;  // administrative share
        // Upper case on both sides is what lets ReadImageMapping find the folder with a plain
        // search in its upper-case copy of the path.
        m_shareTable.push_back(PlyShareEntry{win::AnsiUpper(name), win::AnsiUpper(path)});
    }
    if (buffer)
        win::NetApiBufferFree(buffer);
    return 0;
}

// --- Writing -------------------------------------------------------------------------------

namespace {

// Lowest byte first, the counterpart of Input::Int, whatever the byte order of the machine.
void PutInt(std::string& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                 static_cast<char>(u >> 24)};
    out.append(b, 4);
}

// The bits are written as they are, in the order Input::Double expects, so a value comes back
// exactly.
void PutDouble(std::string& out, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(u >> (8 * i)));
}

// The count covers the bytes alone, without a closing zero, as Input::String expects. A char array
// passed here goes out up to its first zero.
void PutString(std::string& out, std::string_view s) {
    PutInt(out, static_cast<int32_t>(s.size()));
    out.append(s);
}

// Reader decides by the same kind table whether a colour number follows, so the two sides agree on
// where a record ends.
bool HasColour(int32_t type) {
    return PlyItemKindOf(type).hasColour;
}

}  // namespace

// A record of one string: type, length, bytes.
static void WritePlyStringRecord(std::string& out, int32_t type, std::string_view text) {
    PutInt(out, type);
    PutString(out, text);
}

// Starts the buffer afresh and opens the one folio the file gets, which WriteEnd closes. The sizes
// come from the layout's own values, not from the folio header items. The records Write adds next
// lie inside this folio, which suits Reader, as it takes them at whatever place they come.
int CPlyLayout::WriteHeader() {
    m_out.clear();
    m_out.append("ZMEW", 4);
    PutInt(m_out, m_nVersion);
    // The same test as in ReadRecords, with the lowest check word it accepts.
    if ((m_nVersion & 0xFFFF) >= kCheckWordVersion)
        PutInt(m_out, kCheckWordMin);
    PutInt(m_out, PLY_FOLIO_START);
    PutDouble(m_out, m_dFolioWidth);
    PutDouble(m_out, m_dFolioHeight);
    PutDouble(m_out, m_dFolioResolution);
    PutDouble(m_out, m_dFolioScreenRuling);
    PutInt(m_out, 0);
    PutInt(m_out, 0);
    return 0;
}

void CPlyLayout::WriteImageItem(PlyImageItem& item) {
    std::string stored(item.storedPath.view());
    std::replace(stored.begin(), stored.end(), '/', '\\');
    // Assigning just on a change matters because SetField makes new characters: an unchanged path
    // goes on sharing its own with the image's other paths.
    if (stored != item.storedPath.view())
        SetField(item.storedPath, stored);
    if (m_dRotationSense >= 1.0)
        item.rotation = ((360 - item.rotation) % 360 + 360) % 360;
    PutInt(m_out, item.type);
    // The stored path is written, not the usable or network one, as those are worked out again
    // from it on reading.
    PutString(m_out, item.storedPath);
    for (double v : item.rect1)
        PutDouble(m_out, v);
    for (double v : item.rect2)
        PutDouble(m_out, v);
    PutInt(m_out, item.rotation & 0xFFFF);
    if (HasColour(item.type))
        PutInt(m_out, item.colorNumber);
}

void CPlyLayout::WriteLineItem(const PlyLineItem& item) {
    PutInt(m_out, item.type);
    for (double v : {item.x0, item.y0, item.x1, item.y1, item.tint, item.lineWidth})
        PutDouble(m_out, v);
    if (HasColour(item.type))
        PutInt(m_out, item.colorNumber);
}

void CPlyLayout::WriteRectItem(const PlyRectItem& item) {
    PutInt(m_out, item.type);
    // Rectangles and circle outlines both have five values here, so they need no separate cases,
    // although the values mean different things.
    for (double v : item.v)
        PutDouble(m_out, v);
    if (HasColour(item.type))
        PutInt(m_out, item.colorNumber);
}

void CPlyLayout::WriteEllipseItem(const PlyEllipseItem& item) {
    PutInt(m_out, item.type);
    for (double v : {item.x, item.y, item.diameter, item.tint})
        PutDouble(m_out, v);
    if (HasColour(item.type))
        PutInt(m_out, item.colorNumber);
}

void CPlyLayout::WritePathItem(const PlyPathItem& item) {
    PutInt(m_out, item.type);
    PutInt(m_out, item.paintMode);
    PutDouble(m_out, item.tint);
    PutDouble(m_out, item.lineWidth);
    // The count comes from the vector rather than from n, so it fits the values that follow. A
    // count that did not would make the reader take later records for points, or points for
    // records.
    PutInt(m_out, static_cast<int32_t>(item.points.size()));
    for (double v : item.points)
        PutDouble(m_out, v);
    if (HasColour(item.type))
        PutInt(m_out, item.colorNumber);
}

// Type, font, size, position and text: the part both text records share.
template <class Text>
static void PutTextHead(std::string& out, const Text& item) {
    PutInt(out, item.type);
    PutString(out, item.fontName);
    PutDouble(out, item.size);
    PutDouble(out, item.x);
    PutDouble(out, item.y);
    PutString(out, item.text);
}

void CPlyLayout::WriteTextItemEx(const PlyTextItem& item) {
    PutTextHead(m_out, item);
    for (double v : item.box)
        PutDouble(m_out, v);
    // Box and angle follow the text and precede the colour, the order in which ReadText takes
    // them.
    PutInt(m_out, item.textMode);
    if (HasColour(item.type))
        PutInt(m_out, item.colorNumber);
}

void CPlyLayout::WriteTextItem(const PlyShortTextItem& item) {
    // Short-form items go out in their own form, without box and angle; reading the file back
    // makes long-form texts of them.
    PutTextHead(m_out, item);
    if (HasColour(item.type))
        PutInt(m_out, item.colorNumber);
}

int CPlyLayout::WriteEnd(const std::string& path) {
    PutInt(m_out, PLY_FOLIO_END);
    bool ok = win::WriteFileAtomic(path, m_out);
    m_out.clear();
    // The buffer's memory is given back whether or not the file could be written; clear alone
    // would usually keep it with the layout.
    m_out.shrink_to_fit();
    return ok ? 0 : -1;
}

int CPlyLayout::Write(const std::string& path) {
    if (path.empty() || WriteHeader() != 0)
        return -1;

    // The drives come ahead of the items, because the reader maps an image's path with the drive
    // table it has at that point.
    char drives[128] = {};
    uint32_t n = win::GetLogicalDriveStrings(sizeof drives, drives);
    // A result of the buffer's size or more means the list did not fit; the file then carries no
    // drive records.
    if (n > 0 && n < sizeof drives) {
        // The buffer holds roots such as "P:\", one after another, and ends with an empty one. The
        // first two characters of a root make the drive name "P:".
        for (const char* root = drives; *root; root += std::strlen(root) + 1) {
            char drive[3] = {root[0], root[1], 0};
            char remote[260] = {};
            uint32_t len = sizeof remote;
            // A drive without a network connection fails here and gets no record.
            if (win::WNetGetConnection(drive, remote, &len) == win::NO_ERROR && remote[0]) {
                PutInt(m_out, PLY_DRIVE);
                PutString(m_out, drive);
                PutString(m_out, remote);
            }
        }
    }
    if (m_dValue27 > 0) {
        PutInt(m_out, PLY_VALUE27);
        PutDouble(m_out, m_dValue27);
    }
    // The name of the machine that writes now, not m_strComputerName from the file read: it has to
    // belong to the same machine as the drive records above.
    char computer[win::MAX_COMPUTERNAME_LENGTH + 1] = {};
    uint32_t size = sizeof computer;
    if (!win::GetComputerName(computer, &size))
        computer[0] = 0;
    WritePlyStringRecord(m_out, PLY_COMPUTER, computer);
    if (!m_strProofCalibration.empty())
        WritePlyStringRecord(m_out, PLY_PROOF_CALIBRATION, m_strProofCalibration);
    PutInt(m_out, PLY_FLAG35);
    if (m_nFlag14)
        PutInt(m_out, PLY_FLAG14);
    if (m_bInkSlots) {
        for (int32_t i = 0; i < kPlyColorSlots; ++i) {
            if (!m_inkSlotSet[i])
                continue;
            PutInt(m_out, PLY_INK_SLOT);
            PutInt(m_out, i);
            PutInt(m_out, m_inkSlotValues[i]);
        }
    }
    // Written ahead of the images, since the reader applies the sense to those that come after it.
    if (m_dRotationSense >= 1.0) {
        PutInt(m_out, PLY_ROTATION_SENSE);
        PutDouble(m_out, m_dRotationSense);
    }
    if (!m_strSeparationName.empty())
        WritePlyStringRecord(m_out, PLY_SEPARATION_NAME, m_strSeparationName);
    if (!m_strHeaderText32.empty())
        WritePlyStringRecord(m_out, PLY_TEXT32, m_strHeaderText32);
    const int32_t jobTextTypes[4] = {PLY_JOB_TEXT1, PLY_JOB_TEXT2, PLY_JOB_TEXT3, PLY_JOB_TEXT4};
    // An empty text gets no record. The order of the types above matches the slots JobText fills,
    // so each text returns to its own slot.
    for (int i = 0; i < 4; ++i)
        if (m_jobTexts[i][0])
            WritePlyStringRecord(m_out, jobTextTypes[i], m_jobTexts[i]);

    // Every item as the record of its own type; folio headers and anything else are left out.
    struct ItemWriter {
        CPlyLayout& l;
        void operator()(FolioHeader&) {}
        void operator()(PlyImageItem& x) { l.WriteImageItem(x); }
        void operator()(PlyLineItem& x) { l.WriteLineItem(x); }
        void operator()(PlyRectItem& x) { l.WriteRectItem(x); }
        void operator()(PlyEllipseItem& x) { l.WriteEllipseItem(x); }
        void operator()(PlyPathItem& x) { l.WritePathItem(x); }
        void operator()(PlyTextItem& x) { l.WriteTextItemEx(x); }
        void operator()(PlyShortTextItem& x) { l.WriteTextItem(x); }
        void operator()(PlyOtherItem) {}
    };
    for (auto& folio : m_folios)
        for (auto& item : *folio)
            VisitPlyItem(*item, ItemWriter{*this});
    return WriteEnd(path);
}

}  // namespace engine
