// The dialog manager as the controller and the engine reach it: through
// theUserInterface, which it registers while it exists.
#include <gtest/gtest.h>

#include <string>

#include "dialog/DialogManager.h"
#include "panel/MorvaEvent.h"
#include "panel/UserInterface.h"
#include "rtx/RTXQueue.h"

TEST(UserInterface, TheDialogManagerServesItWhileItExists)
{
    ASSERT_EQ(nullptr, theUserInterface);
    {
        DialogManager manager;
        UserInterface *ui = theUserInterface;
        ASSERT_EQ(static_cast<UserInterface *>(&manager), ui);

        // A message posted by a lower task waits in the manager's ring
        // until the next tick shows it.
        ui->Message("SCSI ERROR ID3", "K03 ASC11 ASQ00", 0);
        EXPECT_EQ(1, manager.PendingMessages());

        // The root dialog is on top until another dialog covers it.
        int root = 0, menu = 0;
        EXPECT_TRUE(ui->RootDialogOnTop());  // nothing open yet
        manager.MainDialog(reinterpret_cast<Dialog *>(&root));
        manager.CurDialog(reinterpret_cast<Dialog *>(&menu));
        EXPECT_FALSE(ui->RootDialogOnTop());
        manager.CurDialog(reinterpret_cast<Dialog *>(&root));
        EXPECT_TRUE(ui->RootDialogOnTop());
        // The stand-ins are not the manager's to delete.
        manager.CurDialog(nullptr);
        manager.MainDialog(nullptr);

        // Keys queue (1); a wheel source with its limit of 20 is refused
        // (0) once 20 messages wait, while keys still queue.
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(1, ui->QueueEvent(MorvaEvent(1, 49, 0, 0), 0)) << i;
        EXPECT_EQ(0, ui->QueueEvent(MorvaEvent(3, 0, 7, 1), DialogManager::kWheelLimit));
        EXPECT_EQ(1, ui->QueueEvent(MorvaEvent(1, 52, 0, 0), 0));
        EXPECT_EQ(21, manager.Queue()->MessageCount());
    }
    EXPECT_EQ(nullptr, theUserInterface);
}
