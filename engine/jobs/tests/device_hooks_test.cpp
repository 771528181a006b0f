#include "engine/jobs/device_hooks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sync.h"
#include "testsupport/plugin_fixture.h"
#include "testsupport/ply_builder.h"

using namespace engine;
using namespace zmtest;

namespace {

using namespace std::string_literals;

// The program's side: a device list and a current device; in growing mode each question
// finds one more device and a longer device name.
class FakeProgram : public HookProgram {
  public:
    std::vector<HookDevice> LoadDeviceList() override {
        ++loads;
        if (onLoad)
            onLoad(loads);
        std::vector<HookDevice> list = devices;
        if (growing)
            for (int i = 2; i <= loads; ++i)
                list.push_back({"D" + std::to_string(i), false});
        return list;
    }
    std::string GetCurrentDeviceName() override {
        ++names;
        return growing && names > 1 ? current + " " + std::to_string(names) : current;
    }

    std::vector<HookDevice> devices;
    std::string current;
    bool growing = false;
    int loads = 0;
    int names = 0;
    std::function<void(int)> onLoad;
};

// The test hook's file, as it writes it.
class Answers {
  public:
    explicit Answers(std::string phase) : phase_(std::move(phase)) {}
    Answers& Line(const std::string& text) {
        text_ += phase_ + " " + text + "\n";
        return *this;
    }
    Answers& Answer(const std::string& label, int32_t request, int32_t result,
                    const std::string& bytes = "") {
        text_ += phase_ + " " + label + " request " + std::to_string(request) + " result " +
                 std::to_string(result) + " bytes " + std::to_string(bytes.size()) + "\n" + bytes +
                 "\n";
        return *this;
    }
    // A size question, then the answer into that size.
    Answers& Sized(const std::string& label, int32_t request, const std::string& bytes,
                   int32_t result) {
        Answer(label, request, static_cast<int32_t>(bytes.size()));
        return Answer(label, request, result, bytes);
    }
    Answers& Phase(std::string phase) {
        phase_ = std::move(phase);
        return *this;
    }
    const std::string& Text() const { return text_; }

  private:
    std::string phase_;
    std::string text_;
};

std::string Int32Bytes(int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

class DeviceHooksTest : public PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        out = box.Path("hook-answers.bin");
        ::setenv("ZM_TEST_HOOK_OUT", out.c_str(), 1);
        ::setenv("ZM_TEST_HOOK_SCRIPT", "all", 1);
        ASSERT_EQ(queue.Init(box.WinPath("spool"), nullptr), 1);
        program.devices = {{"A", true}, {"B", false}};
        program.current = "Imagesetter 1";
    }
    void TearDown() override {
        hooks.reset();
        for (const char* name :
             {"ZM_TEST_HOOK_OUT", "ZM_TEST_HOOK_SCRIPT", "ZM_TEST_HOOK_JOB",
              "ZM_TEST_HOOK_JOB_PATH", "ZM_TEST_HOOK_JOB_259", "ZM_TEST_HOOK_JOB_LONG"})
            ::unsetenv(name);
        PluginFixture::TearDown();
    }

    // The hooks object, its posts counted (and, with a main loop, handed to it).
    CDeviceHooks& Hooks(win::MainLoop* loop = nullptr) {
        hooks = std::make_unique<CDeviceHooks>(program, queue, messages, [this, loop] {
            ++posts;
            if (loop)
                loop->Post([this] { OnAddLogLine(); });
        });
        return *hooks;
    }
    // A copy of a test hook library in the program's "plugin" folder, loaded.
    CDeviceHooks& Loaded(const char* library = ZM_TEST_HOOK, const std::string& name = "hook.so") {
        box.WriteFile("program/plugin/" + name, ReadBinaryFile(library));
        CDeviceHooks& h = Hooks();
        EXPECT_EQ(h.Load(box.WinPath("program"), name), 1);
        return h;
    }
    // The main thread's handler: moves the buffered text to the log and empties the buffer.
    void OnAddLogLine() {
        std::lock_guard lock(messages.mutex);
        log.push_back(messages.text);
        messages.text.clear();
    }

