// Helpers of the song tests: the class defaults put back after each test,
// a controller whose last locate a test sets, a display facade with its own
// default zoom, and builders of points and audio.
#pragma once

#include <memory>

#include "ModelTestSupport.h"
#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Song.h"
#include "settings/Options.h"
#include "support/SavedSongDefaults.h"

namespace songtest {

using morva::test::SavedSongDefaults;

// A controller object (its task never scheduled) whose last locate is set
// by the test; it is theController while it lives.
class TestController : public Controller {
public:
    TestController() : Controller(Bare{}) {}
    void LastLocate(int id, int type)
    {
        lastLocateID = id;
        lastLocateType = type;
    }
};

// A display facade with a default vertical zoom of its own, made the
// facade while it lives.
class TestGrafix : public Grafix {
public:
    explicit TestGrafix(unsigned char zoom) : zoom(zoom) { theGrafix = this; }
    unsigned char DefaultVertZoom() const override { return zoom; }

private:
    unsigned char zoom;
};

inline long long Biased(long long unbiased) { return unbiased + SampleNumber::ZeroBias(); }

inline LocatePoint *MakePoint(long long unbiased, int id, int type = 0, const char *name = "")
{
    return new LocatePoint(SampleNumber(Biased(unbiased)), id, name, type);
}

// Adds a region of `length` samples at the unbiased position to a track.
inline void AddAudio(Song &song, int track, long long unbiased, long long length, unsigned long file = 1)
{
    song.RegionList(track)->AddTail(modeltest::MakeRegion(Biased(unbiased), length, file), DelRegion);
}

}  // namespace songtest
