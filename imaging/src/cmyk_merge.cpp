/*
 * Joins up to four 8-bit single-channel TIFF separations into one RGB TIFF, and finds such sets by
 * walking folders. A merge opens and compares its inputs, then goes row by row: read, map through
 * optional tables, convert, and scale or write. The walk takes channel and page from each file
 * name and gathers files of the same folder, job and page in groups kept by the object. A group
 * with all four channels is merged when its output is missing or older than one of them.
 */
#include "imaging/cmyk_merge.h"

#include <cctype>
#include <climits>
#include <memory>
#include <vector>

#include "imaging/conversions.h"
#include "imaging/resample.h"
#include "imaging/tif_file.h"
#include "kavrosen/kavrosen.h"
#include "platform/files.h"

namespace imaging {

namespace {

constexpr int kLzw = 5;

// The inputs, opened and checked.
struct Inputs {
    CTifFile files[4];
    bool open[4] = {};
    ZMIMGINFO info{};  // the first opened input's
    int count = 0;
};

// Absent or empty paths are skipped, but one input that fails to open or does not match refuses
// the whole set, as does a set without any input.
int OpenInputs(const char* const paths[4], Inputs& in) {
    for (int i = 0; i < 4; ++i) {
        if (!paths || !paths[i] || !paths[i][0])
            continue;
        if (!in.files[i].Open(paths[i]))
            return 0;
        in.open[i] = true;
        ZMIMGINFO info{};
        in.files[i].GetImgInfo(&info);
        if (info.samplesPerPixel != 1 || info.bitsPerSample != 8)
            return 0;
        // The first opened input is the measure for the rest. Its two resolutions must agree
        // because the merge uses a single factor for both directions.
        if (in.count == 0) {
            if (info.xResolution != info.yResolution)
                return 0;
            in.info = info;
        } else if (info.xResolution != in.info.xResolution ||
                   info.yResolution != in.info.yResolution || info.imageType != in.info.imageType ||
                   info.width != in.info.width || info.height != in.info.height) {
            return 0;
        }
        ++in.count;
    }
    return in.count > 0 ? 1 : 0;
}

}  // namespace

int MergeSeparations(const char* const inputs[4], const char* output, int compression,
                     double resolution, double scale, const unsigned char* const tables[4],
                     MergeZeroResolution zeroResolution) {
    if (!output || !output[0])
        return 0;
    Inputs in;
    if (!OpenInputs(inputs, in))
        return 0;
    const double inputResolution = in.info.xResolution;
    if (resolution == 0)
        resolution = inputResolution;
    double factor;
    // With no resolution on either side there is nothing to divide, so the caller's choice picks
    // 1.0 or a 0.0 that is refused below. Otherwise 600 in and 300 out at scale 1 give 0.5.
    if (inputResolution == 0 && resolution == 0)
        factor = zeroResolution == MergeZeroResolution::InputSize ? 1.0 : 0.0;
    else
        factor = resolution * scale / inputResolution;
    // At exactly 1.0 the output has the inputs' size; any other factor needs a scaler, which
    // sets the output size. A factor without a value (0/0) gets none and fails.
    const int32_t width = in.info.width;
    const int32_t height = in.info.height;
    std::unique_ptr<CImageScaler> scaler;
    if (factor != 1.0) {
        if (!(factor > 0))
            return 0;
        scaler.reset(CreateScaler(width, height, 3, factor, 0));
        if (!scaler)
            return 0;
    }
    // A separation that was not supplied is never read or mapped, so its row keeps these zeros for
    // the whole merge.
    std::vector<unsigned char> ink[4];
    for (auto& row : ink)
        row.assign(static_cast<size_t>(width), 0);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * 3);

    ZMIMGINFO info{};
    info.imageType = kTifImageRgb;
    info.width = scaler ? scaler->GetOutWidth() : width;
    info.height = scaler ? scaler->GetOutHeight() : height;
    info.samplesPerPixel = 3;
    info.bitsPerSample = 8;
    info.rowsPerStrip = 32;
    info.compression = compression;
    info.xResolution = info.yResolution = resolution;
    auto out = std::make_unique<CTifFile>();
    // A failed Create does not return here: ok skips the row loop and leads to the shared cleanup.
    bool ok = out->Create(output, &info) != 0;
    if (scaler)
        scaler->SetCallback(WriteLineCallback, out.get());
    // Each opened input gives one line per turn, which keeps the separations aligned.
    for (int32_t y = 0; ok && y < height; ++y) {
        for (int i = 0; i < 4 && ok; ++i) {
            if (!in.open[i])
                continue;
            ok = in.files[i].ReadLine(ink[i].data()) != 0;
            if (ok && tables && tables[i])
                for (unsigned char& v : ink[i])
                    v = tables[i][v];
        }
        if (!ok)
            break;
        for (int32_t x = 0; x < width; ++x)
            CmykToRgb(ink[0][x], ink[1][x], ink[2][x], ink[3][x], &rgb[3 * x], &rgb[3 * x + 1],
                      &rgb[3 * x + 2]);
        ok = (scaler ? scaler->PutLine(rgb.data()) : out->WriteLine(rgb.data())) != 0;
    }
    // After a failure Close is skipped and the object is simply destroyed. That happens before the
    // delete, since Windows normally refuses to delete a file that is still open.
    ok = ok && out->Close() != 0;
    out.reset();
    if (!ok)
        win::DeleteFile(output);
    for (int i = 0; i < 4; ++i)
        if (in.open[i])
            in.files[i].Close();
    return ok ? 1 : 0;
}

