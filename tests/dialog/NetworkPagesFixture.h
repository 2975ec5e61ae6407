// The network pages' tests: the settings page fixture on a unit with a
// network card whose network files the test writes (a fixed address, a
// name server, the host name), the file system manager over them, the menu
// hooks recorded instead of a menu tree, and helpers that type on the
// panel and read the LCD and the edited copies.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/DialogShells.h"
#include "dialog/NetworkDialogs.h"
#include "dialog/NetworkLoginDialogs.h"
#include "dialog/SettingsPageFixture.h"
#include "file/FileSystem.h"
#include "file/NetVolume.h"
#include "panel/OptionParser.h"
#include "platform/Folders.h"
#include "platform/MailSettings.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "sim/Unit.h"

namespace dialogtest {

// The menu switches the pages called, in order ("interface 0", "ftp 1").
inline std::vector<std::string> &MenuCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

class NetworkPagesTest : public SettingsPageTest {
protected:
    static constexpr const char *kNetworkConf = "IF_LIST=\"interface0\"\n"
                                                "IF_interface0_DEV=\"/dev/net/testnic/0\"\n"
                                                "IF_interface0_TYPE=\"static\"\n"
                                                "IF_interface0_IP_ADDR=\"192.168.1.20\"\n"
                                                "IF_interface0_IP_MASK=\"255.255.255.0\"\n"
                                                "IF_interface0_IP_GW=\"192.168.1.1\"\n"
                                                "ID_USER=\"morva\"\n";

    void SetUp() override
    {
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 0\ndisk_count = 0\n";
        (void)sim::Unit::Build([](const std::string &) {});
        platform::MakeFolders(platform::MapPath("/boot/beos/etc"));
        std::ofstream(EtcFile("network.conf")) << kNetworkConf;
        std::ofstream(EtcFile("resolv.conf")) << "nameserver 192.168.1.1\n";
        std::ofstream(EtcFile("hostname")) << "morva\n";
        std::remove(platform::MailSettingsPath().c_str());
        platform::RemoveAllSimulatedVolumes();
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(FileSystem::Init(), 0);
        SettingsPageTest::SetUp();
        MenuCalls().clear();
        OptionMenuHooks hooks;
        hooks.interfaceFlag = [](int on) { MenuCalls().push_back("interface " + std::to_string(on)); };
        hooks.ftpFlag = [](int on) { MenuCalls().push_back("ftp " + std::to_string(on)); };
        hooks.cifsFlag = [](int on) { MenuCalls().push_back("cifs " + std::to_string(on)); };
        MORVA_InstallOptionMenuHooks(hooks);
        M_ResetNetInterface();
    }
    void TearDown() override
    {
        M_ResetNetInterface();
        MORVA_InstallOptionMenuHooks({});
        SettingsPageTest::TearDown();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        platform::RemoveAllSimulatedVolumes();
        sim::Unit::Remove();
    }

    static std::string EtcFile(const std::string &name) { return platform::MapPath("/boot/beos/etc/" + name); }
    static std::string ReadEtc(const std::string &name)
    {
        std::stringstream text;
        text << std::ifstream(EtcFile(name)).rdbuf();
        return text.str();
    }

    // The two LCD lines, trailing blanks cut, as "LINE0|LINE1".
    std::string Screen() const
    {
        auto cut = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
        return cut(Lcd(0)) + "|" + cut(Lcd(1));
    }
    std::string Top() const { return DescribeDialog(manager->CurDialog()); }

    // Types a text of lower-case letters, digits, blanks and dashes.
    void Type(const std::string &text)
    {
        for (char c : text) {
            if (c >= 'a' && c <= 'z')
                Tap(panelkey::kLetterA + unsigned(c - 'a'));
            else if (c >= '0' && c <= '9')
                Tap(panelkey::kDigit0 + unsigned(c - '0'));
            else if (c == ' ')
                Tap(panelkey::kSpace);
            else if (c == '-')
                Tap(panelkey::kMinus);
            else
                ADD_FAILURE() << "no key for " << c;
        }
    }
    // Opens a page the way its menu entry does (one level above the menu).
    void OpenPage(Dialog *page) { Open(page); }
    void CloseAll()
    {
        while (manager->CurDialog() && manager->CurDialog() != root)
            manager->PopDialogs(1);
    }
};

}  // namespace dialogtest
