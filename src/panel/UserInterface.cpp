/*
 * Defines the shared user interface pointer, which starts out null.
 */
#include "panel/UserInterface.h"

UserInterface *theUserInterface = nullptr;
