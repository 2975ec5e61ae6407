// The two writers of overview levels, the record path (the overview cache)
// and the file layer (levels made from audio clusters), give the same byte
// for every peak magnitude, so an overview made from the audio after a take
// equals the one recorded with it.
#include <gtest/gtest.h>

#include "grafix/WaveFormCache.h"
#include "volume/FileBuffer.h"

TEST(WaveFormSharedLevels, CacheAndFileLayerAgreeOnEveryMagnitude)
{
    WaveFormCache cache(1);  // the song's default noise floor
    const unsigned char *table = cache.M_TruePower();
    for (int m = 0; m <= 32768; ++m)
        ASSERT_EQ(int(table[m]), int(EmbeddedFileBuffer::Level(m))) << "magnitude " << m;
    EXPECT_EQ(EmbeddedFileBuffer::Level(32768), 254);
}
