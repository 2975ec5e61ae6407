/*
 * Builds a file's name from its identifier without the top byte.
 */
#include "model/FileID.h"

#include <cstdio>

char *FileID::FileName(char *buffer, size_t size) const
{
    if (buffer && size)
        std::snprintf(buffer, size, "%08lx.SND", (unsigned long)(value & 0x00FFFFFFu));
    return buffer;
}
