// The settings of the one remote server the recorder mounts as its network
// volume: a CIFS share (protocol 0) or an FTP server (any other protocol),
// its address, workgroup, server and share names and the login.
//
// The password is a setting like the others: it is kept in memory, handed
// to the mount tools through a private credentials file and to the FTP
// kit, and never logged.
#pragma once

#include "rtx/ErrorCodes.h"
#include <string>

class NetServer {
public:
    // Results of CheckConfig and of mounting.
    enum Status : int {
        kServerOK = 0,
        kBadServer = -10000,   // no answer, address 0.0.0.0, or the FTP mount tool said so
        kIncomplete = -9999,   // settings incomplete
        kNoValidLogin = -9998  // no valid user name or password
    };
    static constexpr int kCIFS = 0;
    static constexpr int kTempSize = 32;

    NetServer() = default;
    // Every field but the two temporary entries, which start empty.
    NetServer(const NetServer &other);
    NetServer &operator=(const NetServer &other);

    int ValidDataFlag() const { return validDataFlag; }
    void ValidDataFlag(int flag) { validDataFlag = flag; }
    int ValidUserLoginFlag() const { return validUserLoginFlag; }
    void ValidUserLoginFlag(int flag) { validUserLoginFlag = flag; }
    int MountChainSetupServerFlag() const { return mountChainSetupServerFlag; }
    void MountChainSetupServerFlag(int flag) { mountChainSetupServerFlag = flag; }
    int MountChainSetupServerID() const { return mountChainSetupServerID; }
    void MountChainSetupServerID(int id) { mountChainSetupServerID = id; }
    int ChangedFlag() const { return changedFlags; }
    void ChangedFlag(int flags) { changedFlags = flags; }
    void OrChangedFlag(int bits) { changedFlags |= bits; }
    int Protocol() const { return protocol; }
    void Protocol(int p) { protocol = p; }

    // The address as dotted text ("" counts as 0.0.0.0).
    const char *ServerIP() const { return serverIP.c_str(); }
    // Stores an address text (at most 16 characters) that parses and
    // formats; -1 (old address kept) otherwise, else 0.
    err::Code ServerIP(const char *text);
    // Stores the address of four octets (last octet first); 0 or -1.
    err::Code ServerIP(const int octets[4]);
    // The address as octets; 0, or -1 (logged) when the text is invalid.
    err::Code ServerIPOctet(int octets[4]) const;

    const char *ClientWorkgroup() const { return workgroup.c_str(); }
    void ClientWorkgroup(const char *text) { workgroup = text ? text : ""; }
    const char *ServerName() const { return serverName.c_str(); }
    void ServerName(const char *text) { serverName = text ? text : ""; }
    const char *ShareName() const { return shareName.c_str(); }
    void ShareName(const char *text) { shareName = text ? text : ""; }
    const char *UserName() const { return userName.c_str(); }
    void UserName(const char *text) { userName = text ? text : ""; }
    const char *UserPassword() const { return userPassword.c_str(); }
    void UserPassword(const char *text) { userPassword = text ? text : ""; }
    char *TempUserName() { return tempUserName; }
    char *TempUserPassword() { return tempUserPassword; }

    // 0 when the settings are complete enough to mount, else the code of
    // the first failed test (logged).
    int CheckConfig() const;

private:
    int validDataFlag = 0;
    int validUserLoginFlag = 0;
    int mountChainSetupServerFlag = 0;
    int mountChainSetupServerID = 0;
    int changedFlags = 0;
    int protocol = kCIFS;
    std::string serverIP;
    std::string workgroup;
    std::string serverName;
    std::string shareName;
    std::string userName;
    std::string userPassword;
    char tempUserName[kTempSize] = "";
    char tempUserPassword[kTempSize] = "";
};
