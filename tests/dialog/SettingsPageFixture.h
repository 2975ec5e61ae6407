// The settings pages' tests: the dialog keys fixture with a root dialog
// under the pages (a page that closes its chain leaves it on top) and the
// controller's live preference record.
#pragma once

#include "control/ControllerFixture.h"
#include "dialog/DialogKeysFixture.h"
#include "model/Prefs.h"

namespace dialogtest {

class SettingsPageTest : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    ::Prefs *P() const { return controller->Prefs(); }

    Dialog *root = nullptr;
};

}  // namespace dialogtest