    // A PLY file with the four job texts, its Windows path.
    std::string WriteJob(const std::string& rel, const std::vector<std::string>& texts) {
        PlyBytes b;
        const int32_t types[4] = {43, 37, 44, 41};
        for (size_t i = 0; i < texts.size(); ++i)
            b.Int(types[i]).Str(texts[i]);
        b.FolioStart().Image(2, "C:\\jobs\\q.1KX").FolioEnd();
        box.WriteFile(rel, b.Bytes());
        return box.WinPath(rel);
    }
    // The job's layout: three pages (two of type 2, one of type 16) and a placed image, a
    // separation name, job texts (the third empty) and an alternate path for one page.
    void ReadJobLayout() {
        PlyBytes b;
        b.Int(31).Str("Spot Gold");
        b.Int(43).Str("Customer A").Int(37).Str("Order 42").Int(41).Str("Rush");
        b.Int(46).Str("C:\\jobs\\p1.1CX").Str("E:\\alt\\p1.1CX");
        b.FolioStart().Image(2, "C:\\jobs\\p1.1CX", {10, 20, 110, 220});
        b.Image(10, "C:\\jobs\\logo.1KX").FolioEnd();
        b.FolioStart().Image(16, "C:\\jobs\\p2.1MX", {0, 0, 100, 200}, 0, 2);
        b.Image(2, "C:\\jobs\\p3.1KX").FolioEnd();
        box.WriteFile("jobs/Plate 7.v2.ply", b.Bytes());
        ASSERT_EQ(layout.Read(box.WinPath("jobs/Plate 7.v2.ply"), settings), 1)
            << layout.m_strErrorText;
    }
    // Two jobs in the queue, the first of them current.
    void FillQueue() {
        WriteJob("in/queued.ply", {"Q1", "Q2", "Q3", "Q4"});
        ASSERT_EQ(queue.SubmitFile(box.WinPath("in/queued.ply"), "Imagesetter 1"), 1);
        box.WriteFile("in/second.ply", "x");
        ASSERT_EQ(queue.SubmitFile(box.WinPath("in/second.ply"), "Proofer"), 1);
        std::string path;
        ASSERT_EQ(queue.TakeNextJob(path), 1);
    }
    std::string HookFile() const { return box.Exists("hook-answers.bin") ? ReadFile() : ""; }
    std::string ReadFile() const { return box.ReadFile("hook-answers.bin"); }

    std::string out;
    FakeProgram program;
    CQueueManager queue;
    SharedTextBuffer messages;
    LayoutSettings settings;
    CPlyLayout layout;
    std::unique_ptr<CDeviceHooks> hooks;
    int posts = 0;
    std::vector<std::string> log;
};

