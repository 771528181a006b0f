/*
 * Writes and reads the page-information file of a separation and the preview.ini of a job folder,
 * both through the Windows profile functions. The writing functions send their keys through a
 * Writer, which skips everything after its first failure, so a single Ok() at the end answers for
 * the whole sequence; keys written before the failure stay in the file. Reading goes through Read,
 * for which a missing key and an empty value look the same. PutOnce combines the two so that
 * values already in preview.ini survive later updates.
 */
#include "jobfolder/page_info.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "jobfolder/job_names.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/win_error.h"

namespace jobfolder {

namespace {

// Gives the comma-separated form that ReadColorValue4 parses, for example "255,0,0,0".
std::string Four(const int32_t (&v)[4]) {
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
           std::to_string(v[3]);
}

// Writes keys in order; stops at the first failure.
class Writer {
  public:
    // Keeps a reference to the path, so the string must outlive the Writer.
    explicit Writer(const std::string& file) : file_(file) {}
    void Put(const char* section, const char* key, const std::string& value) {
        if (ok_)
            ok_ = win::WritePrivateProfileString(section, key, value.c_str(), file_.c_str()) != 0;
    }
    void Put(const char* section, const char* key, int32_t value) {
        Put(section, key, std::to_string(value));
    }
    void EmptySection(const char* section) {
        // The section data is a list of null-terminated lines closed by one more null, so two
        // nulls are an empty list and the section loses its old keys.
        static const char kNoLines[2] = {0, 0};
        if (ok_)
            ok_ = win::WritePrivateProfileSection(section, kNoLines, file_.c_str()) != 0;
    }
    void Delete(const char* section, const char* key) {
        // A null value makes the profile function remove the key instead of storing an empty one.
        if (ok_)
            ok_ = win::WritePrivateProfileString(section, key, nullptr, file_.c_str()) != 0;
    }
    bool Ok() const { return ok_; }

