/*
 * Answers mount, unmount and ping command lines from a simulated volume roster and a table of
 * known servers. Run records each command line, then picks a handler by its words; an FTP mount
 * must pass FtpLogin before Mount adds the volume. The mutex guards the tables and isn't
 * recursive, so Run lets it go before calling a handler that takes it.
 */
#include "sim/NetworkMountTools.h"

#include <fstream>
#include <iterator>

#include "platform/VolumeRoster.h"
#include "sim/FtpLogin.h"

namespace sim {

NetworkMountTools::NetworkMountTools() { Install(this); }

NetworkMountTools::~NetworkMountTools()
{
    Install(nullptr);
    std::lock_guard<std::mutex> g(mutex);
    for (int device : mounted)
        platform::RemoveSimulatedVolume(device);
}

void NetworkMountTools::AddServer(const std::string &address, unsigned ftpPort)
{
    std::lock_guard<std::mutex> g(mutex);
    servers[address] = ftpPort;
}

std::vector<std::vector<std::string>> NetworkMountTools::Commands() const
{
    std::lock_guard<std::mutex> g(mutex);
    return commands;
}

int NetworkMountTools::Mount(const std::string &source, const std::string &folder, const std::string &fsName)
{
    // Looks through all host volumes, not just those mounted here, so a folder taken by any other
    // volume is busy too.
    for (const platform::HostVolumeInfo &v : platform::ListHostVolumes()) {
        if (v.mountFolder == folder)
            return kBusy;
    }
    platform::SimulatedVolume volume;
    volume.name = source;
    volume.folder = folder;
    volume.devicePath = source;
    volume.fsName = fsName;
    volume.removable = false;
    volume.shared = true;
    int device = platform::AddSimulatedVolume(volume);
    if (device < 0)
        return kBusy;
    std::lock_guard<std::mutex> g(mutex);
    mounted.push_back(device);
    return 0;
}

int NetworkMountTools::FtpLogin(const std::string &source, const std::vector<std::string> &extraEnv)
{
    const std::string scheme = "ftp://";
    if (source.rfind(scheme, 0) != 0)
        return 0;
    std::string address = source.substr(scheme.size());
    address = address.substr(0, address.find('/'));
    unsigned port = 0;
    {
        std::lock_guard<std::mutex> g(mutex);
        auto at = servers.find(address);
        // An unknown server and one added without an FTP port both give 0, and neither has its
        // login checked.
        port = at == servers.end() ? 0 : at->second;
    }
    if (port == 0)
        return 0;
    // The tool reads the login from the .netrc of the home it is given.
    std::string home;
    // The last HOME entry wins when there are several.
    for (const std::string &e : extraEnv)
        if (e.rfind("HOME=", 0) == 0)
            home = e.substr(5);
    std::ifstream in(home + "/.netrc");
    const std::string netrc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string user, password;
    // An empty home is refused outright, as the path above would then be "/.netrc" at the root. An
    // unreadable file gives empty text, which goes to FromNetrc like any other.
    if (home.empty() || !sim::FtpLogin::FromNetrc(netrc, address, &user, &password) ||
        !sim::FtpLogin::Accepted(address, port, user, password))
        return kLoginRefused;
    return 0;
}

int NetworkMountTools::Unmount(const std::string &folder)
{
    std::lock_guard<std::mutex> g(mutex);
    // Only volumes mounted through this object can be unmounted. The loop returns right after the
    // erase, so the shifted indexes are never used.
    for (size_t i = 0; i < mounted.size(); i++) {
        platform::HostVolumeInfo v;
        if (platform::FindHostVolume(mounted[i], &v) && v.mountFolder == folder) {
            platform::RemoveSimulatedVolume(mounted[i]);
            mounted.erase(mounted.begin() + long(i));
            return 0;
        }
    }
    return kBusy;
}

int NetworkMountTools::Run(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
{
    {
        std::lock_guard<std::mutex> g(mutex);
        // Recorded before it is carried out, so refused and failed commands are listed too.
        commands.push_back(argv);
    }
    size_t n = argv.size();
    if (n >= 5 && argv[0] == "mount" && argv[1] == "-t" && argv[2] == "cifs")
        return Mount(argv[3], argv[4], "cifs");
    if (n >= 3 && argv[0] == "curlftpfs") {
        // A non-zero status goes straight back to the caller and no volume is added.
        if (int refused = FtpLogin(argv[1], extraEnv))
            return refused;
        return Mount(argv[1], argv[2], "ftp");
    }
    if (n == 2 && argv[0] == "umount")
        return Unmount(argv[1]);
    if (n >= 2 && argv[0] == "ping") {
        std::lock_guard<std::mutex> g(mutex);
        // The address is taken from the last argument, so options before it don't matter.
        return servers.count(argv.back()) ? 0 : kUnreachable;
    }
    return platform::ProgramRunner::Run(argv, extraEnv);
}

}  // namespace sim
