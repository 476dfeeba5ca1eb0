#pragma once

#include <juce_graphics/juce_graphics.h>

// How a font is described here: a height and, usually, one of our embedded
// typefaces. Newer JUCE has juce::FontOptions for this; JUCE 7.0.5 does not,
// so this small class gives the same meaning:
//
//     juce::Font font = FontOptions (14.0f).withTypeface (typeface);
//
// is the JUCE 7 form of juce::Font (juce::FontOptions (14.0f).withTypeface (typeface)).
// With a typeface the font takes that typeface's own family and style; the
// style flags only apply to fonts without one (the default sans-serif font).
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float heightToUse, int styleFlagsToUse = juce::Font::plain);

    FontOptions withHeight (float newHeight) const;
    FontOptions withStyle (int newStyleFlags) const;
    FontOptions withTypeface (juce::Typeface::Ptr newTypeface) const;

    float getHeight() const noexcept                     { return height; }
    int getStyleFlags() const noexcept                   { return styleFlags; }
    const juce::Typeface::Ptr& getTypeface() const noexcept { return typeface; }

    juce::Font toFont() const;
    operator juce::Font() const                          { return toFont(); }

    // Makes a typeface from a font file held in memory (an embedded resource);
    // null without data. Data that is no font gives a typeface without glyphs.
    static juce::Typeface::Ptr loadTypeface (const void* data, int size);

private:
    float height = 14.0f;
    int styleFlags = juce::Font::plain;
    juce::Typeface::Ptr typeface;
};