  private:
    const std::string& file_;
    bool ok_ = true;
};

// Read with an empty default into a buffer of `size`; the characters read.
std::string Read(const std::string& file, const char* section, const char* key, uint32_t size) {
    std::string buffer(size, '\0');
    // The returned count leaves out the terminating null, so at most size - 1 characters arrive
    // and a longer value is cut.
    uint32_t n = win::GetPrivateProfileString(section, key, "", buffer.data(), size, file.c_str());
    buffer.resize(n);
    return buffer;
}

// Writes the key only when the file holds no non-empty value for it.
void PutOnce(Writer& writer, const std::string& file, const char* section, const char* key,
             const std::string& value) {
    // An existing value wins even when it differs from the new one; to change it, the key has to
    // be emptied or removed first.
    if (Read(file, section, key, 260).empty())
        writer.Put(section, key, value);
}

}  // namespace

bool WritePageInfo(const std::string& infPath, const PageImageInfo& image, const PageRoomInfo& room,
                   const PageProofInfo& proof, bool fourPlate) {
    Writer w(infPath);
    w.Put(inf::kImage, inf::kImageWidth, image.imageWidth);
    w.Put(inf::kImage, inf::kImageHeight, image.imageHeight);
    w.Put(inf::kImage, inf::kXRes, image.xResolution);
    w.Put(inf::kImage, inf::kYRes, image.yResolution);
    w.Put(inf::kImage, inf::kColorName, image.colorName);
    w.Put(inf::kImage, inf::kColorBit4, Four(image.colorBits));
    w.Put(inf::kImage, inf::kColorValue4, Four(image.colorValues));
    // Runs even when room is disabled, so that keys from an earlier write of the same file do not
    // linger.
    w.EmptySection(inf::kRoom);
    if (room.enabled) {
        // Both branches store the same two values; only the order of the lines in the freshly
        // emptied section differs.
        if (fourPlate) {
            w.Put(inf::kRoom, inf::kDefLpi, room.defLpi);
            w.Put(inf::kRoom, inf::kRefLpi, room.refLpi);
        } else {
            w.Put(inf::kRoom, inf::kRefLpi, room.refLpi);
            w.Put(inf::kRoom, inf::kDefLpi, room.defLpi);
        }
    }
    if (proof.enabled) {
        w.Put(inf::kProof, inf::kRip2Proof, proof.rip2ProofFolder);
        w.Put(inf::kProof, inf::kComputer,
              win::ComputerName().substr(0, win::MAX_COMPUTERNAME_LENGTH));
    }
    return w.Ok();
}

// Removes the listed keys one by one instead of emptying the section, so the two ruling values
// WritePageInfo stored there remain.
bool ClearRoomResultKeys(const std::string& infPath) {
    static const char* const kKeys[] = {inf::kStatus,         inf::kCtStatus,   inf::kCtFileName,
                                        inf::kDestServerName, inf::kPfFileName, inf::kCaliName,
                                        inf::kCaliTime,       inf::kDensity,    inf::kReason};
    Writer w(infPath);
    for (const char* key : kKeys)
        w.Delete(inf::kRoom, key);
    return w.Ok();
}

// Returns how many numbers were read, 0 to 4, and leaves the other elements untouched: "255,30"
// sets two and returns 2. Callers need to preset the array or check the count.
int ReadColorValue4(const std::string& infPath, int32_t values[4]) {
    const std::string text = Read(infPath, inf::kImage, inf::kColorValue4, 128);
    // "%d,%d,%d,%d": blanks, a sign and digits, then a comma before the next number.
    const char* p = text.c_str();
    int n = 0;
    while (n < 4) {
        char* end = nullptr;
        // strtol sets errno only on failure, so an old ERANGE would reject a good number. The
        // int32 comparison is needed as well where long has 64 bits.
        errno = 0;
        long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
            break;
        values[n++] = static_cast<int32_t>(v);
        // The number before an unexpected character still counts: "12,30x,5" yields 12 and 30.
        if (*end != ',')
            break;
        p = end + 1;
    }
    return n;
}

// Replaces a mapped drive letter by its share: with X: connected to \\SRV\share, "X:\in" becomes
// "\\SRV\share\in". Paths without a drive letter, and drives for which no connection is reported,
// come back unchanged.
std::string NetworkFormPath(std::string_view path) {
    if (path.size() < 2 || path[1] != ':')
        return std::string(path);
    const char drive[3] = {path[0], ':', 0};
    char remote[260] = {};
    uint32_t length = sizeof remote;
    if (win::WNetGetConnection(drive, remote, &length) != win::NO_ERROR || !remote[0])
        return std::string(path);
    return std::string(remote) + std::string(path.substr(2));
}

// Stores only the paths whose setting is on. The notice is called twice, after the preview keys
// and after the RIP2 key, whether or not anything was written and even after a failed write.
bool UpdatePreviewIni(std::string_view outputFolder, std::string_view job,
                      const PreviewIniSettings& settings,
                      const std::function<void(const std::string& iniPath)>& notice) {
    const std::string jobFolder = JobFolderPath(outputFolder, job);
    const std::string ini = PreviewIniPath(jobFolder);
    Writer w(ini);
    if (settings.previewRedirection)
        PutOnce(
            w, ini, previewini::kPreview, previewini::kPath,
            NetworkFormPath(PreviewFolderPath(outputFolder, job, true, settings.previewFolder)));
    if (settings.remoteImposition)
        PutOnce(w, ini, previewini::kPreview, previewini::kOriPath, jobFolder);
    if (notice)
        notice(ini);
    if (settings.rip2Ctp)
        PutOnce(w, ini, previewini::kRip2Ctp, previewini::kRip2Path, settings.rip2CtpFolder);
    if (notice)
        notice(ini);
    return w.Ok();
}

// Empty when preview.ini or the key is missing, as for a job whose previews were not redirected.
std::string ReadRedirectedPreviewFolder(std::string_view jobFolder) {
    return Read(PreviewIniPath(jobFolder), previewini::kPreview, previewini::kPath, 255);
}

}  // namespace jobfolder
