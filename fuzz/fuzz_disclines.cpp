// The disc programs' output lines (the image maker's and the burner's) as
// the job reads them: any bytes, split into lines as the program runner
// splits them, read by both readers, never a crash.
#include <cstdint>
#include <string>
#include <string_view>

#include "bgtask/DiscProgramLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view all(reinterpret_cast<const char *>(data), size);
    while (!all.empty()) {
        size_t end = all.find_first_of("\r\n");
        std::string_view line = all.substr(0, end);
        (void)disclines::ReadImagerLine(line);
        (void)disclines::ReadBurnerLine(line);
        (void)disclines::ErrorText(int(line.size()) - 1);
        if (end == std::string_view::npos)
            break;
        all.remove_prefix(end + 1);
    }
    return 0;
}
