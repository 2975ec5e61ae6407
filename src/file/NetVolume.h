// The network volume (volume id 14): the remote server the recorder mounts
// and its FTP control connection.
#pragma once

class NetVolume {
public:
    NetVolume() = default;
    virtual ~NetVolume() = default;
    NetVolume(const NetVolume &) = delete;
    NetVolume &operator=(const NetVolume &) = delete;

    bool FTPConnected() const { return ftpConnected; }

private:
    bool ftpConnected = false;
};
