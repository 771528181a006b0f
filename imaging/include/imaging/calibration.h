// The calibration store: named calibrations in one folder, an index "calibrate.inf" (one
// profile section per calibration: ColorSpace, Description) and one curve file
// "<name>.cal" per calibration ("ZM CALIBRATE", little-endian). A curve records, per ink
// channel, the dot percentage measured for each nominal patch; MakeLut turns it into the
// 256-entry transfer table that pre-distorts 8-bit values (0 no ink, 255 full ink).
//
// Names are compared ignoring case. A name that holds '\', '/', ':' or a control character
// is never turned into a path, so no index entry can reach a file outside the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

// Colour spaces.
constexpr int32_t CAL_COLORSPACE_GRAY = 0;  // 1 channel
constexpr int32_t CAL_COLORSPACE_RGB = 1;   // 3 channels
constexpr int32_t CAL_COLORSPACE_CMYK = 2;  // 4 channels

constexpr int kCalMaxChannels = 12;
constexpr int kCalDefaultPoints = 23;
constexpr int kCalMaxNameLength = 63;
constexpr int kCalMaxDescriptionLength = 127;
// Fixed part of a curve file: magic, header and body length.
constexpr size_t kCalHeadBytes = 240;

// The channel count of a colour space, 0 for an invalid one.
int CalibrationChannelCount(int32_t colorSpace);
// True when `name` can name a curve file of the store.
bool IsValidCalibrationName(std::string_view name);

// One line of the index.
struct CalibrationEntry {
    int32_t colorSpace = 0;
    std::string name;
    std::string description;
};

struct CalibrationChannel {
    int32_t percent = 100;  // ink coverage scale, 0..200
    int32_t pointCount = 0;
    std::vector<double> nominal;   // a copy of the curve's nominal table
    std::vector<double> measured;  // percent 0..100
};

// The contents of one .cal file.
class CCalibrationCurve {
  public:
    int GetChannelCount() const { return channelCount_; }
    int GetPointCount() const { return pointCount_; }
    int32_t GetColorSpace() const { return colorSpace_; }
    int32_t GetMeasureType() const { return measureType_; }  // 0 "% Dot"
    int32_t GetSecondSetting() const { return secondSetting_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetDescription() const { return description_; }
    void SetName(std::string_view name) { name_ = name; }
    void SetDescription(std::string_view text) { description_ = text; }
    void SetColorSpace(int32_t colorSpace) { colorSpace_ = colorSpace; }

    // Channel and point accessors; out-of-range indexes read 0 and change nothing.
    int32_t GetPercent(int channel) const;
    void SetPercent(int channel, int32_t percent);
    double GetNominal(int point) const;  // the curve's nominal table
    double GetNominal(int channel, int point) const;
    double GetMeasured(int channel, int point) const;
    void SetMeasured(int channel, int point, double value);
    const CalibrationChannel* GetChannel(int channel) const;

    void CopyToEntry(CalibrationEntry& entry) const;
    void CopyFromEntry(const CalibrationEntry& entry);

    // Measured := nominal for one channel, or for all.
    void ResetChannel(int channel);
    void ResetAll();
    // Copies every channel's nominal and measured values from a curve of the same counts;
    // false (nothing changed) when the counts differ.
    bool CopyValues(const CCalibrationCurve& other);
    // This curve is the calibration in use, `other` the patches measured through it: the
    // channels become the calibration that corrects both. False (nothing changed) when the
    // counts differ.
    bool Compose(const CCalibrationCurve& other);

    // The nominal percentage at which the channel's measured curve reaches `percent`.
    double Correction(int channel, double percent) const;
    // Fills a 256-byte table; 1 when the curve was used, 0 when the identity (scaled by
    // factor) was, for a channel out of range or a negative factor. Entries are clamped to
    // 0..255 and a value that is not finite gives 0.
    int MakeLut(int channel, uint8_t* table, double factor) const;

  private:
    friend std::unique_ptr<CCalibrationCurve> NewCalibrationCurve(int32_t colorSpace);
    friend std::unique_ptr<CCalibrationCurve> DecodeCalFile(const uint8_t* data, size_t size);
    friend bool EncodeCalFile(const CCalibrationCurve& curve, std::string& bytes);

    std::string name_;
    std::string description_;
    int32_t colorSpace_ = 0;
    int32_t channelCount_ = 0;
    int32_t pointCount_ = 0;
    int32_t measureType_ = 0;
    int32_t secondSetting_ = 0;  // carried unchanged from file to file
    std::vector<double> nominal_;
    std::vector<CalibrationChannel> channels_;
};

// An identity calibration of the colour space's channel count with the 23 default patches;
// null for an invalid colour space.
std::unique_ptr<CCalibrationCurve> NewCalibrationCurve(int32_t colorSpace);

// The curve file. Reading refuses (null) a file that is short, has the wrong magic, a
// non-zero first header word, a colour space outside 0..2, counts out of range or a body
// length that the file does not hold. Writing goes to a temporary file renamed over the old
// one: 1 when every byte reached the disk, else 0 with the old file kept.
std::unique_ptr<CCalibrationCurve> ReadCalFile(std::string_view path);
int WriteCalFile(std::string_view path, const CCalibrationCurve& curve);
// The same on bytes in memory.
std::unique_ptr<CCalibrationCurve> DecodeCalFile(const uint8_t* data, size_t size);
bool EncodeCalFile(const CCalibrationCurve& curve, std::string& bytes);

// Fills a 256-byte table with the identity scaled by factor: (int)(v * factor + 0.5),
// clamped to 0..255.
void MakeIdentityLut(uint8_t* table, double factor);

class CCalibrationList {
  public:
    // Sets the folder (a trailing "\" is added when missing) and reads its index; a missing
    // folder or index gives an empty list.
    void Load(std::string_view folder);

    const std::string& GetFolder() const { return folder_; }
    const std::string& GetIndexPath() const { return indexPath_; }
    const std::vector<std::unique_ptr<CalibrationEntry>>& GetEntries() const { return entries_; }

    // folder + name + ".cal"; "" for a name that cannot name a file of the store.
    std::string GetCalPath(std::string_view name) const;
    std::unique_ptr<CCalibrationCurve> LoadCurve(std::string_view name) const;
    // 1 or 0.
    int SaveCurve(std::string_view name, const CCalibrationCurve& curve) const;

    CalibrationEntry* Find(std::string_view name) const;
    bool Exists(std::string_view name) const { return Find(name) != nullptr; }

    // Saves the curve under its own name and adds its index entry; null (index unchanged)
    // when the curve file or the index cannot be written. An entry of the same name is not
    // looked for.
    CalibrationEntry* Add(const CCalibrationCurve& curve);
    // Deletes the entry's curve file (already gone is fine) and index section and frees the
    // entry; false when it is not an entry of this list or the index could not be written.
    bool Remove(CalibrationEntry* entry);

    // Appends every entry of the colour space, in index order (still owned by the list).
    void GetEntriesOfColorSpace(std::vector<CalibrationEntry*>& entries, int32_t colorSpace) const;

    // A new 256-byte table from the named calibration's channel, or the identity scaled by
    // factor when there is no readable curve of that name; null when memory is short.
    std::unique_ptr<uint8_t[]> MakeLut(std::string_view name, int channel, double factor) const;

  private:
    void ReadIndex();

    std::string folder_;
    std::string indexPath_;
    std::vector<std::unique_ptr<CalibrationEntry>> entries_;
};

}  // namespace imaging
