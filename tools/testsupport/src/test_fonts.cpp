/*
 * Creates a work folder and a font configuration inside it on first use, and hands out the same
 * paths afterwards. The exit handler removes the folder with everything in it. The first calls are
 * not synchronised, so they belong on one thread.
 */
#include "testsupport/test_fonts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zmtest {

namespace {

std::string dir;

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

const std::string& TestWorkDir() {
    if (dir.empty()) {
        char tmpl[] = "/tmp/zm-test-work-XXXXXX";
        if (!::mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        std::atexit(RemoveDir);
    }
    return dir;
}

const std::string& TestFontConfig() {
    static std::string config;
    if (config.empty()) {
        const std::string fonts = TestWorkDir() + "/fonts";
        ::mkdir(fonts.c_str(), 0755);
        std::filesystem::copy_file(ZM_TEST_FONT, fonts + "/TestFont.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        // Set only after the copy, which throws on failure, so that a later call tries again. The
        // cache folder lies in the work folder too and goes with it.
        config = TestWorkDir() + "/fonts.conf";
        std::ofstream out(config);
        out << "<?xml version=\"1.0\"?>\n"
               "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig>\n  <dir>"
            << fonts << "</dir>\n  <cachedir>" << TestWorkDir() << "/fontcache</cachedir>\n"
            << "</fontconfig>\n";
    }
    return config;
}

}  // namespace zmtest
