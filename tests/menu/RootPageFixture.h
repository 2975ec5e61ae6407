// The root page on a started controller (the dialog tests' fixture):
// stopped, nothing armed, record mode 0, the root page open.
#pragma once

#include "dialog/DialogKeysFixture.h"
#include "menu/MainDialog.h"

namespace dialogtest {

class RootPageTest : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        Enter(Controller::Stopped, 1, false);
        P()->RecordMode(0);
        root = static_cast<MainDialog *>(MainDialog::Make());
        Open(root);
    }

    MainDialog *root = nullptr;
};

}  // namespace dialogtest
