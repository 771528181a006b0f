/*
 * Drives the host's page output against a scripted plug-in and checks what arrives, which
 * selectors are sent in which order, and which status and error text come back. A page travels
 * from PageSource::Fill, which writes computed lines into ring, through OutPage to the plug-in,
 * whose script records lines, page headers and calls. Tests steer the plug-in through script and
 * the host through the shared cancel flag. Script state outlives a page, so a test that counts
 * calls or compares lines has to reset it first. The remaining tests cover feed pages, the end of
 * a job, the choice of raster format and the hand-over of plug-in messages.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "testsupport/plugin_fixture.h"

using namespace zmtest;

using namespace plugin_api;

using namespace engine;

namespace {

using Selectors = std::vector<uint32_t>;

// The page's lines as the band pipeline would give them: line L holds bytes (L * 7 + i).
struct PageSource {
    int32_t bytesPerLine = 8;
    // The default -1 matches no line of a page, so the callback succeeds throughout.
    int32_t failAtLine = -1;  // the callback fails when asked for this line
    int32_t fills = 0;
    int32_t producedCalls = 0;  // calls without a band
    // Length of the script's call record when the first band was filled. It also stays 0 if no
    // band was asked for or script is null, so a test has to know that the fill took place.
    size_t pluginCallsAtFirstFill = 0;
    TestPluginScript* script = nullptr;

    // The expected content is computed again instead of stored, so Fill and AllLinesArrived share
    // this one rule. Bytes wrap at 256, and the pattern therefore returns after 256 lines; within
    // a ring of 64 lines a stale line still differs from the one due, since 64 * 7 = 448 leaves
    // 192.
    static std::string Line(int32_t line, int32_t bytes) {
        std::string s(static_cast<size_t>(bytes), '\0');
        for (int32_t i = 0; i < bytes; ++i)
            s[static_cast<size_t>(i)] = static_cast<char>(line * 7 + i);
        return s;
    }
    // Fill callback given to OutPage, with the PageSource as context. A null band asks for no
    // data: it is counted and reported as success before anything is written. Any nonzero result
    // means failure.
    static int32_t Fill(uint8_t* band, int32_t first, int32_t lines, int32_t, void* context) {
        auto* self = static_cast<PageSource*>(context);
        if (!band) {
            ++self->producedCalls;
            return 0;
        }
        // The post-increment makes this true just for the first call with a band, so later fills
        // leave the recorded number alone.
        if (self->fills++ == 0 && self->script)
            self->pluginCallsAtFirstFill = self->script->calls.size();
        for (int32_t i = 0; i < lines; ++i) {
            if (first + i == self->failAtLine)
                return 1;
            std::string line = Line(first + i, self->bytesPerLine);
            std::memcpy(band + static_cast<size_t>(i) * self->bytesPerLine, line.data(),
                        line.size());
        }
        return 0;
    }
};

// Fixture for page output: it owns everything OutPage works on, so header, source and ring stay
// valid after Send returns and tests can look at them. Send starts a page from fresh values, while
// script is left as the test set it up.
class PluginOutputTest : public PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        Attached();
        // ErrorsDuringAPage expects at least 60 ms of settling, which matches the second value
        // here; change the two together. Short times also keep the tests that run into a time
        // limit quick.
        host->SetTiming({5, 60, 400});
        // The host gets the address, so a test cancels by storing to the member, even from inside
        // a plug-in call while Send is still running.
        host->SetCancelFlag(&cancel);
        RasterFormat format{};
        ASSERT_EQ(host->PrepareJob(format, nullptr), 1);
        // Drops the calls made while attaching and preparing. Positions such as "the second
        // D_OUTPUT" in a fault, and the empty-record checks, count from here.
        script.calls.clear();
    }

    // The tests fill this by position, so the order of the members matters: {1003, 32, 5, 10, 1,
    // -1} is 1003 lines of 32 bits in five bands of ten lines, pre-filled, with no failing line.
    struct Page {
        int32_t lines = 200;
        int32_t dataWidth = 64;
        int32_t bands = 4;
        int32_t linesPerBand = 16;
        int32_t preFill = 0;
        int32_t failAtLine = -1;
    };
    // Sends one page and returns the status of OutPage. The ring is sized exactly for the bands:
    // the defaults give 4 * 16 * (64 / 8) = 512 bytes, room for 64 of the 200 lines, so bands have
    // to be reused. dataWidth counts bits and should be a multiple of 8.
    int32_t Send(const Page& p) {
        header = PageHeader{};
        header.imageHeight = p.lines;
        header.imageWidth = p.dataWidth;
        header.dataWidth = p.dataWidth;
        header.yResolution = 2400;
        source = PageSource{};
        source.bytesPerLine = p.dataWidth / 8;
        source.failAtLine = p.failAtLine;
        source.script = &script;
        size_t size = static_cast<size_t>(p.bands) * p.linesPerBand * source.bytesPerLine;
        ring.assign(size, 0);
        return host->OutPage(&header, ring.data(), ring.size(), p.bands, p.linesPerBand,
                             &PageSource::Fill, &source, p.preFill, 0);
    }
    // Demands the exact number of lines, in order and with the right bytes, so a lost, doubled or
    // swapped line fails. script.lines grows from page to page; clear it before the page under
    // test.
    bool AllLinesArrived(int32_t lines, int32_t bytes) const {
        if (script.lines.size() != static_cast<size_t>(lines))
            return false;
        for (int32_t l = 0; l < lines; ++l)
            if (script.lines[static_cast<size_t>(l)] != PageSource::Line(l, bytes))
                return false;
        return true;
    }

    std::atomic<int32_t> cancel{0};
    PageHeader header{};
    PageSource source;
    std::vector<uint8_t> ring;
};

TEST_F(PluginOutputTest, PagesGoThroughTheRing) {
    struct Case {
        const char* name;
        Page page;
        std::function<void(TestPluginScript&)> slow;
    };
    // The sizes force different ring conditions: 1000 lines through 64 lines of room, 100 lines
    // through a single band of seven, and 1003 lines in bands of ten, which leaves three for the
    // last band.
    const Case cases[] = {
        {"plug-in keeps up", {}, [](TestPluginScript&) {}},
        {"plug-in takes a few lines at a time, the ring wraps",
         {1000, 64, 4, 16, 0, -1},
         [](TestPluginScript& s) {
             s.takeLimit = 10;
             s.takeEvery = 3;
         }},
        {"one band", {100, 96, 1, 7, 0, -1}, [](TestPluginScript& s) { s.takeLimit = 3; }},
        {"pre-filled ring, last band short",
         {1003, 32, 5, 10, 1, -1},
         [](TestPluginScript& s) { s.takeEvery = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is shared by all cases. Without clearing the records, lines and pages of the
        // case before would be counted again, and its take limits would carry over.
        script.lines.clear();
        script.pages.clear();
        script.calls.clear();
        script.takeLimit = 0;
        script.takeEvery = 1;
        c.slow(script);
        EXPECT_EQ(Send(c.page), 0);
        EXPECT_TRUE(AllLinesArrived(c.page.lines, c.page.dataWidth / 8));
        ASSERT_EQ(script.pages.size(), 1u);
        EXPECT_EQ(script.pages[0].closed, 1);
        EXPECT_EQ(script.pages[0].abort, 0);
        // Send sets none of the fields compared here; the plug-in has to receive them with these
        // values all the same.
        EXPECT_EQ(script.pages[0].header.pageHeaderVersion, 18);
        EXPECT_EQ(script.pages[0].header.ffff, 10000);
        EXPECT_EQ(script.pages[0].header.pluginDecompression, -1);
        EXPECT_EQ(script.pages[0].header.paintNo, 1);
        EXPECT_EQ(script.pages[0].header.settings, host->GetStioDataBlock());
        EXPECT_EQ(script.Count(D_OPEN), 1u);
        EXPECT_EQ(script.Count(D_CLOSE), 1u);
        // Bands are handed whole and at most once (a plug-in may take lines before their
        // band is handed).
        int32_t handed = 0;
        for (const auto& call : script.calls) {
            if (call.selector == D_OUTPUT) {
                handed += call.arg;
                EXPECT_LE(call.arg, c.page.linesPerBand);
            }
        }
        EXPECT_LE(handed, c.page.lines);
        EXPECT_EQ(host->Device().linesProduced, c.page.lines);
        if (c.page.preFill) {  // the whole ring is filled before D_OPEN
            // The call record was emptied before Send, so 0 means that the first fill came before
            // any selector was sent.
            EXPECT_EQ(source.pluginCallsAtFirstFill, 0u);
        }
    }
}

TEST_F(PluginOutputTest, ABufferOfManyBandsIsSplitIntoAtMostAHundred) {
    // 150 bands over 15,000,000 bytes: 100 bands of 100,000 bytes.
    header = PageHeader{};
    // 12500 lines of 8 bytes make a band of 100,000 bytes. Limiting the count to 100 keeps that
    // band size, so the last pointer is at 9,900,000 and the rest of the buffer is unused. The
    // 5000 lines would fit into the first band alone.
    header.imageHeight = 5000;
    header.dataWidth = 64;
    source.bytesPerLine = 8;
    ring.assign(15000000, 0);
    ASSERT_EQ(host->OutPage(&header, ring.data(), ring.size(), 150, 12500, &PageSource::Fill,
                            &source, 0, 0),
              0);
    EXPECT_EQ(host->Device().bandCount, 100);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(host->Device().bandPointers[k] - ring.data(), k * 100000) << k;
    EXPECT_TRUE(AllLinesArrived(5000, 8));
}

TEST_F(PluginOutputTest, RingsThatCannotBeSetUpAreRefused) {
    struct Case {
        int32_t bands, linesPerBand;
        // No bands, no lines per band, a negative count, and a buffer of 511 bytes where four
        // bands of 16 lines with 8 bytes need 512. The refusal has to come before the plug-in
        // hears of the page.
        size_t size;
    } cases[] = {{0, 16, 1024}, {4, 0, 1024}, {-1, 16, 1024}, {4, 16, 4 * 16 * 8 - 1}};
    for (const auto& c : cases) {
        header = PageHeader{};
        header.imageHeight = 100;
        header.dataWidth = 64;
        ring.assign(c.size, 0);
        script.calls.clear();
        EXPECT_EQ(host->OutPage(&header, ring.data(), ring.size(), c.bands, c.linesPerBand,
                                &PageSource::Fill, &source, 0, 0),
                  0x4000);
        EXPECT_EQ(host->GetErrorText(), "PrepareBuf Error!");
        EXPECT_TRUE(script.calls.empty());
    }
}

TEST_F(PluginOutputTest, APageWithoutLinesIsOpenedAndClosedOnly) {
    // Pre-filling is switched on here although there is nothing to fill, so the empty page must
    // get past that step too.
    EXPECT_EQ(Send({0, 64, 4, 16, 1, -1}), 0);
    EXPECT_EQ(script.Count(D_OUTPUT), 0u);
    EXPECT_EQ(script.Count(D_OPEN), 1u);
    EXPECT_EQ(script.Count(D_CLOSE), 1u);
}

// Errors, as the plug-in reports them and as the host's callers see them.
TEST_F(PluginOutputTest, ErrorsDuringAPage) {
    struct Case {
        const char* name;
        std::function<void(TestPluginScript&)> setUp;
        Page page;
        int32_t status;
        int closes;  // D_CLOSE calls
        int32_t abort;
        std::string errorText;
        std::vector<std::string> boxes;
    };
    // Builds a setUp that adds one fault: at the nth call of the selector the plug-in returns
    // result and reports dError. A repeat of -1 makes the error last. The lambda copies its
    // values, because it runs long after fault has returned.
    auto fault = [](uint32_t selector, int32_t nth, uint16_t result, int32_t dError,
                    int32_t repeat = 0) {
        return [=](TestPluginScript& s) {
            s.faults.push_back({selector, nth, result, dError, repeat});
        };
    };
    Page page;
    Page failing = page;
    failing.failAtLine = 100;
    // Two kinds of trouble are kept apart. A selector that returns failure gives 0x4000 and a
    // message box, except that a failing D_IDLE leaves the earlier error's status and text. A
    // reported error code gives no box but an aborted close. With several codes the text stays
    // that of the first, while the status can move on: 0x2010 then 0x3033 ends as 0x3033 with
    // "Output unit is busy.", whereas a following 0x7001 leaves 0x2010.
    const Case cases[] = {
        {"a warning is cleared and the page goes on",
         fault(D_OUTPUT, 2, PLUGIN_OK, 0x0005),
         page,
         0,
         1,
         0,
         "",
         {}},
        {"a page-ending error with the plug-in's text",
         [](TestPluginScript& s) {
             s.faults.push_back({D_OUTPUT, 3, PLUGIN_OK, 0x3101, 0});
             s.errorText = "Cannot write the file";
         },
         page,
         0x3101,
         1,
         1,
         "Cannot write the file",
         {}},
        {"an error code the table does not know",
         fault(D_OUTPUT, 3, PLUGIN_OK, 0x3101),
         page,
         0x3101,
         1,
         1,
         "Unknown error!",
         {}},
        {"an error code from the table",
         fault(D_OUTPUT, 1, PLUGIN_OK, 0x1031),
         page,
         0x1031,
         1,
         1,
         "Paper or film has run out.",
         {}},
        {"an error at D_OPEN",
         fault(D_OPEN, 1, PLUGIN_OK, 0x4060),
         page,
         0x4060,
         1,
         1,
         "Data transfer failed.",
         {}},
        {"a transient error that passes",
         fault(D_OUTPUT, 2, PLUGIN_OK, 0x2010, 3),
         page,
         0x2010,
         1,
         1,
         "Output unit is busy.",
         {}},
        {"a transient error that persists",
         fault(D_OUTPUT, 2, PLUGIN_OK, 0x2013, -1),
         page,
         0x2013,
         1,
         1,
         "Output unit is warming up.",
         {}},
        {"a transient error followed by a page-ending one",
         [](TestPluginScript& s) {
             s.faults.push_back({D_OUTPUT, 2, PLUGIN_OK, 0x2010, 0});
             s.faults.push_back({D_IDLE, 1, PLUGIN_OK, 0x3033, 0});
         },
         page,
         0x3033,
         1,
         1,
         "Output unit is busy.",
         {}},
        {"a transient error followed by an unexpected class",
         [](TestPluginScript& s) {
             s.faults.push_back({D_OUTPUT, 2, PLUGIN_OK, 0x2010, 0});
             s.faults.push_back({D_IDLE, 1, PLUGIN_OK, 0x7001, 0});
         },
         page,
         0x2010,
         1,
         1,
         "Output unit is busy.",
         {}},
        {"an unexpected class, then a transient one",
         [](TestPluginScript& s) {
             s.faults.push_back({D_OUTPUT, 2, PLUGIN_OK, 0x7001, 0});
             s.faults.push_back({D_IDLE, 1, PLUGIN_OK, 0x2010, 0});
         },
         page,
         0x2010,
         1,
         1,
         "Unknown error!",
         {}},
        {"an unexpected class that passes: the page did not go out",
         fault(D_OUTPUT, 2, PLUGIN_OK, 0x7001),
         page,
         0x4000,
         1,
         1,
         "Unknown error!",
         {}},
        {"a failing fill callback",
         [](TestPluginScript&) {},
         failing,
         0x4000,
         1,
         1,
         "OutPage: FillBand return error!",
         {}},
        {"D_OPEN fails",
         fault(D_OPEN, 1, 3, 0),
         page,
         0x4000,
         0,
         0,
         "D_OPEN selector return error",
         {"D_OPEN selector return error"}},
        {"D_OUTPUT fails: the page stays open",
         fault(D_OUTPUT, 2, 3, 0),
         page,
         0x4000,
         0,
         0,
         "D_OUTPUT selector return error",
         {"D_OUTPUT selector return error"}},
        {"D_CLOSE fails",
         fault(D_CLOSE, 1, 3, 0),
         page,
         0x4000,
         1,
         0,
         "D_CLOSE selector return error",
         {"D_CLOSE selector return error"}},
        {"D_WAIT_ON_CLOSE fails",
         fault(D_WAIT_ON_CLOSE, 1, 3, 0),
         page,
         0x4000,
         1,
         0,
         "D_WAIT_ON_CLOSE selector return error",
         {"D_WAIT_ON_CLOSE selector return error"}},
        {"D_IDLE fails while a transient error lasts",
         [](TestPluginScript& s) {
             s.faults.push_back({D_OUTPUT, 2, PLUGIN_OK, 0x2010, -1});
             s.faults.push_back({D_IDLE, 2, 3, 0, 0});
         },
         page,
         0x2010,
         1,
         1,
         "Output unit is busy.",
         {"D_IDLE selector return error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = TestPluginScript{};
        c.setUp(script);
        win::ScriptedMessageBoxes shown;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Send(c.page), c.status);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
        EXPECT_EQ(script.Count(D_OPEN), 1u);
        EXPECT_EQ(script.Count(D_CLOSE), static_cast<size_t>(c.closes));
        // When D_OPEN or D_OUTPUT itself fails no D_CLOSE is sent, so there is no abort value to
        // compare.
        if (c.closes) {
            EXPECT_EQ(script.pages.back().abort, c.abort);
        }
        EXPECT_EQ(host->GetErrorText(), c.errorText);
        std::vector<std::string> texts;
        for (const auto& b : shown.Shown())
            texts.push_back(b.text);
        EXPECT_EQ(texts, c.boxes);
        if (std::string(c.name) == "a transient error that passes") {
            // D_IDLE for the settle time once the error was over, then the aborted close.
            EXPECT_GE(ms, 60);
            EXPECT_GE(script.Count(D_IDLE), 4u);
        }
        // This applies to the warning: the page must be complete despite it. In the failing cases
        // the number of lines that got through is left open.
        if (c.status == 0) {
            EXPECT_TRUE(AllLinesArrived(c.page.lines, c.page.dataWidth / 8));
        }
        // The next page starts clean.
        script = TestPluginScript{};
        // The script was replaced but the host was not, so what follows shows the state the host
        // kept from the failed page.
        win::ScriptedMessageBoxes quiet;
        EXPECT_EQ(Send(page), 0);
        // After an error code from the plug-in the host first clears it: 0x3101 leads to
        // D_CLEAR_ERROR. After success, or after 0x4000, the next page begins directly with
        // D_OPEN, even where the failed page was left without a D_CLOSE.
        EXPECT_EQ(script.calls.front().selector,
                  c.status != 0 && c.status != 0x4000 ? D_CLEAR_ERROR : D_OPEN);
    }
}

TEST_F(PluginOutputTest, BusyAndWaitOnClose) {
    // Two busy answers mean three D_WAIT_ON_CLOSE calls, the third finding the plug-in done.
    script.busyAfterPage = 3;
    script.waitOnCloseBusy = 2;
    EXPECT_EQ(Send({}), 0);
    // After the last line: D_IDLE while busy, D_CLOSE, D_LIB_SELECT, D_WAIT_ON_CLOSE while busy.
    auto all = script.Selectors();
    auto close = std::find(all.begin(), all.end(), D_CLOSE);
    // An ASSERT, since the next lines dereference close and the element before it. The latter
    // exists because D_OPEN precedes D_CLOSE.
    ASSERT_NE(close, all.end());
    EXPECT_EQ(*(close - 1), D_IDLE);
    // The inner parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(Selectors(close, all.end()), (Selectors{D_CLOSE, D_LIB_SELECT, D_WAIT_ON_CLOSE,
                                                      D_WAIT_ON_CLOSE, D_WAIT_ON_CLOSE}));
    EXPECT_EQ(host->Device().busy, 0);
}

TEST_F(PluginOutputTest, PluginMessagesAreCollectedAndBounded) {
    script.message = "Film 1 exposed. ";
    EXPECT_EQ(Send({}), 0);
    EXPECT_EQ(Send({}), 0);
    SharedTextBuffer text;
    text.text = "> ";
    // The fetch appends behind the text already there and empties the host's store, which is why
    // the second fetch brings nothing.
    FetchPluginMessage(text, kSharedTextBufferSize);
    EXPECT_EQ(text.text, "> Film 1 exposed. Film 1 exposed. ");
    SharedTextBuffer again;
    FetchPluginMessage(again, kSharedTextBufferSize);
    EXPECT_EQ(again.text, "");

    // A plug-in that fills all the room it is given, without a terminator.
    script.message = std::string(3000, 'm');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Send({}), 0);
    FetchPluginMessage(again, kSharedTextBufferSize);
    EXPECT_EQ(again.text, std::string(kPluginMessageSize - 1, 'm'));
}

// The fetch fills the program's buffer no further than its room: a buffer of `limit` bytes
// with its terminator. What does not fit waits in the host for the next fetch.
TEST_F(PluginOutputTest, FetchedMessagesStopAtTheRoomLeftInTheBuffer) {
    script.message = "Film 1 exposed.";
    EXPECT_EQ(Send({}), 0);
    SharedTextBuffer full;
    // Leaves room for exactly five characters besides the terminator, so "Film " moves over and "1
    // exposed." stays in the host.
    full.text = std::string(kSharedTextBufferSize - 1 - 5, 'x');
    FetchPluginMessage(full, kSharedTextBufferSize);
    EXPECT_EQ(full.text.size(), kSharedTextBufferSize - 1);
    EXPECT_EQ(full.text.substr(full.text.size() - 6), "xFilm ");

    // Full: nothing moves; a buffer already past its limit is left as it is.
    FetchPluginMessage(full, kSharedTextBufferSize);
    EXPECT_EQ(full.text.size(), kSharedTextBufferSize - 1);
    SharedTextBuffer over;
    over.text = "0123456789";
    // Ten characters against a limit of 4 would give a negative room. That has to count as no
    // room, neither cutting the text nor appending to it.
    FetchPluginMessage(over, 4);
    EXPECT_EQ(over.text, "0123456789");

    // Emptied by the main thread, the buffer takes the rest, then later messages.
    script.message = " Film 2 exposed.";
    EXPECT_EQ(Send({}), 0);
    SharedTextBuffer next;
    // The host now holds "1 exposed. Film 2 exposed.". A limit of 8 lets seven characters through,
    // "1 expos", and the next fetch continues at precisely that point.
    FetchPluginMessage(next, 8);
    EXPECT_EQ(next.text, "1 expos");
    next.text.clear();
    FetchPluginMessage(next, kSharedTextBufferSize);
    EXPECT_EQ(next.text, "ed. Film 2 exposed.");
}

// The fetch appends under the buffer's lock: while the main thread holds it (reading and
// emptying the buffer), the fetch waits.
TEST_F(PluginOutputTest, FetchTakesTheBuffersLock) {
    script.message = "Film 1 exposed.";
    EXPECT_EQ(Send({}), 0);
    SharedTextBuffer buffer;
    std::atomic<bool> fetched{false};
    std::thread worker;
    {
        // The inner block releases the lock before the join; joining while holding it would
        // deadlock with the waiting fetch. The checks inside are EXPECTs because an ASSERT would
        // return with the thread still joinable, and destroying such a thread ends the program.
        std::lock_guard held(buffer.mutex);
        worker = std::thread([&] {
            FetchPluginMessage(buffer, kSharedTextBufferSize);
            fetched = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fetched.load());
        EXPECT_EQ(buffer.text, "");
    }
    worker.join();
    EXPECT_TRUE(fetched.load());
    std::lock_guard held(buffer.mutex);
    EXPECT_EQ(buffer.text, "Film 1 exposed.");
}

TEST_F(PluginOutputTest, FeedPages) {
    header = PageHeader{};
    header.yResolution = 2400;
    header.imageHeight = 777;
    // Longer than "feed", so the eight-byte comparison below shows that nothing of the old name is
    // left behind the new one.
    std::strcpy(header.jobName, "a job with a long name");
    // The feed is turned into lines with the header's resolution: 2.5 * 2400 = 6000 in
    // postPageFeed. The last argument arrives as cutAfterPage, and the image height of 777 must
    // not survive.
    EXPECT_EQ(host->OutFeedPage(&header, 2.5f, 1), 0);
    EXPECT_EQ(script.Selectors(), (Selectors{D_OPEN, D_CLOSE, D_LIB_SELECT, D_WAIT_ON_CLOSE}));
    // Refers into script.pages, so it is read before another feed adds a page to that record.
    const PageHeader& h = script.pages.back().header;
    EXPECT_EQ(h.pageHeaderVersion, 10);
    EXPECT_EQ(h.printQuality, -1);
    EXPECT_EQ(h.imageWidth, 1);
    EXPECT_EQ(h.imageHeight, 0);
    EXPECT_EQ(h.dataWidth, 32);
    EXPECT_EQ(h.postPageFeed, 6000);
    EXPECT_EQ(h.cutAfterPage, 1);
    EXPECT_EQ(h.noCopies, 1);
    EXPECT_EQ(h.yResolution, 2400);
    EXPECT_EQ(std::memcmp(h.jobName, "feed\0\0\0\0", 8), 0);
    EXPECT_EQ(script.pages.back().abort, 0);

    // Values that are no number of lines feed nothing.
    EXPECT_EQ(host->OutFeedPage(&header, std::numeric_limits<float>::quiet_NaN(), 0), 0);
    EXPECT_EQ(script.pages.back().header.postPageFeed, 0);
    EXPECT_EQ(host->OutFeedPage(&header, 1e30f, 0), 0);
    EXPECT_EQ(script.pages.back().header.postPageFeed, 0);

    // A failed D_OPEN is a failed page; an error during the feed ends it aborted.
    script.faults.push_back({D_OPEN, 4, 3, 0, 0});
    EXPECT_EQ(host->OutFeedPage(&header, 1.0f, 0), 0x4000);
    script.faults.push_back({D_OPEN, 5, PLUGIN_OK, 0x3041, 0});
    EXPECT_EQ(host->OutFeedPage(&header, 1.0f, 0), 0x3041);
    EXPECT_EQ(script.pages.back().abort, 1);
    EXPECT_EQ(host->GetErrorText(), "No take-up cassette present.");
}

TEST_F(PluginOutputTest, EndOfAJob) {
    // A job without pages sends nothing.
    EXPECT_EQ(host->EndJob(), 1);
    EXPECT_TRUE(script.calls.empty());

    script.busyAfterEndJob = 2;
    EXPECT_EQ(Send({}), 0);
    script.calls.clear();
    EXPECT_EQ(host->EndJob(), 1);
    // Selectors() leaves out the support query, which the full record in calls still has in first
    // place: the host asks about D_OPEN_ENDJOB before sending it. The two busy answers account for
    // the two D_IDLE calls.
    EXPECT_EQ(script.Selectors(), (Selectors{D_OPEN_ENDJOB, D_IDLE, D_IDLE, D_CLOSE_ENDJOB}));
    EXPECT_EQ(script.calls[0].selector, D_SELECTOR_SUPPORT);
    EXPECT_EQ(script.calls[0].arg, static_cast<int32_t>(D_OPEN_ENDJOB));

    // After a page with an error nothing is sent.
    script.faults.push_back({D_OUTPUT, 1, PLUGIN_OK, 0x3101, 0});
    script.calls.clear();
    EXPECT_EQ(Send({}), 0x3101);
    script.calls.clear();
    EXPECT_EQ(host->EndJob(), 1);
    EXPECT_TRUE(script.calls.empty());
    // The call record was emptied again, so the first D_OUTPUT of the next page could otherwise
    // meet the same fault and spoil the good page needed below.
    script.faults.clear();

    // A failing D_OPEN_ENDJOB is shown and the job still ends.
    EXPECT_EQ(Send({}), 0);
    script.busyAfterEndJob = 0;
    script.faults.push_back({D_OPEN_ENDJOB, 1, 3, 0, 0});
    win::ScriptedMessageBoxes shown;
    EXPECT_EQ(host->EndJob(), 1);
    ASSERT_EQ(shown.Shown().size(), 1u);
    EXPECT_EQ(shown.Shown()[0].text, "D_OPEN_ENDJOB selector return error");
}

TEST_F(PluginOutputTest, PrepareJobAsksForTheJobsFormat) {
    script.chosenColorType = 6;
    char colorants[kRasterFormatBufferSize] = "CMYK";
    RasterFormat format{};
    format.colorantNames = colorants;
    // A marker that is not dereferenced. It differs from &script, so the comparison after
    // PrepareJob proves that the pointer was written from the device's privateData.
    void* priv = reinterpret_cast<void*>(1);
    host->Device().privateData = &script;
    ASSERT_EQ(host->PrepareJob(format, &priv), 1);
    EXPECT_EQ(format.colorType, 6);
    // The caller's buffer must still be in place after the call, although the plug-in has changed
    // the colour type.
    EXPECT_EQ(format.colorantNames, colorants);
    EXPECT_EQ(priv, &script);
    EXPECT_EQ(host->GetJobOpen(), 0);

    // The second request counted from SetUp's clearing: the PrepareJob just above made the first.
    script.faults.push_back({D_WHICH_RASTER_FORMAT, 2, PLUGIN_UNSUPPORTED, 0, 0});
    EXPECT_EQ(host->PrepareJob(format, &priv), 0);
    EXPECT_EQ(BoxTexts().back(), "D_WHICH_RASTER_FORMAT selector return error");

    host->Detach();
    EXPECT_EQ(host->PrepareJob(format, &priv), 0);
    EXPECT_EQ(BoxTexts().back(), "The plugin have not initial yet!");
}

// Every wait of page output ends when the job is cancelled, and after its time limit.
TEST_F(PluginOutputTest, EveryWaitWatchesTheCancelFlagAndHasALimit) {
    struct Case {
        const char* name;
        std::function<void(TestPluginScript&)> setUp;
        uint32_t waitingOn;           // the selector the host repeats while it waits
        int32_t cancelled, timedOut;  // statuses
        int32_t abort;                // of the D_CLOSE
        const char* timeoutText;
    };
    // A cancelled wait gives 0x4000 throughout, whereas a time limit keeps the transient error's
    // own code and text where there is one. In the settling case the error does pass, and the page
    // still ends with 0x2011. Abort is 0 just for the wait after the close, because that D_CLOSE
    // has already gone out normally.
    const Case cases[] = {
        {"recovery from a transient error",
         [](TestPluginScript& s) {
             s.faults.push_back({D_OUTPUT, 2, PLUGIN_OK, 0x2011, -1});
         },
         D_IDLE, 0x4000, 0x2011, 1, "Output unit is off-line."},
        {"settling after a transient error",
         [](TestPluginScript& s) {
             s.faults.push_back({D_OUTPUT, 2, PLUGIN_OK, 0x2011, 1});
         },
         D_IDLE, 0x4000, 0x2011, 1, "Output unit is off-line."},
        {"a busy plug-in before the close", [](TestPluginScript& s) { s.busyAfterPage = -1; },
         D_IDLE, 0x4000, 0x4000, 1, "The output plugin did not finish in time!"},
        {"a busy plug-in after the close", [](TestPluginScript& s) { s.waitOnCloseBusy = -1; },
         D_WAIT_ON_CLOSE, 0x4000, 0x4000, 0, "The output plugin did not finish in time!"},
        {"a plug-in that takes no lines", [](TestPluginScript& s) { s.takeEvery = 1 << 30; },
         D_IDLE, 0x4000, 0x4000, 1, "The output plugin did not finish in time!"},
    };
    for (const Case& c : cases) {
        for (bool cancelIt : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (cancelIt ? ", cancelled" : ", time limit"));
            script = TestPluginScript{};
            c.setUp(script);
            // A cancelled round leaves the flag set, which would end the next round before its
            // time limit is reached.
            cancel = 0;
            if (cancelIt) {
                // Cancels from within the fifth waiting call, when the host is well into the wait.
                // One further call is tolerated by the limit of six below.
                script.hook = [&](uint32_t selector, PluginDevice*, void*, uint16_t&) {
                    if (selector == c.waitingOn && script.Count(c.waitingOn) == 5)
                        cancel = 1;
                    return false;
                };
            }
            EXPECT_EQ(Send({}), cancelIt ? c.cancelled : c.timedOut);
            if (cancelIt) {  // the host stopped waiting at once
                EXPECT_LE(script.Count(c.waitingOn), 6u);
            }
            ASSERT_EQ(script.Count(D_CLOSE), 1u);
            EXPECT_EQ(script.pages.back().abort, c.abort);
            EXPECT_EQ(host->GetErrorText(), cancelIt ? "Output cancelled!" : c.timeoutText);
        }
    }
    cancel = 0;

    // The end of a job waits for a busy plug-in the same way.
    for (bool cancelIt : {true, false}) {
        script = TestPluginScript{};
        script.busyAfterEndJob = -1;
        // A good page has to come first, since EndJob sends nothing for a job without pages.
        EXPECT_EQ(Send({}), 0);
        cancel = 0;
        // Installed after Send, so that a D_IDLE belonging to the page cannot set the flag.
        // Clearing the calls afterwards makes the count start with EndJob.
        script.hook = [&](uint32_t selector, PluginDevice*, void*, uint16_t&) {
            if (cancelIt && selector == D_IDLE && script.Count(D_IDLE) >= 3)
                cancel = 1;
            return false;
        };
        script.calls.clear();
        // Unlike a failing D_OPEN_ENDJOB, which still yields 1, a wait that is cancelled or runs
        // out of time yields 0, and the end-of-job page is not closed.
        EXPECT_EQ(host->EndJob(), 0);
        EXPECT_EQ(script.Count(D_CLOSE_ENDJOB), 0u);
        if (cancelIt) {
            EXPECT_LE(script.Count(D_IDLE), 4u);
        }
        cancel = 0;
    }
}

}  // namespace