// The hook asks every request, the bad ones too, and gets the answers byte for byte.
TEST_F(DeviceHooksTest, EveryServiceRequestAnswersAsTheRecordSays) {
    ReadJobLayout();
    FillQueue();
    WriteJob("jobs/elsewhere.ply", {"P1", "P2", "P3", "P4"});
    ::setenv("ZM_TEST_HOOK_JOB", "queued.ply", 1);
    const std::string jobPath = box.WinPath("jobs/elsewhere.ply");
    ASSERT_NE(jobPath.find('\\'), std::string::npos);
    ::setenv("ZM_TEST_HOOK_JOB_PATH", jobPath.c_str(), 1);
    // A path of the longest length that a name may have.
    const std::string folder = box.WinPath("jobs") + "\\";
    ASSERT_LT(folder.size() + 4, 259u - 200u);
    const std::string longName = std::string(259 - folder.size() - 4, 'n') + ".ply";
    const std::string longPath = WriteJob("jobs/" + longName, {"L1", "L2", "L3", "L4"});
    ASSERT_EQ(longPath.size(), 259u);
    ::setenv("ZM_TEST_HOOK_JOB_259", longPath.c_str(), 1);
    CDeviceHooks& h = Loaded();
    ASSERT_TRUE(h.HasBeforeDOpen());
    ASSERT_TRUE(h.HasAfterDClose());

    EXPECT_EQ(h.CallDeviceHooks(&layout, 1, settings), 0);
    EXPECT_EQ(h.CallDeviceHooks(&layout, 2, settings), 0);

    Answers a("BeforeDOpen");
    a.Line("called").Line("record clean");
    // Request 10: the requests that are answered, and -1 for 15, 16, 17 and 21 although
    // they work.
    for (int32_t asked = 9; asked <= 22; ++asked) {
        const bool answered = (asked >= 10 && asked <= 14) || (asked >= 18 && asked <= 20);
        a.Answer("asks-" + std::to_string(asked), 10, answered ? 0 : -1);
    }
    a.Answer("count", 11, 0, Int32Bytes(3));
    a.Sized("paths", 12, "C:\\jobs\\p1.1CX\0C:\\jobs\\p2.1MX\0C:\\jobs\\p3.1KX\0\0"s, 0);
    a.Answer("name", 13, 0, "Plate 7.v2\0"s);
    a.Sized("devices", 14, "A\nY\0B\nN\0\0"s, 9);
    const std::string queueDevices = "queued.ply\nImagesetter 1\0second.ply\nProofer\0\0"s;
    a.Sized("queue-devices", 15, queueDevices, static_cast<int32_t>(queueDevices.size()));
    const std::string queueStates = "queued.ply\nP\0second.ply\nA\0\0"s;
    a.Sized("queue-states", 16, queueStates, static_cast<int32_t>(queueStates.size()));
    a.Sized("current-device", 17, "Imagesetter 1\0"s, 14);
    a.Sized("separation", 18, "Spot Gold\0"s, 10);
    a.Answer("nothing", 19, 0);
    const std::string texts = "Customer A\0Order 42\0\0Rush\0\0"s;
    a.Sized("job-texts", 20, texts, static_cast<int32_t>(texts.size()));
    const std::string items = "E:\\alt\\p1.1CX:(10.0000,110.0000)\0\0"s;
    a.Sized("item-list", 21, items, static_cast<int32_t>(items.size()));
    a.Sized("queued-job-texts", 20, "Q1\0Q2\0Q3\0Q4\0\0"s, 13);
    a.Sized("job-path-texts", 20, "P1\0P2\0P3\0P4\0\0"s, 13);
    a.Sized("missing-job-texts", 20, "\0\0\0\0\0"s, 5);
    a.Sized("empty-name-texts", 20, texts, static_cast<int32_t>(texts.size()));
    a.Sized("unterminated-name-texts", 20, "\0\0\0\0\0"s, 5);
    a.Sized("259-character-path-texts", 20, "L1\0L2\0L3\0L4\0\0"s, 13);
    for (int32_t request : {0, 9, 22, -1, 1000, INT32_MIN, INT32_MAX})
        a.Answer("unknown", request, -1);
    for (int32_t request : {10, 11, 13})
        a.Answer("null-output", request, -1);
    a.Answer("null-record", 11, -1);
    a.Answer("null-layout", 11, -1);
    a.Answer("null-layout", 19, -1);
    a.Answer("other-layout", 11, -1);
    a.Answer("other-thread", 11, -1);
    a.Answer("copied-record", 19, 0);
    a.Phase("AfterDClose").Line("called");
    a.Answer("count", 11, 0, Int32Bytes(3));
    a.Answer("name", 13, 0, "Plate 7.v2\0"s);

    EXPECT_EQ(ReadFile(), a.Text());
    // Two fresh device lists: the size question and the answer.
    EXPECT_EQ(program.loads, 2);
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(boxes.Shown().empty());
}

// A layout without pages: no paths (one zero byte), an empty name, four empty texts, no
// items.
TEST_F(DeviceHooksTest, ALayoutWithoutPagesAnswersEmptyLists) {
    ::setenv("ZM_TEST_HOOK_SCRIPT", "empty", 1);
    CPlyLayout empty;
    Loaded().CallDeviceHooks(&empty, 1, settings);
    Answers a("BeforeDOpen");
    a.Line("called");
    a.Answer("count", 11, 0, Int32Bytes(0));
    a.Sized("paths", 12, "\0"s, 0);
    a.Answer("name", 13, 0, "\0"s);
    a.Sized("job-texts", 20, "\0\0\0\0\0"s, 5);
    a.Sized("item-list", 21, "\0"s, 1);
    EXPECT_EQ(ReadFile(), a.Text());
}

