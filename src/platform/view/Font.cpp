/*
 * Turns a family and style into an open font file, then measures and lays out text with it.
 * Lookups go through one library shared by the process, with its own fontconfig configuration and
 * a table of opened faces, so fonts that resolve to the same file share a face. A font keeps its
 * names, settings and face; measuring and layout build a cairo scaled font from them for the
 * length of the call. With no face, or a size of zero or less, there is no scaled font, and text
 * then has no glyphs, width or height.
 */
#include "platform/view/Font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

namespace platform::view {

// A font file opened once per process and kept: the FreeType face and the
// cairo face made of it.
struct FontFace {
    std::string path;
    FT_Face ft = nullptr;
    cairo_font_face_t *cairo = nullptr;
};

namespace {

// One mutex covers the start, the lookup and the face table, so two threads asking for the same
// file cannot both open it.
struct FontLibrary {
    std::mutex mutex;
    FcConfig *config = nullptr;                                    // guarded by mutex
    FT_Library ft = nullptr;                                       // guarded by mutex
    std::map<std::string, std::shared_ptr<const FontFace>> faces;  // guarded by mutex
    bool failed = false;                                           // guarded by mutex
};

FontLibrary &Library()
{
    static FontLibrary *library = new FontLibrary;  // lives as long as the process
    return *library;
}

// The kit's own configuration, loaded on first use. False when fontconfig
// or FreeType cannot be started (every font then resolves to none).
bool StartLibrary(FontLibrary &lib)
{
    // Either outcome is final: after a failed start later calls return false at once instead of
    // trying again.
    if (lib.config || lib.failed)
        return lib.config != nullptr;
    FcConfig *config = FcConfigCreate();
    const auto *text = reinterpret_cast<const FcChar8 *>(ScreenFontConfigText());
    // The configuration text is parsed before its fonts are scanned, and FreeType starts last, so
    // on failure the configuration is the one thing left to destroy.
    if (!config || !FcConfigParseAndLoadFromMemory(config, text, FcTrue) || !FcConfigBuildFonts(config) ||
        FT_Init_FreeType(&lib.ft) != 0) {
        if (config)
            FcConfigDestroy(config);
        lib.failed = true;
        return false;
    }
    lib.config = config;
    return true;
}

// Returns the first value of the property as a copy, because fontconfig's string belongs to the
// pattern and goes with it. A missing value gives "".
std::string StringOf(FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return "";
    return reinterpret_cast<const char *>(value);
}

// The face for a family and style, or null when the family maps to no
// font of the configuration (the match's family differs from the family
// the configuration's rules ask for).
std::shared_ptr<const FontFace> Resolve(const std::string &family, const std::string &style)
{
    FontLibrary &lib = Library();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!StartLibrary(lib))
        return nullptr;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    // "Roman" adds neither property and "Bold Italic" adds both. Bold needs one of these exact
    // names, while a slant is recognised anywhere in the style.
    if (style == "Bold" || style == "Bold Italic" || style == "Bold Oblique")
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    if (style.find("Italic") != std::string::npos || style.find("Oblique") != std::string::npos)
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    FcConfigSubstitute(lib.config, pattern, FcMatchPattern);
    // Read after the rules have run, so this is the family they put first, not necessarily the one
    // the caller named.
    const std::string wanted = StringOf(pattern, FC_FAMILY);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(lib.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    const std::string found = StringOf(match, FC_FAMILY);
    const std::string path = StringOf(match, FC_FILE);
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    // Fontconfig offers its nearest font even for a family it does not have, so a match alone
    // proves nothing; the family names must be equal.
    if (found != wanted || path.empty())
        return nullptr;
    // A collection file holds several faces, so the index is part of the key: face 1 of a file is
    // kept as "path#1", apart from "path#0".
    const std::string key = path + "#" + std::to_string(index);
    if (auto it = lib.faces.find(key); it != lib.faces.end())
        return it->second;
    auto face = std::make_shared<FontFace>();
    face->path = path;
    if (FT_New_Face(lib.ft, path.c_str(), index, &face->ft) != 0)
        return nullptr;
    face->cairo = cairo_ft_font_face_create_for_ft_face(face->ft, 0);
    if (cairo_font_face_status(face->cairo) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Stored only once both the FreeType and the cairo face work, so a failed open is tried again
    // at the next request.
    lib.faces[key] = face;
    return face;
}

// Decodes one UTF-8 character at `i` and returns its length in bytes (1
// for a malformed byte, which is then laid out on its own).
size_t CharLength(const std::string &text, size_t i)
{
    const auto lead = uint8_t(text[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 0x6, so two bytes. A stray
    // continuation byte such as 0x82 fits no pattern and counts as one.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A character cut off by the end of the text counts as one byte, which keeps the reads below
    // inside the string.
    if (i + length > text.size())
        return 1;
    for (size_t k = 1; k < length; ++k)
        if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
            return 1;
    return length;
}

}  // namespace

Font::Font() : Font("Swis721 BT", "Roman", 12) {}

Font::Font(const std::string &family, const std::string &style, float size) : size_(size)
{
    (void)SetFamilyAndStyle(family, style);
}

// A failed lookup also drops the face held before, so the font never goes on drawing with the old
// family under the new name.
status_t Font::SetFamilyAndStyle(const std::string &family, const std::string &style)
{
    family_ = family;
    style_ = style;
    face_ = Resolve(family, style);
    return face_ ? B_OK : B_NAME_NOT_FOUND;
}

std::string Font::FilePath() const { return face_ ? face_->path : std::string(); }

// The size is the font matrix and the device matrix is the identity, so extents come back in
// pixels.
cairo_scaled_font_t *Font::MakeScaledFont() const
{
    if (!face_ || size_ <= 0)
        return nullptr;
    cairo_matrix_t matrix, identity;
    cairo_matrix_init_scale(&matrix, size_, size_);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // With metrics hinting on, cairo would round advances to whole pixels, and `Char` spacing
    // would lose its fractions.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options,
                                     (flags_ & kDisableAntialiasing) ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    cairo_scaled_font_t *font = cairo_scaled_font_create(face_->cairo, &matrix, &identity, options);
    cairo_font_options_destroy(options);
    // Cairo reports failure through an error object rather than null, so the status has to be
    // checked before the font is handed out.
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        return nullptr;
    }
    return font;
}

// Each character is turned into glyphs alone, so no kerning or ligature joins neighbours. With
// `Bitmap` spacing, raw advances 6.6, 3.3, 6.6 for "a b" and a delta of 1 (space 2), the advances
// are 8, 5, 8, the pen positions 0, 8, 13 and the width 21.
std::vector<PlacedGlyph> Font::Layout(const std::string &text, const EscapementDelta *delta, float *width) const
{
    std::vector<PlacedGlyph> placed;
    float x = 0;
    cairo_scaled_font_t *font = MakeScaledFont();
    if (font) {
        float fixedAdvance = 0;
        // The widest digit sets the cell, rounded to whole pixels: 7.4 becomes 7 for every
        // character, even one wider than a digit.
        if (spacing_ == Spacing::Fixed) {
            for (char digit = '0'; digit <= '9'; ++digit) {
                cairo_text_extents_t e;
                cairo_scaled_font_text_extents(font, std::string(1, digit).c_str(), &e);
                fixedAdvance = std::fmax(fixedAdvance, float(e.x_advance));
            }
            fixedAdvance = std::round(fixedAdvance);
        }
        for (size_t i = 0; i < text.size();) {
            const size_t length = CharLength(text, i);
            const std::string one = text.substr(i, length);
            const bool blank = one == " " || one == "\t";
            // Moves on before the glyph lookup, since the `continue` below would otherwise repeat
            // the same character forever. A character without a glyph leaves the pen where it is.
            i += length;
            cairo_glyph_t *glyphs = nullptr;
            int count = 0;
            if (cairo_scaled_font_text_to_glyphs(font, 0, 0, one.c_str(), int(one.size()), &glyphs, &count, nullptr,
                                                 nullptr, nullptr) != CAIRO_STATUS_SUCCESS ||
                count < 1) {
                cairo_glyph_free(glyphs);
                continue;
            }
            cairo_text_extents_t e;
            cairo_scaled_font_glyph_extents(font, glyphs, 1, &e);
            float advance = float(e.x_advance);
            if (spacing_ == Spacing::Bitmap)
                advance = std::round(advance);
            else if (spacing_ == Spacing::Fixed)
                advance = fixedAdvance;
            // Added after the rounding, so a fractional delta gives fractional advances even with
            // `Bitmap` or `Fixed` spacing.
            if (delta)
                advance += blank ? delta->space : delta->nonspace;
            placed.push_back({glyphs[0].index, x, advance});
            x += advance;
            cairo_glyph_free(glyphs);
        }
        cairo_scaled_font_destroy(font);
    }
    if (width)
        *width = x;
    return placed;
}

float Font::StringWidth(const std::string &text) const
{
    float width = 0;
    (void)Layout(text, nullptr, &width);
    return width;
}

// All three values stay 0 when no scaled font can be made. `height` must not be null.
void Font::GetHeight(FontHeight *height) const
{
    *height = {};
    cairo_scaled_font_t *font = MakeScaledFont();
    if (!font)
        return;
    cairo_font_extents_t e;
    cairo_scaled_font_extents(font, &e);
    height->ascent = float(e.ascent);
    height->descent = float(e.descent);
    // Leading is what the line height has beyond ascent and descent: 14.5 - 11 - 3 gives 0.5. A
    // font whose line height is smaller than their sum gets 0, not a negative gap.
    height->leading = float(std::fmax(0.0, e.height - e.ascent - e.descent));
    cairo_scaled_font_destroy(font);
}

}  // namespace platform::view
