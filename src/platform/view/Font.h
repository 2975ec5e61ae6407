// Fonts by family, style and size, found only through the screen's own
// fontconfig file (fonts.conf beside this header, compiled into the kit):
// the kit loads it into a fontconfig configuration of its own and never
// falls back to the host's fonts. The families the screen uses:
//   "Swis721 BT"                  Liberation Sans
//   "Monospac821 BT"              DejaVu Sans Mono
//   "Bitstream Vera Sans" (Mono)  Bitstream Vera
//   "MORVA"                       DejaVu Sans Bold
// Any other family (say "Webdings") resolves to no font: such a font
// measures and draws nothing, and SetFamilyAndStyle says so.
//
// Text is laid out with FreeType faces through cairo, without hinting, so
// the same string has the same advances on every host. A size is in pixels.
// Spacing: `Char` keeps the font's fractional advances, `Bitmap` rounds
// each advance to whole pixels, `Fixed` gives every character the advance of
// the widest digit; `String` is laid out as `Char`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "platform/view/ViewTypes.h"

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace platform::view {

enum FontFlags : uint32_t {
    kDisableAntialiasing = 1u << 0,  // glyphs are drawn in the high colour only
};

enum class Spacing : uint8_t { Char, String, Bitmap, Fixed };

struct FontHeight {
    float ascent = 0;
    float descent = 0;
    float leading = 0;
};

// One laid-out character: its glyph, its pen position relative to the
// string's start and its advance.
struct PlacedGlyph {
    unsigned long index = 0;
    float x = 0;
    float advance = 0;
};

struct FontFace;

class Font {
public:
    // "Swis721 BT", "Roman", 12 pixels.
    Font();
    Font(const std::string &family, const std::string &style, float size);

    // B_OK; B_NAME_NOT_FOUND when the family resolves to no font here (the
    // names are kept all the same).
    status_t SetFamilyAndStyle(const std::string &family, const std::string &style);
    const std::string &Family() const { return family_; }
    const std::string &Style() const { return style_; }
    void SetSize(float size) { size_ = size; }
    float Size() const { return size_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    uint32_t Flags() const { return flags_; }
    void SetSpacing(Spacing spacing) { spacing_ = spacing; }
    Spacing GetSpacing() const { return spacing_; }

    bool Resolved() const { return face_ != nullptr; }
    // The font file this font opens ("" when it resolves to none).
    std::string FilePath() const;

    // The advance of the string (without any escapement delta).
    float StringWidth(const std::string &text) const;
    void GetHeight(FontHeight *height) const;

    // The string's characters placed from 0 with the delta added after each;
    // `*width` gets the whole advance. Empty for an unresolved font.
    std::vector<PlacedGlyph> Layout(const std::string &text, const EscapementDelta *delta, float *width) const;
    // A cairo font of this face, size and anti-aliasing (a new reference
    // the caller destroys), or null for an unresolved font.
    cairo_scaled_font_t *MakeScaledFont() const;

private:
    std::string family_;
    std::string style_;
    float size_ = 12;
    uint32_t flags_ = 0;
    Spacing spacing_ = Spacing::Char;
    std::shared_ptr<const FontFace> face_;
};

// The fontconfig file the kit resolves families with, as text.
const char *ScreenFontConfigText();

}  // namespace platform::view
