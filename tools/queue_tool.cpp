// Test helper: runs the output server's queue manager on a queue root and prints the queue as
// JSON. Used by the interop checks against an independent codec of the queue files. The
// manager loads the queue folder when it starts (rewriting both files) and saves it when it
// ends, as the output server does.
//
//   queue_tool dump ROOT                      the lists, the current job and the job devices
//   queue_tool submit ROOT DEVICE FILE...     submit each file for the device, then dump
//   queue_tool take ROOT                      take the next job, then dump
//   queue_tool finish ROOT KEEP SUCCESS       finish the current job (0 or 1 each), then dump
//
// ROOT and FILE are Linux paths or Windows-form paths. Every dump also gives the hook texts
// of the queue ("list", "state") with each zero byte written as "|".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/jobs/queue_manager.h"
#include "tool_json.h"

using namespace engine;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: queue_tool dump ROOT | submit ROOT DEVICE FILE... | take ROOT |"
                 " finish ROOT KEEP SUCCESS\n");
    return 2;
}

void Strings(Json& j, const std::vector<std::string>& list) {
    j.Open('[');
    for (const std::string& s : list)
        j.Str(s);
    j.Close(']');
}

std::string Text(const CQueueManager& q, bool states) {
    std::string text(states ? q.GetQueueStateText(nullptr, 0) : q.GetQueueListText(nullptr, 0),
                     '\0');
    text.resize(states ? q.GetQueueStateText(text.data(), text.size())
                       : q.GetQueueListText(text.data(), text.size()));
    for (char& c : text)
        if (c == '\0')
            c = '|';
    return text;
}

void Dump(Json& j, const CQueueManager& q) {
    QueueSnapshot s = q.GetSnapshot();
    j.Key("active"), Strings(j, s.active);
    j.Key("held"), Strings(j, s.held);
    j.Key("current"), j.Str(s.current);
    // The device and flags of every job in the queue, by its name.
    j.Key("devices");
    j.Open('{');
    std::vector<std::string> entries = s.active;
    entries.insert(entries.end(), s.held.begin(), s.held.end());
    if (!s.current.empty())
        entries.push_back(s.current);
    for (const std::string& e : entries) {
        const int i = q.FindJobDevice(e.substr(1));
        if (i < 0)
            continue;
        j.Key(e.substr(1).c_str());
        j.Open('[');
        j.Str(q.GetJobDeviceAt(i));
        j.Int(q.GetJobFlagsAt(i));
        j.Close(']');
    }
    j.Close('}');
    j.Key("list"), j.Str(Text(q, false));
    j.Key("state"), j.Str(Text(q, true));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    Json j;
    j.Open('{');
    {
        CQueueManager q;
        if (q.Init(argv[2], nullptr) != 1) {
            std::fprintf(stderr, "queue_tool: cannot make the queue folder\n");
            return 1;
        }
        int result = 1;
        std::string path;
        if (command == "submit" && argc >= 4) {
            for (int i = 4; i < argc; ++i)
                result &= q.SubmitFile(argv[i], argv[3]);
        } else if (command == "take") {
            result = q.TakeNextJob(path);
        } else if (command == "finish" && argc == 5) {
            result = q.FinishCurrentJob(path, std::atoi(argv[3]) != 0, std::atoi(argv[4]) != 0);
        } else if (command != "dump") {
            return Usage();
        }
        j.Key("result"), j.Int(result);
        Dump(j, q);
    }
    j.Close('}');
    std::printf("%s\n", j.Text().c_str());
    return 0;
}
