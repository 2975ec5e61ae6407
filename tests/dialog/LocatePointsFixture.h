// The locate-point pages' fixture: the dialog keys fixture on a plain root
// dialog, the song's points removed and no point last located; points are
// added with Add (offsets unbiased).
#pragma once

#include "DialogKeysFixture.h"
#include "model/LocatePoint.h"
#include "model/Song.h"

namespace dialogtest {

class LocatePointsTest : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
        S()->RemoveAllPoints();
        controller->LastLocateID(0);
        controller->LastLocateType(0);
    }
    void Add(int id, long long at, const char *name = "", int type = 0)
    {
        ASSERT_EQ(S()->AddPoint(new LocatePoint(controltest::At(at), id, name, type)), 1);
    }
    Dialog *root = nullptr;
};

}  // namespace dialogtest