// A final X is skipped when a letter can stand before it, so "7C" and "7CX" both give 1.
int32_t ChannelFromName(std::string_view name) {
    if (name.empty())
        return 0;
    char last = static_cast<char>(std::toupper(static_cast<unsigned char>(name.back())));
    if (last == 'X' && name.size() >= 2)
        last = static_cast<char>(std::toupper(static_cast<unsigned char>(name[name.size() - 2])));
    switch (last) {
        case 'C':
            return 1;
        case 'M':
            return 2;
        case 'Y':
            return 3;
        case 'K':
            return 4;
        default:
            return 0;
    }
}

// Drops the two-letter suffix, then reads the digits after the last dot. page is written only when
// a channel is found.
int32_t PageAndChannel(std::string_view contoneName, int32_t& page) {
    if (contoneName.size() < 2)
        return 0;
    const std::string_view name = contoneName.substr(0, contoneName.size() - 2);
    const size_t dot = name.rfind('.');
    const std::string_view number = dot == std::string_view::npos ? name : name.substr(dot + 1);
    int64_t n = 0;
    for (size_t i = 0; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        n = n * 10 + (number[i] - '0');
        // Tested after each digit, so n stays far from overflowing its 64 bits.
        if (n > INT32_MAX)
            return 0;  // no page of this system
    }
    const int32_t channel = ChannelFromName(name);
    if (channel == 0)
        return 0;
    const bool numbered = !name.empty() && (name.back() == 'X' || name.back() == 'x');
    // With the X the number counts separations, four to a page: "job.7CXCT" gives (7 - 1) / 4 + 1
    // = 2. Without it the number is the page itself, so "job.3MCT" gives 3.
    page = numbered ? static_cast<int32_t>((n - 1) / 4 + 1) : static_cast<int32_t>(n);
    return channel;
}

// The exclusive open fails while another handle is in the way, so a contone still being written is
// left for a later walk.
bool IsFileFree(std::string_view path) {
    win::File file;
    if (!file.Open(path, win::File::modeRead | win::File::shareExclusive))
        return false;
    file.Close();
    return true;
}

CMergeChannels::CMergeChannels(const std::atomic<bool>& stop,
                               std::function<void(const std::string&)> status)
    : stop_(stop), status_(std::move(status)) {}

void CMergeChannels::MergeChannels(const std::string& folder) {
    std::vector<win::FindData> entries;
    if (!win::FindFiles(folder + "\\*.*", entries))
        return;  // a folder that cannot be listed is passed over
    for (const win::FindData& e : entries) {
        if (stop_)
            return;
        if (e.IsDirectory()) {
            if (!e.IsDots())
                MergeChannels(folder + "\\" + e.name);
            continue;
        }
        const size_t n = e.name.size();
        if (n >= 2 && std::toupper(static_cast<unsigned char>(e.name[n - 2])) == 'C' &&
            std::toupper(static_cast<unsigned char>(e.name[n - 1])) == 'T' &&
            IsFileFree(folder + "\\" + e.name))
            TakeContone(folder, e.name, e.mtimeSec);
    }
    // Runs at the end of each subfolder too, over all groups so far; those merged by then are
    // normally no longer due.
    MergeDueGroups();
}

void CMergeChannels::TakeContone(const std::string& folder, const std::string& name,
                                 int64_t mtime) {
    int32_t page = 0;
    const int32_t channel = PageAndChannel(name, page);
    if (channel == 0)
        return;
    const size_t dot = name.rfind('.');
    const std::string job = dot == std::string::npos ? name : name.substr(0, dot);
    const int32_t time = static_cast<int32_t>(mtime);
    // A file met again refreshes its slot and time instead of starting a second group.
    for (MergeGroup& g : groups_) {
        if (g.folder == folder && g.job == job && g.page == page) {
            g.contones[channel - 1] = name;
            g.times[channel - 1] = time;
            return;
        }
    }
    MergeGroup g;
    g.folder = folder;
    g.job = job;
    g.page = page;
    g.contones[channel - 1] = name;
    g.times[channel - 1] = time;
    g.outputName = job + "." + std::to_string(page) + ".tif";
    groups_.push_back(std::move(g));
}

void CMergeChannels::MergeDueGroups() {
    for (const MergeGroup& g : groups_) {
        bool complete = true;
        for (const std::string& c : g.contones)
            complete = complete && !c.empty();
        if (!complete)
            continue;
        const std::string output = g.folder + "\\" + g.outputName;
        win::FileInfo info;
        // When the output has no file information due is already true, and the test below never
        // looks at info. Equal times do not count as older.
        bool due = !win::GetFileInfo(output, info);
        for (int32_t t : g.times)
            due = due || static_cast<int32_t>(info.mtimeSec) < t;
        if (!due)
            continue;
        if (status_)
            status_(output);
        // inputs points into these strings, so they must live until the merge returns.
        std::string paths[4];
        const char* inputs[4];
        for (int i = 0; i < 4; ++i) {
            paths[i] = g.folder + "\\" + g.contones[i];
            inputs[i] = paths[i].c_str();
        }
        // The result is not needed: a failed merge normally leaves the output missing or old, so
        // the group is due again on the next walk.
        MergeSeparations(inputs, output.c_str(), kLzw, 0.0, 1.0, nullptr,
                         MergeZeroResolution::InputSize);
    }
}

}  // namespace imaging
