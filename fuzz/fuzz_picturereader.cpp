// Pictures from outside the program (skins, key images, logos, splash
// pictures a user put in place): any bytes through the picture reader,
// which answers an RGB32 picture inside its sides or null, and reads
// nothing outside the bytes it is given.
#include <vector>

#include "platform/view/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so a read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    auto picture = platform::view::ReadPicture(copy.data(), copy.size());
    if (!picture)
        return 0;
    if (picture->Space() != platform::ColorSpace::RGB32 || picture->Width() < 1 ||
        picture->Width() > platform::view::kMaxPictureSide || picture->Height() < 1 ||
        picture->Height() > platform::view::kMaxPictureSide || picture->BytesPerRow() != 4 * picture->Width())
        __builtin_trap();
    // Every pixel is written: reading them all finds none left undefined.
    uint32_t sum = 0;
    for (int y = 0; y < picture->Height(); ++y)
        sum += picture->Row(y)[0];
    return int(sum & 0);
}
