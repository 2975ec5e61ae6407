// Run-time option texts ("/NAME", "/NAMEnumber") and the environment form
// that splits a text into options.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "panel/OptionParser.h"
#include "settings/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // as a C string: up to the first zero
    MORVA_ParseOption(text.c_str());
    setenv("MORVA_FUZZ_OPTIONS", text.c_str(), 1);
    MORVA_ParseEnv("MORVA_FUZZ_OPTIONS");
    return 0;
}
