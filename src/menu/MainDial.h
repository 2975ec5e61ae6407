// The front-panel menu tree's optional items: the hidden debug items, the
// digital-format items, and the expert, games and clapper items. A run-time
// option that changes one of their flags asks the menu tree to show or hide
// them. The menu tree is not built yet, so for now each request finds no
// menu and does nothing.
#pragma once

class MainDial {
public:
    static void IoDebugFlag();
    static void ExpertFlag();
    static void GamesFlag();
    static void ClapperFlag();
    // Enables the edit menu items once MORVA_allowEditsFlag is set.
    static void EnableEdits();
};

void MAINDIAL_IoDebugFlag();
void MAINDIAL_ExpertFlag();
void MAINDIAL_GamesFlag();
void MAINDIAL_ClapperFlag();
void MAINDIAL_EnableEdits();
