// The switches of the menu tree's hidden groups (menu/HiddenMenuItems.h):
// whoever changes a setting that shows or hides menu entries calls its
// switch, which sets the group's flag on the current tree
// (MenuTree::Current). Before the tree is built each switch does nothing.
//
// | switch                     | sets                                             |
// |----------------------------|--------------------------------------------------|
// | MAINDIAL_IoDebugFlag       | the debug group to MORVA_ioDebugFlag, then the   |
// |                            | AES, ADAT, TDIF and MADI groups to "channels of  |
// |                            | that kind installed, or MORVA_ioDebugFlag"       |
// | MAINDIAL_ExpertFlag        | the expert group to MORVA_expertFlag             |
// | MAINDIAL_GamesFlag         | the games group to MORVA_gamesFlag               |
// | MAINDIAL_ClapperFlag       | the timecode-slate group to MORVA_clapperFlag    |
// | MAINDIAL_EnableEdits       | the edit group to MORVA_allowEditsFlag           |
// | MAINDIAL_InterfaceFlag(v)  | the network address group to v (0: DHCP in use)  |
// | MAINDIAL_FtpFlag(v)        | the FTP login group to v (the FTP server on)     |
// | MAINDIAL_CifsFlag(v)       | the network share group to v (CIFS chosen)       |
#pragma once

class MainDial {
public:
    static void IoDebugFlag();
    static void ExpertFlag();
    static void GamesFlag();
    static void ClapperFlag();
    static void EnableEdits();
    static void InterfaceFlag(int on);
    static void FtpFlag(int on);
    static void CifsFlag(int on);
};

void MAINDIAL_IoDebugFlag();
void MAINDIAL_ExpertFlag();
void MAINDIAL_GamesFlag();
void MAINDIAL_ClapperFlag();
void MAINDIAL_EnableEdits();
void MAINDIAL_InterfaceFlag(int on);
void MAINDIAL_FtpFlag(int on);
void MAINDIAL_CifsFlag(int on);
