#include "editor/FontOptions.h"

FontOptions::FontOptions (float heightToUse, int styleFlagsToUse)
    : height (heightToUse), styleFlags (styleFlagsToUse)
{
}

FontOptions FontOptions::withHeight (float newHeight) const
{
    auto copy = *this;
    copy.height = newHeight;
    return copy;
}

FontOptions FontOptions::withStyle (int newStyleFlags) const
{
    auto copy = *this;
    copy.styleFlags = newStyleFlags;
    return copy;
}

FontOptions FontOptions::withTypeface (juce::Typeface::Ptr newTypeface) const
{
    auto copy = *this;
    copy.typeface = std::move (newTypeface);
    return copy;
}

juce::Font FontOptions::toFont() const
{
    // In JUCE 7 setting style flags on a font that holds a typeface drops the
    // typeface again, so a typeface's font only gets its height.
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, styleFlags);
}

juce::Typeface::Ptr FontOptions::loadTypeface (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