// The record is one of native words: the three addresses at their word positions, in
// pointer-size units.
TEST(DOpenHookInfoLayout, AddressesSitAtTheirWordsInPointerSizeUnits) {
    EXPECT_EQ(sizeof(DOpenHookInfo), 68 * sizeof(void*));
    EXPECT_EQ(sizeof(void*), 8u);
    EXPECT_EQ(offsetof(DOpenHookInfo, layout), 0u);
    EXPECT_EQ(offsetof(DOpenHookInfo, service), 16 * sizeof(void*));
    EXPECT_EQ(offsetof(DOpenHookInfo, queuedJobName), 67 * sizeof(void*));
    DOpenHookInfo info{};
    CPlyLayout layout;
    info.layout = &layout;
    info.service = &HostServiceProc;
    uintptr_t words[68];
    std::memcpy(words, &info, sizeof words);
    EXPECT_EQ(words[0], reinterpret_cast<uintptr_t>(&layout));
    EXPECT_EQ(words[16], reinterpret_cast<uintptr_t>(&HostServiceProc));
    for (int i = 1; i < 68; ++i) {
        if (i != 16) {
            EXPECT_EQ(words[i], 0u) << i;
        }
    }
}

// Answers that grow between the size question and the answer are cut to the size the hook
// was given (whole strings and the final zero); the result shows the new size.
TEST_F(DeviceHooksTest, AnAnswerNeverPassesTheSizeTheHookWasGiven) {
    ReadJobLayout();
    FillQueue();
    WriteJob("spool/que.dir/long.ply", {"Long text one", "Long text two", "3", "4"});
    ::setenv("ZM_TEST_HOOK_SCRIPT", "grow", 1);
    ::setenv("ZM_TEST_HOOK_JOB", "queued.ply", 1);
    ::setenv("ZM_TEST_HOOK_JOB_LONG", "long.ply", 1);
    program.devices = {{"A", true}};
    program.current = "Dev";
    program.growing = true;
    // The user-interface thread queues a job while the hook asks about the devices again.
    program.onLoad = [&](int n) {
        if (n == 3) {
            box.WriteFile("in/late.ply", "x");
            ASSERT_EQ(queue.SubmitFile(box.WinPath("in/late.ply"), "Late"), 1);
        }
    };
    CDeviceHooks& h = Loaded();
    h.CallDeviceHooks(&layout, 1, settings);

    Answers a("BeforeDOpen");
    a.Line("called");
    a.Answer("devices", 14, 5);
    a.Answer("devices", 14, 10, "A\nY\0\0"s);  // A, D2 now
    a.Answer("current-device", 17, 4);
    a.Answer("current-device", 17, 6, "Dev\0"s);  // "Dev 2" now
    const std::string before = "queued.ply\nImagesetter 1\0second.ply\nProofer\0\0"s;
    const auto size = static_cast<int32_t>(before.size());
    a.Answer("queue-devices", 15, size);
    a.Answer("devices-again", 14, 15);  // A, D2, D3
    a.Answer("queue-devices", 15, size, before);
    const std::string after = "queued.ply\nImagesetter 1\0second.ply\nProofer\0late.ply\nLate\0\0"s;
    a.Sized("queue-devices-again", 15, after, static_cast<int32_t>(after.size()));
    a.Answer("job-texts", 20, 13);  // Q1 to Q4
    // Not even the first long text fits: the final zero alone; the hook's fill stays behind.
    a.Answer("job-texts", 20, 33, "\0"s + std::string(12, 'Z'));
    EXPECT_EQ(ReadFile(), a.Text());
}

// With no hook library a page still hands the plug-in's message to the main thread after
// both phases; the main loop's handler takes the text out of the buffer.
TEST_F(DeviceHooksTest, WithoutAHookEveryPhaseStillPostsThePluginMessage) {
    Attached();
    script.message = "Film exposed.";
    ReadJobLayout();
    win::MainLoop loop;
    CDeviceHooks& h = Hooks(&loop);
    EXPECT_EQ(h.Load(box.WinPath("program"), ""), 0);
    EXPECT_FALSE(h.IsLoaded());

    std::thread job([&] {
        for (int page = 0; page < 2; ++page) {
            h.CallDeviceHooks(&layout, 1, settings);
            host->DClose(0);  // the plug-in's message arrives with the page's close
            h.CallDeviceHooks(&layout, 2, settings);
        }
        loop.Post([&] { loop.Quit(); });
    });
    loop.Run();
    job.join();
    EXPECT_EQ(posts, 4);
    // The handler takes what the buffer holds when it runs, the text of later phases too.
    ASSERT_EQ(log.size(), 4u);
    std::string shown;
    for (const std::string& text : log)
        shown += text;
    EXPECT_EQ(shown, "Film exposed.Film exposed.");
    EXPECT_EQ(messages.text, "");
    EXPECT_EQ(HookFile(), "");
}

