// The Varnhold packet stream as the client receives it: the input is cut into pieces of
// sizes taken from its own bytes, reassembled into packets, and each packet is handled by a
// client without a link. Whatever arrives, the packets match those of the stream read in one
// piece, their texts stay within their fields, and handling neither crashes nor hangs.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/jobs/varnhold_client.h"
#include "platform/messages.h"
#include "platform/sync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine;
    if (size < 1)
        return 0;
    // The first byte chooses the piece sizes: 1 to 256 bytes, taken cyclically from the input.
    const uint8_t seed = data[0];
    ++data;
    --size;

    std::vector<VarnholdPacket> whole, pieces;
    VarnholdStreamReader a, b;
    a.Feed(data, size, whole);
    for (size_t at = 0, i = seed; at < size; ++i) {
        const size_t n = std::min<size_t>(size - at, 1 + data[i % size]);
        b.Feed(data + at, n, pieces);
        at += n;
    }
    if (whole.size() != size / kVarnholdPacketSize || pieces.size() != whole.size() ||
        a.Pending() != size % kVarnholdPacketSize || b.Pending() != a.Pending())
        std::abort();

    win::ScriptedMessageBoxes boxes;  // the notices' boxes, unshown
    win::MainLoop loop;
    int closes = 0;
    VarnholdClient client(loop, [&] { ++closes; });
    for (size_t i = 0; i < whole.size(); ++i) {
        const VarnholdPacket& p = whole[i];
        const VarnholdPacket& q = pieces[i];
        if (p.type != q.type || p.code != q.code || p.program != q.program ||
            p.userName != q.userName || p.target != q.target || p.text != q.text)
            std::abort();
        if (p.program.size() > 19 || p.userName.size() > 19 || p.target.size() > 19 ||
            p.text.size() > 1023)
            std::abort();
        // Encoding what was read gives it back unchanged.
        const auto bytes = EncodeVarnholdPacket(p);
        const VarnholdPacket r = DecodeVarnholdPacket(bytes.data());
        if (r.program != p.program || r.text != p.text || r.target != p.target)
            std::abort();
        client.HandleVarnholdPacket(p);
    }
    loop.Pump();
    if (client.IsConnected())
        std::abort();
    return 0;
}
