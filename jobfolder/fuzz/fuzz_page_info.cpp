// A page-information file from anywhere (a RIP, another computer over a share): read as the
// output server and the contone maker read it, then rewritten as the plug-in and the contone
// maker write it. Its name is scanned as the job composer scans a listing.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jobfolder/job_names.h"
#include "jobfolder/page_info.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/fuzz-page-info-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

// Each input is a new file in place of the old one, so no cached copy of the last is used.
std::string PlaceInput(const char* name, const uint8_t* data, size_t size) {
    const std::string target = Folder() + "/" + name;
    const std::string temp = Folder() + "/next";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    if (size && ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        std::abort();
    return win::ToWindowsPath(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    jobfolder::ScannedPageInfoName scanned;
    jobfolder::ScanPageInfoName(text.substr(0, 300), scanned);

    const std::string inf = PlaceInput("JOB.1CX.inf", data, size);
    PlaceInput("preview.ini", data, size);
    int32_t values[4] = {};
    jobfolder::ReadColorValue4(inf, values);
    for (const char* key : {jobfolder::inf::kDefLpi, jobfolder::inf::kRefLpi,
                            jobfolder::inf::kStatus, jobfolder::inf::kCtFileName})
        (void)win::ProfileGetInt(inf, jobfolder::inf::kRoom, key, 175);
    char buffer[256];
    win::GetPrivateProfileString(jobfolder::inf::kRoom, nullptr, "", buffer, sizeof buffer,
                                 inf.c_str());
    (void)jobfolder::ReadRedirectedPreviewFolder(win::ToWindowsPath(Folder()));

    jobfolder::ClearRoomResultKeys(inf);
    jobfolder::PageImageInfo image;
    image.colorName = std::string(text.substr(0, 64));
    jobfolder::WritePageInfo(inf, image, {true, 150, 175}, {});
    return 0;
}
