// Page-information files and preview.ini as the page checks read them: any bytes give a path
// or a failure, never a crash, a hang or a file made. The input is the .inf text, a zero
// byte, then the preview.ini text; its first byte chooses the check's switches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/jobs/page_files.h"
#include "engine/layout/ply_layout.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "testsupport/fuzz_scratch.h"
#include "testsupport/page_job.h"

using namespace engine;

namespace {

struct Job {
    zmtest::FuzzScratch scratch{"pageinf"};
    std::string folder = win::ToWindowsPath(scratch.dir);
    std::string page = folder + "\\fz.1CX";
    std::string pageBytes;
    std::string contone = folder + "\\fzct.CT";

    Job() {
        win::SetMessageBoxHandler([](const win::MessageBoxRequest&) { return win::IDNO; });
        zmtest::WriteSeparation(page, 16, 16, 600);
        zmtest::WriteContone(contone, 4, 4, 150, 80);
        win::ReadWholeFile(page, pageBytes);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Job job;
    if (size == 0)
        return 0;
    const uint8_t switches = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t zero = rest.find('\0');
    const std::string_view inf = rest.substr(0, zero);
    const std::string_view preview =
        zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
    win::WriteFileAtomic(job.page + ".inf", inf);
    win::WriteFileAtomic(job.folder + "\\preview.ini", preview);
    win::WriteFileAtomic(job.page, job.pageBytes);

    PageCheckSettings settings;
    settings.noTimeDiff = switches & 1;
    for (const char* key : {"CTFileName", "PFFileName"}) {
        std::string out;
        ReadInfKey(job.page, out, key[0] == 'C' ? "CT" : "PF", key, settings.layout);
        if (out.empty() || out.size() > 2 * 256)
            std::abort();
    }

    // With WaitCantrel the checks only read: anything they find bad fails the call.
    CPlyLayout layout;
    zmtest::StartLayout(layout, 600, 150);
    zmtest::AddImage(layout, PLY_IMAGE_C, job.page, (switches >> 1) & 7);
    VerifyPageFiles(layout, 300, "", (switches >> 4) & 1, 1, (switches >> 5) & 1, settings);
    CPlyLayout merged;
    zmtest::StartLayout(merged, 600, 150);
    zmtest::AddImage(merged, PLY_IMAGE_C, job.page, 1);
    std::string reason;
    if (GroupPageContones(merged, nullptr, reason, 1, settings) == 0 &&
        !merged.m_pageGroups.empty())
        FoldSpotColors(merged, settings);

    // Removing the page: preview.ini's folder only ever loses a file of the page's name.
    DeletePageFiles(layout);
    return 0;
}