// Another phase calls no hook, and still posts; a library without AfterDClose is called in
// phase 1 only.
TEST_F(DeviceHooksTest, OnlyTheHookOfThePhaseIsCalled) {
    ReadJobLayout();
    ::setenv("ZM_TEST_HOOK_SCRIPT", "none", 1);
    CDeviceHooks& h = Loaded(ZM_TEST_HOOK_BEFORE_ONLY, "before.so");
    EXPECT_TRUE(h.HasBeforeDOpen());
    EXPECT_FALSE(h.HasAfterDClose());
    for (int32_t phase : {0, 3, -1, 1, 2})
        EXPECT_EQ(h.CallDeviceHooks(&layout, phase, settings), 0);
    EXPECT_EQ(HookFile(), "BeforeDOpen called\n");
    EXPECT_EQ(posts, 5);

    CDeviceHooks& both = Loaded();
    both.CallDeviceHooks(&layout, 2, settings);
    both.CallDeviceHooks(&layout, 1, settings);
    EXPECT_EQ(HookFile(), "BeforeDOpen called\nAfterDClose called\nBeforeDOpen called\n");
}

// A missing library, a file that is not one, and an empty name load nothing and say nothing;
// the phases then call no hook.
TEST_F(DeviceHooksTest, AHookLibraryThatCannotBeLoadedIsSkippedSilently) {
    ReadJobLayout();
    CDeviceHooks& h = Hooks();
    EXPECT_EQ(h.Load(box.WinPath("program"), "missing.so"), 0);
    box.WriteFile("program/plugin/junk.so", "not a library");
    EXPECT_EQ(h.Load(box.WinPath("program") + "\\", "junk.so"), 0);
    EXPECT_EQ(h.Load(box.WinPath("program"), ""), 0);
    EXPECT_FALSE(h.IsLoaded());
    h.CallDeviceHooks(&layout, 1, settings);
    h.CallDeviceHooks(&layout, 2, settings);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(HookFile(), "");
    EXPECT_TRUE(boxes.Shown().empty());

    // A library loaded again replaces the one before; Free unloads.
    CDeviceHooks& loaded = Loaded();
    EXPECT_EQ(loaded.Load(box.WinPath("program"), "missing.so"), 0);
    EXPECT_FALSE(loaded.IsLoaded());
    EXPECT_FALSE(loaded.HasBeforeDOpen());
    EXPECT_EQ(loaded.Load(box.WinPath("program"), "hook.so"), 1);
    loaded.Free();
    EXPECT_FALSE(loaded.IsLoaded());
    loaded.CallDeviceHooks(&layout, 1, settings);
    EXPECT_EQ(HookFile(), "");
}

// A null layout: the hook is called, every request answers -1.
TEST_F(DeviceHooksTest, ANullLayoutAnswersEveryRequestWithMinusOne) {
    ::setenv("ZM_TEST_HOOK_JOB", "queued.ply", 1);
    CDeviceHooks& h = Loaded();
    h.CallDeviceHooks(nullptr, 1, settings);
    const std::string text = ReadFile();
    size_t requests = 0;
    for (size_t at = text.find(" request "); at != std::string::npos;
         at = text.find(" request ", at + 1)) {
        const size_t line = text.find('\n', at);
        const std::string head = text.substr(at, line - at);
        EXPECT_NE(head.find(" result -1 bytes"), std::string::npos) << head;
        ++requests;
    }
    EXPECT_GT(requests, 40u);
    EXPECT_EQ(program.loads, 0);
}

// Outside a hook call, and for a record without a layout, the service answers -1.
TEST_F(DeviceHooksTest, TheServiceAnswersOnlyDuringAHookCall) {
    ReadJobLayout();
    DOpenHookInfo info{};
    info.layout = &layout;
    info.service = &HostServiceProc;
    int32_t word = 11;
    EXPECT_EQ(HostServiceProc(HOOK_QUERY_REQUEST, &word, &info), -1);
    EXPECT_EQ(HostServiceProc(HOOK_IMAGE_COUNT, &word, &info), -1);
    EXPECT_EQ(HostServiceProc(HOOK_NOTHING, nullptr, &info), -1);
    EXPECT_EQ(HostServiceProc(HOOK_NOTHING, nullptr, nullptr), -1);
    EXPECT_EQ(word, 11);
}

}  // namespace
