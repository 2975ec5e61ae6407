#include "menu/MainDial.h"

// No menu exists to show or hide items in yet.
void MainDial::IoDebugFlag() {}
void MainDial::ExpertFlag() {}
void MainDial::GamesFlag() {}
void MainDial::ClapperFlag() {}
void MainDial::EnableEdits() {}

void MAINDIAL_IoDebugFlag() { MainDial::IoDebugFlag(); }
void MAINDIAL_ExpertFlag() { MainDial::ExpertFlag(); }
void MAINDIAL_GamesFlag() { MainDial::GamesFlag(); }
void MAINDIAL_ClapperFlag() { MainDial::ClapperFlag(); }
void MAINDIAL_EnableEdits() { MainDial::EnableEdits(); }
