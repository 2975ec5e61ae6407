/*
 * Holds the non-inline part of the remote server's settings: copying them, converting the address
 * between text and octets, and testing whether they are complete enough to mount. The address is
 * kept only as text, so both setters prove it through NetInterface's parser or formatter before
 * storing it, and readers parse it again. CheckConfig relies on that same parse and changes
 * nothing.
 */
#include "file/NetServer.h"

#include <cstring>

#include "file/NetInterface.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

NetServer::NetServer(const NetServer &other) { *this = other; }

NetServer &NetServer::operator=(const NetServer &other)
{
    // Without this return, assigning an object to itself would empty its temporary entries below.
    if (this == &other)
        return *this;
    validDataFlag = other.validDataFlag;
    validUserLoginFlag = other.validUserLoginFlag;
    mountChainSetupServerFlag = other.mountChainSetupServerFlag;
    mountChainSetupServerID = other.mountChainSetupServerID;
    changedFlags = other.changedFlags;
    protocol = other.protocol;
    serverIP = other.serverIP;
    workgroup = other.workgroup;
    serverName = other.serverName;
    shareName = other.shareName;
    userName = other.userName;
    userPassword = other.userPassword;
    tempUserName[0] = 0;
    tempUserPassword[0] = 0;
    return *this;
}

err::Code NetServer::ServerIP(const char *text)
{
    char copy[NetInterface::kTextSize] = "";
    // One byte less than the buffer is copied, so the zero fill always leaves a terminator; null
    // text stays an empty string.
    if (text)
        std::strncpy(copy, text, sizeof copy - 1);
    int octets[4];
    char formatted[NetInterface::kTextSize];
    if (!NetInterface::ParseAddress(copy, octets)) {
        RTXDebug::Printf("NetServer::ServerIP() Invalid address:\"%s\"", copy);
        return err::Failed;
    }
    if (!NetInterface::FormatAddress(octets, formatted, sizeof formatted)) {
        RTXDebug::Printf("NetServer::ServerIP()  Invalid address2\"%s\"", copy);
        return err::Failed;
    }
    // The text is stored as entered, not in its formatted form: "10.1" stays "10.1" and reads back
    // as 10.1.0.0.
    serverIP = copy;
    return err::NoError;
}

err::Code NetServer::ServerIP(const int octets[4])
{
    char formatted[NetInterface::kTextSize];
    if (!NetInterface::FormatAddress(octets, formatted, sizeof formatted)) {
        RTXDebug::Printf("NetServer::ServerIP()  Invalid address");
        return err::Failed;
    }
    serverIP = formatted;
    return err::NoError;
}

err::Code NetServer::ServerIPOctet(int octets[4]) const
{
    // Parsing into a local array leaves the caller's octets untouched on failure.
    int found[4];
    if (serverIP.size() > size_t(NetInterface::kMaxText) || !NetInterface::ParseAddress(serverIP.c_str(), found)) {
        RTXDebug::Printf("NetServer::ServerIPOctet() Invalid address");
        return err::Failed;
    }
    std::memcpy(octets, found, sizeof found);
    return err::NoError;
}

int NetServer::CheckConfig() const
{
    if (!validDataFlag) {
        RTXDebug::Printf("NetServer: Server not fully configured");
        return kIncomplete;
    }
    int octets[4] = {};
    if (ServerIPOctet(octets) != 0 || (octets[0] | octets[1] | octets[2] | octets[3]) == 0) {
        RTXDebug::Printf("NetServer: Invalid server IP");
        return kBadServer;
    }
    // Any other protocol skips these three names.
    if (protocol == kCIFS && (workgroup.empty() || serverName.empty() || shareName.empty())) {
        RTXDebug::Printf("NetServer: CIFS Server not fully configured");
        return kIncomplete;
    }
    if (userName.empty()) {
        RTXDebug::Printf("NetServer: No valid user name/password");
        return kNoValidLogin;
    }
    return kServerOK;
}
