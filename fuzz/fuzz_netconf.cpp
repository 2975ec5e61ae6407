// The network settings' readers and edits over any host file text, the
// address parser, and the FTP client's reading of server reply lines. The
// first input byte splits the rest between network.conf, resolv.conf and
// hostname; every read is followed by a save of the settings read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/NetInterface.h"
#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "volume/FTPTransfer.h"

namespace {
// Runs no program: the save's disk flush is not what is tested.
class QuietRunner : public platform::ProgramRunner {
public:
    int Run(const std::vector<std::string> &, const std::vector<std::string> &) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QuietRunner runner;
    fuzz::Init();
    platform::ProgramRunner::Install(&runner);
    platform::MakeFolders(fuzz::Home() + "/boot/beos/etc");
    if (size == 0)
        return 0;
    size_t cut1 = size_t(data[0] & 0x0f) * (size - 1) / 15, cut2 = size_t(data[0] >> 4) * (size - 1) / 15;
    if (cut1 > cut2)
        std::swap(cut1, cut2);
    const uint8_t *text = data + 1;
    fuzz::PutFile(NetInterface::kNetworkConf, text, cut1);
    fuzz::PutFile(NetInterface::kResolvConf, text + cut1, cut2 - cut1);
    fuzz::PutFile(NetInterface::kHostName, text + cut2, size - 1 - cut2);

    NetInterface net;
    net.GetInterfaceData();
    net.ValidDataFlag(1);
    net.SaveInterfaceData();
    net.VerifyNICData();

    std::string all(reinterpret_cast<const char *>(data), size);
    int octets[4];
    NetInterface::ParseAddress(all.c_str(), octets);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        size_t n = (end == std::string::npos ? all.size() : end + 1) - at;
        int code = FTPReplyCode(all.data() + at, n);
        if (code != -1 && (code < 100 || code > 599))
            __builtin_trap();
        at += n;
    }
    return 0;
}
