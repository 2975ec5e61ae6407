// The stand-in burner's reader of a track's WAV header: any bytes as the
// track file. It must answer without a crash, and a data chunk it gives
// lies inside the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CdAudioWav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = ::memfd_create("track", 0);
    if (fd < 0)
        return 0;
    if (size == 0 || ::write(fd, data, size) == ssize_t(size)) {
        long long offset = 0, length = 0;
        if (CdAudioData(fd, &offset, &length) && (offset < 0 || length < 0 || offset + length > (long long)size))
            std::abort();
    }
    ::close(fd);
    return 0;
}
