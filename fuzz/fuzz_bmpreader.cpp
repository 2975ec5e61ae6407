// BMP pictures the screen loads: any bytes as a file through the reader,
// which answers a bitmap inside its sides or null, and writes no palette
// entry past the caller's 256.
#include <cstdio>
#include <vector>

#include "grafix/BitmapReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;  // a memory file of no bytes cannot be opened
    std::vector<uint8_t> copy(data, data + size);
    FILE *file = fmemopen(copy.data(), copy.size(), "r");
    if (file == nullptr)
        return 0;
    std::vector<platform::rgb_color> palette(grafix::kPaletteEntries);
    auto bitmap = grafix::load_bmp_file(file, palette.data());
    fclose(file);
    if (bitmap && (bitmap->Width() < 1 || bitmap->Width() > grafix::kMaxSide || bitmap->Height() < 1 ||
                   bitmap->Height() > grafix::kMaxSide || bitmap->BytesPerRow() % 4 != 0))
        __builtin_trap();
    return 0;
}
