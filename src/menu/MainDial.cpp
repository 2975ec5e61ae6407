/*
 * Carries a changed setting to the menu: a switch reads its option or takes the caller's value,
 * finds the group on the current tree and hands it the flag, which reaches the recorded entries.
 * An option must therefore be changed before its switch is called. The tree is looked up anew for
 * each step, so no pointer to it is kept between calls.
 */
#include "menu/MainDial.h"

#include "audio/Audio.h"
#include "menu/HiddenMenuItems.h"
#include "menu/MenuTree.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

namespace {

HiddenMenuItems *GroupNow(MenuGroup group)
{
    MenuTree *tree = MenuTree::Current();
    return tree ? tree->Group(group) : nullptr;
}

void Switch(MenuGroup group, int on)
{
    if (HiddenMenuItems *g = GroupNow(group))
        g->SetFlag(on);
}

// Without an audio object the count is 0, so the card groups then follow the debug flag alone.
int Installed(MenuGroup group)
{
    Audio *audio = theAudio;
    if (!audio)
        return 0;
    switch (group) {
    case MenuGroup::AES: return audio->InstalledAESChannels();
    case MenuGroup::ADAT: return audio->InstalledADATChannels();
    case MenuGroup::TDIF: return audio->InstalledTDIFChannels();
    case MenuGroup::MADI: return audio->InstalledMADIChannels();
    default: return 0;
    }
}

}  // namespace

// The card groups are switched only when all four exist.
void MainDial::IoDebugFlag()
{
    const int debug = MORVA_ioDebugFlag;
    Switch(MenuGroup::Debug, debug);
    constexpr MenuGroup kCards[] = {MenuGroup::AES, MenuGroup::ADAT, MenuGroup::TDIF, MenuGroup::MADI};
    // This test runs before any card group changes, so a missing one cannot leave them half
    // switched.
    for (MenuGroup card : kCards)
        if (!GroupNow(card))
            return;
    // Groups as (installed or debug) ? 1 : 0, so 8 channels with debug 0 give 1, not 8.
    for (MenuGroup card : kCards)
        Switch(card, Installed(card) != 0 || debug ? 1 : 0);
}

void MainDial::ExpertFlag() { Switch(MenuGroup::Expert, MORVA_expertFlag); }
void MainDial::GamesFlag() { Switch(MenuGroup::Games, MORVA_gamesFlag); }
void MainDial::ClapperFlag() { Switch(MenuGroup::Clapper, MORVA_clapperFlag); }
void MainDial::EnableEdits() { Switch(MenuGroup::Edit, MORVA_allowEditsFlag.load()); }
void MainDial::InterfaceFlag(int on) { Switch(MenuGroup::Interface, on); }
void MainDial::FtpFlag(int on) { Switch(MenuGroup::Ftp, on); }
void MainDial::CifsFlag(int on) { Switch(MenuGroup::Cifs, on); }

void MAINDIAL_IoDebugFlag() { MainDial::IoDebugFlag(); }
void MAINDIAL_ExpertFlag() { MainDial::ExpertFlag(); }
void MAINDIAL_GamesFlag() { MainDial::GamesFlag(); }
void MAINDIAL_ClapperFlag() { MainDial::ClapperFlag(); }
void MAINDIAL_EnableEdits() { MainDial::EnableEdits(); }
void MAINDIAL_InterfaceFlag(int on) { MainDial::InterfaceFlag(on); }
void MAINDIAL_FtpFlag(int on) { MainDial::FtpFlag(on); }
void MAINDIAL_CifsFlag(int on) { MainDial::CifsFlag(on); }
