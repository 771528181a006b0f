/*
 * Holds tone calibration curves, stores each in a fixed-layout little-endian file and keeps a
 * folder of them listed in an index. A curve pairs a nominal percent scale with measured values
 * per channel; inverting measured against nominal gives the correction, which is sampled into
 * 256-byte lookup tables. Reading and writing go through one decoder and one encoder that work on
 * memory, with thin wrappers for the file access. The list must be loaded with a folder first,
 * since its paths are built from it. Its entries only describe curves; the values are read from
 * disk when asked for.
 */
#include "imaging/calibration.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace imaging {

namespace {

constexpr char kMagic[12] = {'Z', 'M', ' ', 'C', 'A', 'L', 'I', 'B', 'R', 'A', 'T', 'E'};
constexpr size_t kNameOffset = 16, kNameField = 64;
constexpr size_t kDescriptionOffset = 80, kDescriptionField = 128;
constexpr size_t kColorSpaceOffset = 208;
constexpr size_t kBodyLengthOffset = 236;
constexpr size_t kBodyFixed = 64;  // counts, settings and the 12 percent slots
// These tie the offsets together at compile time: 208 + 4 + 24 = 236 puts the body length last in
// the head. Changing one size alone stops the build instead of shifting the file layout.
static_assert(kNameOffset + kNameField == kDescriptionOffset);
static_assert(kDescriptionOffset + kDescriptionField == kColorSpaceOffset);
static_assert(kColorSpaceOffset + 4 + 24 == kBodyLengthOffset);
static_assert(kBodyLengthOffset + 4 == kCalHeadBytes);
static_assert(16 + 4 * kCalMaxChannels == kBodyFixed);

// Percent positions, ascending, closer together near both ends and around 50. The order matters:
// Inverse looks for rising neighbours once these are copied into measured.
constexpr double kDefaultNominal[kCalDefaultPoints] = {
    0, 2, 4, 6, 8, 10, 15, 20, 30, 40, 45, 50, 55, 60, 70, 80, 85, 90, 92, 94, 96, 98, 100};

constexpr char kIndexName[] = "calibrate.inf";
constexpr size_t kMaxIndexDescription = 1023;

int32_t GetI32(const uint8_t* p) {
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters. The
    // bytes are widened to unsigned first, which keeps a top byte of 0x80 or more from shifting
    // into the sign of an int.
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<int32_t>(v);
}

double GetF64(const uint8_t* p) {
    uint64_t v = 0;
    // Runs from the last byte to the first, so that p[0] ends up lowest.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

void PutI32(uint8_t* p, int32_t value) {
    win::PutLe32(p, static_cast<uint32_t>(value));
}

void PutF64(uint8_t* p, double value) {
    uint64_t v;
    std::memcpy(&v, &value, sizeof v);
    win::PutLe32(p, static_cast<uint32_t>(v));
    win::PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A text field up to its first NUL.
std::string GetField(const uint8_t* p, size_t size) {
    // A field filled to its last byte has no NUL, and then its whole size is taken.
    const void* nul = std::memchr(p, 0, size);
    size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : size;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The body length for the counts, or -1 when it does not fit the int32 field.
int64_t BodyLength(int64_t channels, int64_t points) {
    // The fixed part, one column of doubles for the nominal scale and one per channel: 4 channels
    // and 23 points give 64 + 5 * 23 * 8 = 984.
    int64_t n = static_cast<int64_t>(kBodyFixed) + (channels + 1) * points * 8;
    return n > INT32_MAX ? -1 : n;
}

// Inverse piecewise-linear interpolation: the value of B at which the curve M reaches p.
double Inverse(const double* b, const double* m, int n, double p) {
    // Below the first point the curve is a straight line from the origin. A first value of 0 or
    // less has no such line, so b[0] is returned. n must be at least 1.
    if (p <= m[0])
        return m[0] <= 0 ? b[0] : p * b[0] / m[0];
    // The first segment that rises through p is used. p lies strictly above its start, so the
    // divisor is never 0, and flat or falling segments are stepped over. With b = 0, 50, 100 and m
    // = 0, 60, 100, p = 30 gives 50 * 30 / 60 = 25.
    for (int i = 0; i + 1 < n; ++i) {
        if (m[i] < p && p <= m[i + 1])
            return b[i] + (b[i + 1] - b[i]) * (p - m[i]) / (m[i + 1] - m[i]);
    }
    // Past the last point the curve runs straight to (100, 100); one that already reaches 100
    // holds its last value instead.
    if (m[n - 1] >= 100)
        return b[n - 1];
    return b[n - 1] + (p - m[n - 1]) * (100 - b[n - 1]) / (100 - m[n - 1]);
}

// (int)(x) of a table value already offset by 0.5, limited to the byte range.
uint8_t LutByte(double x) {
    // NaN and infinities are caught before the cast, because converting them to int is undefined.
    if (!std::isfinite(x) || x < 0)
        return 0;
    if (x >= 255)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(x));
}

}  // namespace

// The 0 for an unknown colour space is what makes NewCalibrationCurve refuse it.
int CalibrationChannelCount(int32_t colorSpace) {
    switch (colorSpace) {
        case CAL_COLORSPACE_GRAY:
            return 1;
        case CAL_COLORSPACE_RGB:
            return 3;
        case CAL_COLORSPACE_CMYK:
            return 4;
        default:
            return 0;
    }
}

// Keeps a name usable as a single file name: GetCalPath appends it to the folder, so a separator
// or drive colon would lead elsewhere.
bool IsValidCalibrationName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and count as
        // control characters.
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

// --- CCalibrationCurve ---------------------------------------------------------------------

int32_t CCalibrationCurve::GetPercent(int channel) const {
    const CalibrationChannel* ch = GetChannel(channel);
    return ch ? ch->percent : 0;
}

void CCalibrationCurve::SetPercent(int channel, int32_t percent) {
    if (channel >= 0 && channel < channelCount_)
        channels_[channel].percent = percent;
}

double CCalibrationCurve::GetNominal(int point) const {
    return point >= 0 && point < pointCount_ ? nominal_[point] : 0.0;
}

double CCalibrationCurve::GetNominal(int channel, int point) const {
    const CalibrationChannel* ch = GetChannel(channel);
    return ch && point >= 0 && point < pointCount_ ? ch->nominal[point] : 0.0;
}

double CCalibrationCurve::GetMeasured(int channel, int point) const {
    const CalibrationChannel* ch = GetChannel(channel);
    return ch && point >= 0 && point < pointCount_ ? ch->measured[point] : 0.0;
}

void CCalibrationCurve::SetMeasured(int channel, int point, double value) {
    if (channel >= 0 && channel < channelCount_ && point >= 0 && point < pointCount_)
        channels_[channel].measured[point] = value;
}

// Null for a channel out of range, which the per-channel getters turn into 0. The pointer looks
// into channels_ and lasts only while that vector keeps its storage.
const CalibrationChannel* CCalibrationCurve::GetChannel(int channel) const {
    return channel >= 0 && channel < channelCount_ ? &channels_[channel] : nullptr;
}

void CCalibrationCurve::CopyToEntry(CalibrationEntry& entry) const {
    entry.name = name_;
    entry.description = description_;
    entry.colorSpace = colorSpace_;
}

void CCalibrationCurve::CopyFromEntry(const CalibrationEntry& entry) {
    name_ = entry.name;
    description_ = entry.description;
    colorSpace_ = entry.colorSpace;
}

// With measured equal to an ascending nominal scale the correction returns its input, so this
// takes the calibration out. The percent is kept.
void CCalibrationCurve::ResetChannel(int channel) {
    if (channel >= 0 && channel < channelCount_)
        channels_[channel].measured = channels_[channel].nominal;
}

void CCalibrationCurve::ResetAll() {
    for (int c = 0; c < channelCount_; ++c)
        ResetChannel(c);
}

// Both counts must match, or nothing is changed. Percent, name and colour space stay as they are.
bool CCalibrationCurve::CopyValues(const CCalibrationCurve& other) {
    if (other.channelCount_ != channelCount_ || other.pointCount_ != pointCount_)
        return false;
    for (int c = 0; c < channelCount_; ++c) {
        channels_[c].nominal = other.channels_[c].nominal;
        channels_[c].measured = other.channels_[c].measured;
    }
    return true;
}

// Folds other into this curve so that one correction does the work of two, this curve's first and
// then other's. If this one corrects 50 to 40 and other corrects 40 to 30, the result corrects 50
// to 30, apart from interpolation error.
bool CCalibrationCurve::Compose(const CCalibrationCurve& other) {
    if (other.channelCount_ != channelCount_ || other.pointCount_ != pointCount_)
        return false;
    const int n = pointCount_;
    std::vector<double> t(n), u(n);
    for (int c = 0; c < channelCount_; ++c) {
        CalibrationChannel& ch = channels_[c];
        const CalibrationChannel& oc = other.channels_[c];
        // t is other's correction of each of this channel's nominal points.
        for (int i = 0; i < n; ++i)
            t[i] = Inverse(oc.nominal.data(), oc.measured.data(), n, ch.nominal[i]);
        // Takes this channel's measured value where t reaches each point of the shared scale,
        // which puts the combined curve back on nominal_. The old columns are read up to here, so
        // they are replaced only afterwards.
        for (int i = 0; i < n; ++i)
            u[i] = Inverse(ch.measured.data(), t.data(), n, nominal_[i]);
        ch.nominal = nominal_;
        ch.measured = u;
    }
    return true;
}

// Finds the nominal percent whose measured value is the one wanted: if nominal 50 measured 60,
// asking for 60 gives 50. A bad channel or an empty curve returns percent unchanged.
double CCalibrationCurve::Correction(int channel, double percent) const {
    const CalibrationChannel* ch = GetChannel(channel);
    if (!ch || pointCount_ < 1)
        return percent;
    return Inverse(ch->nominal.data(), ch->measured.data(), pointCount_, percent);
}

// Fills all 256 entries either way; the result tells whether the channel's curve was used (1) or
// the scaled identity (0).
int CCalibrationCurve::MakeLut(int channel, uint8_t* table, double factor) const {
    if (channel >= 0 && channel < channelCount_ && factor >= 0) {
        // The channel percent scales the corrected value: with percent 80, factor 1 and measured
        // equal to nominal, v = 128 gives 128 * 0.8 + 0.5 = 102.9, stored as 102.
        double k = channels_[channel].percent / 100.0 * factor;
        for (int v = 0; v < 256; ++v) {
            double e = Correction(channel, v * 100.0 / 255.0) * 255.0 / 100.0;
            table[v] = LutByte(e * k + 0.5);
        }
        return 1;
    }
    // Also reached for a negative or NaN factor, for which LutByte makes every entry 0.
    MakeIdentityLut(table, factor);
    return 0;
}

// The 0.5 turns LutByte's truncation into rounding; results above the byte range stay at 255.
void MakeIdentityLut(uint8_t* table, double factor) {
    for (int v = 0; v < 256; ++v)
        table[v] = LutByte(v * factor + 0.5);
}

std::unique_ptr<CCalibrationCurve> NewCalibrationCurve(int32_t colorSpace) {
    int channels = CalibrationChannelCount(colorSpace);
    if (channels == 0)
        return nullptr;
    std::unique_ptr<CCalibrationCurve> curve(new (std::nothrow) CCalibrationCurve);
    if (!curve)
        return nullptr;
    curve->colorSpace_ = colorSpace;
    curve->channelCount_ = channels;
    curve->pointCount_ = kCalDefaultPoints;
    curve->nominal_.assign(std::begin(kDefaultNominal), std::end(kDefaultNominal));
    curve->channels_.resize(channels);
    // Measured starts as a copy of nominal and the percent at 100, so a new curve corrects nothing
    // until measurements are set.
    for (CalibrationChannel& ch : curve->channels_) {
        ch.percent = 100;
        ch.pointCount = kCalDefaultPoints;
        ch.nominal = curve->nominal_;
        ch.measured = curve->nominal_;
    }
    return curve;
}

// --- The curve file ------------------------------------------------------------------------

std::unique_ptr<CCalibrationCurve> DecodeCalFile(const uint8_t* data, size_t size) {
    // The size test stands before the reads of the head, which use fixed offsets without further
    // checks.
    if (!data || size < kCalHeadBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return nullptr;
    int32_t colorSpace = GetI32(data + kColorSpaceOffset);
    // EncodeCalFile meets the zero at offset 12 by leaving those bytes as filled.
    if (GetI32(data + 12) != 0 || colorSpace < 0 || colorSpace > 2)
        return nullptr;
    // Read as signed, so a length with its top bit set turns negative and fails the lower bound.
    int64_t length = GetI32(data + kBodyLengthOffset);
    if (length < static_cast<int64_t>(kBodyFixed) ||
        length > static_cast<int64_t>(size - kCalHeadBytes))
        return nullptr;
    const uint8_t* body = data + kCalHeadBytes;
    int32_t channels = GetI32(body);
    int32_t points = GetI32(body + 4);
    if (channels < 1 || channels > kCalMaxChannels || points < 1)
        return nullptr;
    // The counts are held against the stated length before any vector is sized from them, so a
    // huge point count is refused, not allocated. A longer body is accepted and its tail ignored.
    int64_t needed = BodyLength(channels, points);
    if (needed < 0 || needed > length)
        return nullptr;

    std::unique_ptr<CCalibrationCurve> curve(new (std::nothrow) CCalibrationCurve);
    if (!curve)
        return nullptr;
    curve->channelCount_ = channels;
    curve->pointCount_ = points;
    curve->measureType_ = GetI32(body + 8);
    curve->secondSetting_ = GetI32(body + 12);
    const uint8_t* values = body + kBodyFixed;
    curve->nominal_.resize(points);
    for (int32_t i = 0; i < points; ++i)
        curve->nominal_[i] = GetF64(values + 8 * static_cast<size_t>(i));
    curve->channels_.resize(channels);
    for (int32_t c = 0; c < channels; ++c) {
        CalibrationChannel& ch = curve->channels_[c];
        // The file holds the percent as its distance from 100, so a stored -20 becomes 80. The sum
        // is made in 64 bits and capped, because the largest stored values would overflow an
        // int32.
        int64_t percent = int64_t{GetI32(body + 16 + 4 * c)} + 100;
        ch.percent = static_cast<int32_t>(std::min<int64_t>(percent, INT32_MAX));
        ch.pointCount = points;
        // The file has a single nominal column, so each channel gets its own copy.
        ch.nominal = curve->nominal_;
        ch.measured.resize(points);
        // Column 0 is the nominal scale, hence c + 1: with 23 points channel 0 starts 184 bytes
        // into values and channel 1 at 368.
        const uint8_t* block = values + 8 * static_cast<size_t>(points) * (c + 1);
        for (int32_t i = 0; i < points; ++i)
            ch.measured[i] = GetF64(block + 8 * static_cast<size_t>(i));
    }
    curve->name_ = GetField(data + kNameOffset, kNameField);
    curve->description_ = GetField(data + kDescriptionOffset, kDescriptionField);
    curve->colorSpace_ = colorSpace;
    return curve;
}

bool EncodeCalFile(const CCalibrationCurve& curve, std::string& bytes) {
    const int32_t channels = curve.channelCount_, points = curve.pointCount_;
    // The loops below index the vectors by these counts, so the sizes must agree with them. When a
    // check fails, bytes is left untouched.
    if (channels < 1 || channels > kCalMaxChannels || points < 1 ||
        curve.channels_.size() != static_cast<size_t>(channels) ||
        curve.nominal_.size() != static_cast<size_t>(points))
        return false;
    int64_t length = BodyLength(channels, points);
    if (length < 0)
        return false;
    for (const CalibrationChannel& ch : curve.channels_) {
        if (ch.measured.size() != static_cast<size_t>(points))
            return false;
    }
    try {
        // The zero fill is relied on: it supplies the NULs after short text, the int32 at offset
        // 12 and the gap behind the colour space.
        bytes.assign(kCalHeadBytes + static_cast<size_t>(length), '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
    std::memcpy(p, kMagic, sizeof kMagic);
    std::memcpy(p + kNameOffset, curve.name_.data(),
                std::min<size_t>(curve.name_.size(), kCalMaxNameLength));
    std::memcpy(p + kDescriptionOffset, curve.description_.data(),
                std::min<size_t>(curve.description_.size(), kCalMaxDescriptionLength));
    PutI32(p + kColorSpaceOffset, curve.colorSpace_);
    PutI32(p + kBodyLengthOffset, static_cast<int32_t>(length));
    uint8_t* body = p + kCalHeadBytes;
    PutI32(body, channels);
    PutI32(body + 4, points);
    PutI32(body + 8, curve.measureType_);
    PutI32(body + 12, curve.secondSetting_);
    for (int32_t c = 0; c < channels; ++c)
        PutI32(body + 16 + 4 * c, static_cast<int32_t>(int64_t{curve.channels_[c].percent} - 100));
    uint8_t* values = body + kBodyFixed;
    for (int32_t i = 0; i < points; ++i)
        PutF64(values + 8 * static_cast<size_t>(i), curve.nominal_[i]);
    for (int32_t c = 0; c < channels; ++c) {
        uint8_t* block = values + 8 * static_cast<size_t>(points) * (c + 1);
        for (int32_t i = 0; i < points; ++i)
            PutF64(block + 8 * static_cast<size_t>(i), curve.channels_[c].measured[i]);
    }
    return true;
}

// Checks only what is needed to size the buffer; DecodeCalFile judges the magic, the counts and
// the rest.
std::unique_ptr<CCalibrationCurve> ReadCalFile(std::string_view path) {
    win::File file;
    if (path.empty() || !file.Open(path, win::File::modeRead))
        return nullptr;
    int64_t fileLength = file.GetLength();
    uint8_t head[kCalHeadBytes];
    if (fileLength < static_cast<int64_t>(kCalHeadBytes) || !file.ReadExact(head, sizeof head))
        return nullptr;
    // The body length must be held by the file before anything is allocated for it.
    int64_t length = GetI32(head + kBodyLengthOffset);
    if (length < 0 || length > fileLength - static_cast<int64_t>(kCalHeadBytes))
        return nullptr;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(kCalHeadBytes + static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::memcpy(bytes.data(), head, sizeof head);
    if (length > 0 && !file.ReadExact(bytes.data() + kCalHeadBytes, static_cast<size_t>(length)))
        return nullptr;
    return DecodeCalFile(bytes.data(), bytes.size());
}

int WriteCalFile(std::string_view path, const CCalibrationCurve& curve) {
    std::string bytes;
    if (path.empty() || !EncodeCalFile(curve, bytes))
        return 0;
    return win::WriteFileAtomic(path, bytes) ? 1 : 0;
}

// --- CCalibrationList ----------------------------------------------------------------------

void CCalibrationList::Load(std::string_view folder) {
    folder_.assign(folder);
    // GetCalPath and the index path simply append to folder_, so it has to end in a backslash.
    if (folder_.empty() || folder_.back() != '\\')
        folder_ += '\\';
    indexPath_ = folder_ + kIndexName;
    // Entry pointers handed out earlier by Find or Add become invalid here.
    entries_.clear();
    ReadIndex();
}

void CCalibrationList::ReadIndex() {
    for (const std::string& section : win::ProfileSectionNames(indexPath_)) {
        // A section whose name cannot name a curve file of this folder is no calibration.
        if (!IsValidCalibrationName(section))
            continue;
        auto entry = std::make_unique<CalibrationEntry>();
        entry->colorSpace = win::ProfileGetInt(indexPath_, section, "ColorSpace", 0);
        entry->description = win::ProfileGetString(indexPath_, section, "Description", "");
        if (entry->description.size() > kMaxIndexDescription)
            entry->description.resize(kMaxIndexDescription);
        entry->name = section;
        entries_.push_back(std::move(entry));
    }
}

// The empty string is the refusal that LoadCurve, SaveCurve and Remove test for before touching a
// file.
std::string CCalibrationList::GetCalPath(std::string_view name) const {
    if (!IsValidCalibrationName(name))
        return std::string();
    return folder_ + std::string(name) + ".cal";
}

std::unique_ptr<CCalibrationCurve> CCalibrationList::LoadCurve(std::string_view name) const {
    std::string path = GetCalPath(name);
    return path.empty() ? nullptr : ReadCalFile(path);
}

int CCalibrationList::SaveCurve(std::string_view name, const CCalibrationCurve& curve) const {
    std::string path = GetCalPath(name);
    return path.empty() ? 0 : WriteCalFile(path, curve);
}

// Letter case is ignored and the first match wins. The list keeps ownership of the entry.
CalibrationEntry* CCalibrationList::Find(std::string_view name) const {
    for (const auto& entry : entries_) {
        if (win::EqualNoCase(entry->name, name))
            return entry.get();
    }
    return nullptr;
}

CalibrationEntry* CCalibrationList::Add(const CCalibrationCurve& curve) {
    // The curve file is written before the index, so a failed save adds no section for a curve
    // that was not stored.
    if (!SaveCurve(curve.GetName(), curve))
        return nullptr;
    auto entry = std::make_unique<CalibrationEntry>();
    curve.CopyToEntry(*entry);
    if (!win::ProfileWriteInt(indexPath_, entry->name, "ColorSpace", entry->colorSpace) ||
        !win::ProfileWriteString(indexPath_, entry->name, "Description", entry->description))
        return nullptr;
    entries_.push_back(std::move(entry));
    // entries_ holds unique_ptrs, so this address survives growth of the vector, until Remove or
    // Load.
    return entries_.back().get();
}

bool CCalibrationList::Remove(CalibrationEntry* entry) {
    // Compares addresses only, so a pointer that is not in the list is never followed.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [entry](const auto& e) { return e.get() == entry; });
    if (!entry || it == entries_.end())
        return false;
    std::string path = GetCalPath(entry->name);
    if (!path.empty())
        win::DeleteFile(path);  // a file already gone still lets the entry go
    // Must come before the erase, which frees the entry and its name. A false result can therefore
    // also mean that the entry is gone but its section was not deleted.
    bool indexed = win::ProfileDeleteSection(indexPath_, entry->name);
    entries_.erase(it);
    return indexed;
}

// Appends to entries without clearing it; the pointers still belong to the list.
void CCalibrationList::GetEntriesOfColorSpace(std::vector<CalibrationEntry*>& entries,
                                              int32_t colorSpace) const {
    for (const auto& entry : entries_) {
        if (entry->colorSpace == colorSpace)
            entries.push_back(entry.get());
    }
}

// The curve is read from disk at each call. One that cannot be loaded falls back to the factor
// alone, so null is returned only when the table itself cannot be allocated.
std::unique_ptr<uint8_t[]> CCalibrationList::MakeLut(std::string_view name, int channel,
                                                     double factor) const {
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[256]);
    if (!table)
        return nullptr;
    std::unique_ptr<CCalibrationCurve> curve = LoadCurve(name);
    if (curve)
        curve->MakeLut(channel, table.get(), factor);
    else
        MakeIdentityLut(table.get(), factor);
    return table;
}

}  // namespace imaging
