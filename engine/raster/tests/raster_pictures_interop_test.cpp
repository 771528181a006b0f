// Filled, screened and stroked shapes written as PBM pictures (kept in the test's folder
// "raster_pictures" for a person to look at), read back by Pillow.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/raster/halftone_screen.h"
#include "engine/raster/vector_path.h"
#include "support/raster_canvas.h"

using namespace engine;

namespace {

// The name serves as the key in the test's canvas map, as the stem of the .pbm file and as part of
// an unquoted shell argument, so it must be unique and free of spaces. draw paints on a canvas of
// 240 x 120 pixels, which bounds the coordinates used below.
struct Picture {
    std::string name;
    std::function<void(RasterCanvas&)> draw;
};

CPath Star(float cx, float cy, float r) {
    CPath p;
    for (int k = 0; k < 5; ++k) {
        // Each step turns 144 degrees, skipping one of the five corners, so the outline crosses
        // itself and goes twice round the centre. k = 0 gives (cx, cy - r).
        double a = -M_PI / 2 + k * 4 * M_PI / 5;
        float x = static_cast<float>(cx + r * std::cos(a)),
              y = static_cast<float>(cy + r * std::sin(a));
        k == 0 ? p.MoveTo(x, y) : p.LineTo(x, y);
    }
    p.ClosePath();
    return p;
}

const Picture kPictures[] = {
    {"filled_union_and_hole",
     [](RasterCanvas& c) {
         CPath u;
         path_rect(u, 10, 10, 70, 70);
         // Drawn in the same sense as the first square: where they overlap, from 40 to 70, the
         // windings add up instead of cancelling, and the union is filled.
         path_rect(u, 40, 40, 100, 100);
         c.FillPath(u);
         CPath hole;  // outer clockwise, inner the other way
         path_rect(hole, 120, 10, 230, 100);
         // Down, right, then up: this sense cancels the outer winding to 0 inside 150..200 by
         // 40..70.
         hole.MoveTo(150, 40);
         hole.LineTo(150, 70);
         hole.LineTo(200, 70);
         hole.LineTo(200, 40);
         hole.ClosePath();
         c.FillPath(hole);
     }},
    {"filled_star_and_circle",
     [](RasterCanvas& c) {
         c.FillPath(Star(60, 60, 55));
         CPath circle;
         path_ellipse(circle, 130, 10, 230, 110);
         c.FillPath(circle);
     }},
    {"screened_tints",
     [](RasterCanvas& c) {
         static HalftoneScreen screen;
         screen_set(screen, 600, 40, 45, kDefaultSpotTable);
         c.SetScreen(&screen);
         for (int k = 0; k < 5; ++k) {
             // The canvas keeps pointing at this one screen, so the pattern has to be set before
             // each bar is filled. The five values are 32, 80, 128, 176 and 224; the bars start 46
             // apart and are 40 wide, the last spanning 189 to 229.
             screen_pattern(screen, 32 + 48 * k);
             CPath bar;
             path_rect(bar, 5 + 46.f * k, 5, 45 + 46.f * k, 115);
             c.FillPath(bar);
         }
         // The canvas outlives this function in the test's map, so it is left without a screen.
         c.SetScreen(nullptr);
     }},
    {"stroked_joins_and_caps",
     [](RasterCanvas& c) {
         CPath triangle;
         triangle.MoveTo(15, 100);
         triangle.LineTo(60, 15);
         triangle.LineTo(105, 100);
         triangle.ClosePath();
         c.StrokePath(triangle, 8);  // miter joins, the last one back at the start
         CPath zigzag;
         zigzag.MoveTo(125, 100);
         zigzag.LineTo(150, 20);
         zigzag.LineTo(160, 100);  // sharp: bevelled
         zigzag.LineTo(190, 40);
         c.StrokePath(zigzag, 6, CAP_SQUARE);
         CPath curve;
         curve.MoveTo(200, 100);
         curve.CurveTo(200, 10, 240, 10, 235, 60);
         c.StrokePath(curve, 5, CAP_ROUND, JOIN_ROUND);
         CPath hair;
         hair.MoveTo(0, 0);
         hair.LineTo(0, 119);  // one pixel on the first column
         c.StrokePath(hair, 1);
     }},
};

// Returns only the command's standard output; longer lines arrive in pieces of up to 511
// characters and are joined. If the pipe can't be opened the result is empty, which the count of
// seen pictures then reports.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(RasterPictures, PillowReadsWhatWasDrawn) {
    const char* python = std::getenv("ZM_PYTHON");
    // Relative to the working directory. The folder may exist from an earlier run, so mkdir's
    // result is not checked; if it can't be made, WritePbm fails below.
    const std::string dir = "raster_pictures";
    ::mkdir(dir.c_str(), 0755);
    // Keeps every canvas until Pillow's output has been read, since the comparison needs the
    // pixels in memory.
    std::map<std::string, RasterCanvas> canvases;
    std::string files;
    for (const Picture& p : kPictures) {
        auto [it, fresh] = canvases.emplace(p.name, RasterCanvas(240, 120));
        ASSERT_TRUE(fresh);
        p.draw(it->second);
        // Two empty pictures would agree with each other, so some ink is required first.
        ASSERT_GT(it->second.CountInk(), 0) << p.name;
        const std::string file = dir + "/" + p.name + ".pbm";
        ASSERT_TRUE(it->second.WritePbm(file));
        files += " " + file;
    }
    // Pillow opens each picture as mode "1" (0 black); it prints the size, the black pixels
    // and the black pixels of every tenth row as a checksum.
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "for f in sys.argv[1:]:\n"
        "    im = Image.open(f)\n"
        "    im.load()\n"
        "    w, h = im.size\n"
        "    px = im.load()\n"
        "    black = sum(1 for y in range(h) for x in range(w) if px[x, y] == 0)\n"
        "    rows = ','.join(str(sum(1 for x in range(w) if px[x, y] == 0)) for y in range(0, h, "
        "10))\n"
        "    print(f, im.format, im.mode, w, h, black, rows)\n";
    const std::string reader = dir + "/read_pictures.py";
    FILE* f = std::fopen(reader.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(script.c_str(), f);
    // Closing flushes the script to disk before Python is started on it.
    std::fclose(f);
    const std::string out =
        RunCommand(std::string(python ? python : "/usr/bin/python3") + " " + reader + files);
    std::istringstream lines(out);
    int seen = 0;
    std::string file, format, mode, rows;
    int w, h;
    int64_t black;
    // Seven fields parted by white space; rows is joined with commas so that it stays one field.
    // The first line that doesn't fit ends the loop.
    while (lines >> file >> format >> mode >> w >> h >> black >> rows) {
        ++seen;
        // Cuts the folder and slash in front and ".pbm" behind: the 5 is that slash plus the four
        // characters of the ending. "raster_pictures/screened_tints.pbm" has 34 characters, so 34
        // - 15 - 5 = 14 are taken from index 16.
        std::string name = file.substr(dir.size() + 1, file.size() - dir.size() - 5);
        SCOPED_TRACE(name);
        const RasterCanvas& c = canvases.at(name);
        // Pillow reports the whole PNM family, PBM included, as "PPM".
        EXPECT_EQ(format, "PPM");
        EXPECT_EQ(mode, "1");
        EXPECT_EQ(w, c.Width());
        EXPECT_EQ(h, c.Height());
        EXPECT_EQ(black, c.CountInk());
        std::string mine;
        // Must take the same rows as the script's range(0, h, 10): 0 to 110, twelve counts. They
        // show ink moved between rows, which the total can't.
        for (int32_t y = 0; y < c.Height(); y += 10) {
            int n = 0;
            for (int32_t x = 0; x < c.Width(); ++x)
                n += c.Get(x, y);
            mine += (mine.empty() ? "" : ",") + std::to_string(n);
        }
        EXPECT_EQ(rows, mine);
    }
    // Catches a reader that failed or stopped early, when the loop above would have checked too
    // little; its output is printed.
    EXPECT_EQ(seen, static_cast<int>(std::size(kPictures))) << out;

    // What the pictures show.
    const RasterCanvas& filled = canvases.at("filled_union_and_hole");
    // Lies in both squares, so it would be empty under even-odd filling.
    EXPECT_TRUE(filled.Get(55, 55));
    EXPECT_FALSE(filled.Get(175, 55));  // the hole
    EXPECT_TRUE(filled.Get(130, 55));
    EXPECT_TRUE(canvases.at("filled_star_and_circle").Get(60, 62));  // the star's centre
    const RasterCanvas& strokes = canvases.at("stroked_joins_and_caps");
    EXPECT_TRUE(strokes.Get(0, 60));  // the hairline on column 0
    // Inside the triangle, whose sides are near x = 36 and x = 84 on this row: the outline is
    // stroked, not filled.
    EXPECT_FALSE(strokes.Get(60, 60));
}

}  // namespace
