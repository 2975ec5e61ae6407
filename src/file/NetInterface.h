// The recorder's own network settings (address, mask, gateway, name
// servers, host and domain names, local user).
#pragma once

class NetInterface {
public:
    NetInterface() = default;
    NetInterface(const NetInterface &) = default;
    NetInterface &operator=(const NetInterface &) = default;

    int ValidDataFlag() const { return validDataFlag; }
    void ValidDataFlag(int flag) { validDataFlag = flag; }

private:
    int validDataFlag = 0;
};
