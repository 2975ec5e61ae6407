// The recorder's own network settings (address, mask, gateway, name
// servers, host and domain names, local user) and the in-place text edits
// that read them from and write them back into the host's three network
// files: "network.conf", "resolv.conf" and "hostname" under
// "/boot/beos/etc" (the unit's own copies below its home).
//
// Texts of the files are outside input: every scan is bounded by the
// 8,192-byte file buffer, which always stays terminated, and every value
// copied out is bounded by its destination.
//
// Addresses are four octets, last octet first: element 3 holds the first
// number of the dotted text ("192.168.1.2" is {2, 1, 168, 192}).
//
// Threads: no lock. The network dialogs and the background tasks use the
// object one at a time (they copy it, edit the copy and save it).
#pragma once

#include <cstddef>
#include <vector>

class NetInterface {
public:
    static constexpr int kTextSize = 17;  // 16 characters and the terminator
    static constexpr int kMaxText = kTextSize - 1;
    static constexpr int kDataSize = 8192;
    static constexpr int kPathSize = 256;

    static constexpr const char *kNetworkConf = "/boot/beos/etc/network.conf";
    static constexpr const char *kResolvConf = "/boot/beos/etc/resolv.conf";
    static constexpr const char *kHostName = "/boot/beos/etc/hostname";
    // The folder that lists the network cards present (one folder per
    // driver, beside the stack's own "api" entry).
    static constexpr const char *kNetDeviceFolder = "/dev/net";

    // Results of the text edits.
    enum EditStatus : int {
        kEditOK = 0,
        kKeyNotFound = -1,  // key missing or failed scan
        kTooLong = -2,      // value or resulting text does not fit
        kNoData = -3,       // no text given or no place to put it
    };

    NetInterface();
    NetInterface(const NetInterface &other);
    NetInterface &operator=(const NetInterface &other);

    // ------------------------------------------------------------ settings
    int ValidDataFlag() const { return validDataFlag; }
    void ValidDataFlag(int flag) { validDataFlag = flag; }
    int LocalUserPasswordChangedFlag() const { return passwordChangedFlag; }
    void LocalUserPasswordChangedFlag(int flag) { passwordChangedFlag = flag; }
    int MountChainSetupLocalFlag() const { return mountChainSetupLocalFlag; }
    void MountChainSetupLocalFlag(int flag) { mountChainSetupLocalFlag = flag; }
    int ChangedFlag() const { return changedFlags; }
    void ChangedFlag(int flags) { changedFlags = flags; }
    void OrChangedFlag(int bits) { changedFlags |= bits; }

    int *LocalIPOctet() { return localIP; }
    int *SubnetMaskOctet() { return subnetMask; }
    int *GatewayOctet() { return gateway; }
    int *PrimaryDNSOctet() { return primaryDNS; }
    int *SecondaryDNSOctet() { return secondaryDNS; }

    // The texts, writable in place (kTextSize bytes each).
    char *MachineName() { return machineName; }
    char *DomainName() { return domainName; }
    char *HostName() { return hostName; }
    char *LocalUserName() { return localUserName; }
    char *LocalUserPassword() { return localUserPassword; }
    char *FTPEnabled() { return ftpEnabled; }
    char *DHCPEnabled() { return dhcpEnabled; }

    // ---------------------------------------------------------- host files
    // Reads the three files into the settings: 0, or the first file's read
    // failure made positive (21 open, 18 read). A key missing from a file
    // leaves an address as it was and a text empty.
    int GetInterfaceData();
    // Writes the settings into the three files (only with the valid data
    // flag): 0, the first file's read or write failure made positive, or
    // the OR of a file's failed edits. A file whose edits failed is left
    // unwritten. The password (when changed) is stored only as a salted
    // hash and never logged.
    int SaveInterfaceData();
    // 1 when the network card is unchanged or cannot be checked; 0 when it
    // changed and network.conf was updated to the present card's driver.
    int VerifyNICData();
    // The local address as dotted text into `out` (at least kTextSize
    // bytes); 1, or 0 when it is not a valid address.
    int GetLocalIPAddress(char *out) const;

