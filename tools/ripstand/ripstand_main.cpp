// ripstand: the RIP stand-in as a program (test helper, not shipped).
//
//     ripstand PLUGIN JOBFILE
//
// loads the plug-in library with the platform loader, attaches it and runs the lines of the
// job file in order:
//
//     set=/PSopFile=C:\out          a value of the settings block, by its template name
//     ring=BANDS,LINES,PERCALL      the band ring of the following pages
//     job=NUMBER                    the job number (a new number starts a job: its raster format)
//     name=12. Card (copy).pdf      the job text of the page header
//     colortype=N  bits=a,b,c,d  values=a,b,c,d  dpi=X[,Y]  negate=0|1
//     page=N;COLOUR;SOURCE[;abort][;feed]
//                                   one page; SOURCE is pbm:PATH, tif:PATH or gen:WxH:SEED
//     endjob                        D_OPEN_ENDJOB and D_CLOSE_ENDJOB
//
// and prints one line per page ("page N COLOUR d_error=0x...") and the handed-over messages.
// Exit 0 when every line could be run, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "rip_stand_in.h"

using namespace zmtest;

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

bool FourInts(const std::string& s, int32_t (&out)[4]) {
    auto parts = Split(s, ',');
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int32_t>(std::strtol(parts[i].c_str(), nullptr, 10));
    return true;
}

bool LoadSource(const std::string& source, RipImage& image, std::string& error) {
    if (source.rfind("pbm:", 0) == 0)
        return ReadPbm(source.substr(4), image, error);
    if (source.rfind("tif:", 0) == 0)
        return ReadTiff1(source.substr(4), image, error);
    if (source.rfind("gen:", 0) == 0) {
        int w = 0, h = 0;
        unsigned seed = 0;
        if (std::sscanf(source.c_str() + 4, "%dx%d:%u", &w, &h, &seed) != 3 || w <= 0 || h <= 0) {
            error = "bad generated source " + source;
            return false;
        }
        image = GeneratedImage(w, h, seed);
        return true;
    }
    error = "unknown source " + source;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ripstand PLUGIN JOBFILE\n");
        return 2;
    }
    std::string error;
    auto rip = RipStandIn::Load(argv[1], error);
    if (!rip || !rip->Attach(error)) {
        std::fprintf(stderr, "ripstand: %s\n", error.c_str());
        return 1;
    }
    std::ifstream jobFile(argv[2]);
    if (!jobFile) {
        std::fprintf(stderr, "ripstand: cannot read %s\n", argv[2]);
        return 1;
    }
    RipRing ring;
    RipPage proto;
    int32_t jobNumber = 1, startedJob = -1;
    std::string jobName = "1. Job";
    std::string line;
    int status = 0;
    while (std::getline(jobFile, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        bool ok = true;
        if (key == "set") {
            const size_t at = value.find('=');
            ok = at != std::string::npos &&
                 rip->SetSetting(value.substr(0, at), value.substr(at + 1));
        } else if (key == "ring") {
            auto parts = Split(value, ',');
            ok = parts.size() == 3;
            if (ok) {
                ring.bandCount = std::atoi(parts[0].c_str());
                ring.linesPerBand = std::atoi(parts[1].c_str());
                ring.bandsPerCall = std::atoi(parts[2].c_str());
            }
        } else if (key == "job") {
            jobNumber = std::atoi(value.c_str());
        } else if (key == "name") {
            jobName = value;
        } else if (key == "colortype") {
            proto.colorType = std::atoi(value.c_str());
        } else if (key == "bits") {
            ok = FourInts(value, proto.colorBits);
        } else if (key == "values") {
            ok = FourInts(value, proto.colorValues);
        } else if (key == "dpi") {
            auto parts = Split(value, ',');
            proto.xResolution = std::atoi(parts[0].c_str());
            proto.yResolution = parts.size() > 1 ? std::atoi(parts[1].c_str()) : proto.xResolution;
        } else if (key == "negate") {
            proto.negate = std::atoi(value.c_str()) != 0;
        } else if (key == "page") {
            auto parts = Split(value, ';');
            ok = parts.size() >= 3;
            RipPage page = proto;
            if (ok) {
                page.pageNumber = std::atoi(parts[0].c_str());
                page.colorName = parts[1];
                for (size_t i = 3; i < parts.size(); ++i) {
                    page.abort = page.abort || parts[i] == "abort";
                    page.feed = page.feed || parts[i] == "feed";
                }
                ok = page.feed || LoadSource(parts[2], page.image, error);
            }
            if (ok) {
                if (jobNumber != startedJob) {
                    std::printf("job %d raster format %s\n", jobNumber,
                                rip->StartJob() == plugin_api::PLUGIN_OK ? "ok" : "refused");
                    startedJob = jobNumber;
                }
                const int32_t dError = rip->OutputPage(jobNumber, jobName, page, ring);
                std::printf("page %d %s d_error=0x%04x %s\n", page.pageNumber,
                            page.colorName.c_str(), static_cast<unsigned>(dError),
                            dError ? rip->ErrorText(dError).c_str() : "");
            }
        } else if (key == "endjob") {
            rip->EndJob();
        } else {
            ok = false;
            error = "unknown line";
        }
        if (!ok) {
            std::fprintf(stderr, "ripstand: cannot run \"%s\" %s\n", line.c_str(), error.c_str());
            status = 1;
        }
    }
    if (!rip->Messages().empty())
        std::printf("messages %s\n", rip->Messages().c_str());
    rip->Shutdown();
    std::fflush(stdout);
    // The library stays loaded until the process ends, as in a RIP that exits: the imaging
    // and platform code it carries keeps caches for the life of its process.
    rip->KeepLoaded();
    return status;
}