    // ---------------------------------------------------- the file buffer
    // Reads a file into `buffer` (size bytes plus a terminator; the
    // object's own buffer when null) and remembers its path. Bytes read, or
    // -21 (cannot open or size), -18 (too big, short read).
    int ReadFile(const char *path, char *buffer = nullptr, int size = 0);
    // Writes the text (the object's own when null; its length when length
    // is 0) to the file (the remembered one when null), exactly: the file
    // is written under a temporary name and renamed over the old one.
    // Bytes written, -21 (the file is missing or cannot be made) or -19.
    int WriteFile(const char *path = nullptr, const char *data = nullptr, int length = 0);
    // The loaded file's text (terminated).
    const char *Data() const { return data.data(); }

    int ReadIPAddressFromNetFile(const char *key, int octets[4], int occurrence);
    int WriteIPAddressToNetFile(const char *key, const int octets[4], int occurrence, const char *anchor,
                                const char *suffix);
    int ReadTextFromNetFile(const char *key, char *out, int size);
    int WriteTextToNetFile(const char *key, const char *text, int maxLength, const char *anchor, const char *suffix);
    int ReplaceTextInNetFile(const char *oldText, const char *newText, int maxLength);

    // One character of the crypt(3) salt alphabet, from the system's
    // random source.
    static char GenSalt();

    // The scanners under the edits. Positions are offsets into `text`.
    // GetIPAddress: occurrence 0 is the key's first occurrence, 1 the next.
    static int GetIPAddress(const char *text, const char *key, size_t *start, size_t *end, int octets[4],
                            int occurrence);
    // GetText: without a key the value starts at the beginning of the text;
    // it runs to the first double quote, line feed or end of text.
    static int GetText(const char *text, const char *key, size_t *start, size_t *end, char *out, int size);

    // --------------------------------------------------- address texts
    // Dotted text to octets: blanks skipped; ends at the end of the text, a
    // line feed or a double quote; fewer than four parts fill the leading
    // octets ("10.1" is 10.1.0.0). False (octets untouched) for any other
    // character, a fifth part or a part above 255. `stop` (may be null)
    // gets the offset where parsing stopped.
    static bool ParseAddress(const char *text, int octets[4], size_t *stop = nullptr);
    // "%u.%u.%u.%u" into out (size bytes); false when an octet is outside
    // 0-255 or the text would be longer than 16 characters.
    static bool FormatAddress(const int octets[4], char *out, size_t size);

private:
    // Inserts "key value suffix\n" at the start of the line after the
    // anchor's line (the start of the data when the anchor is empty or
    // missing, or its line ends the data).
    int InsertLine(const char *key, const char *value, const char *suffix, const char *anchor, const char *bigLog);
    // Replaces data[start, end) by `text`; kTooLong when the result would
    // not fit.
    int Splice(size_t start, size_t end, const char *text, const char *bigLog);

    // The interface name of the loaded network.conf (its IF_LIST up to the
    // first blank); false when it is missing or too long.
    bool InterfaceName(char *name, size_t size);
    int SaveNetworkConf(int *fileStatus);
    int SaveResolvConf(int *fileStatus);
    int SaveHostName(int *fileStatus);
    // Copies a text read through the work buffer into a setting, or leaves
    // the setting empty (with the log line) when it is too long.
    static void TakeText(char *field, const char *text, const char *tooBigLog);

    int validDataFlag = 0;
    int passwordChangedFlag = 0;
    int mountChainSetupLocalFlag = 0;
    int changedFlags = 0;
    int localIP[4] = {};
    int subnetMask[4] = {};
    int gateway[4] = {};
    int primaryDNS[4] = {};
    int secondaryDNS[4] = {};
    char machineName[kTextSize] = "";
    char domainName[kTextSize] = "";
    char hostName[kTextSize] = "";
    char localUserName[kTextSize] = "";
    char localUserPassword[kTextSize] = "";
    char ftpEnabled[kTextSize] = "";
    char dhcpEnabled[kTextSize] = "";
    char filePath[kPathSize] = "";
    std::vector<char> data;  // kDataSize + 1, always terminated
};
