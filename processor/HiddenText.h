/*
 * Stores build-time texts XOR-ed with a key that changes with each byte's position, and restores
 * them on demand. encode runs at compile time over a string literal, including its terminating
 * zero. decode XORs each byte with the same key again, which gives back the original byte.
 * KH_HIDDEN_TEXT puts the encoded bytes in a static constexpr inside a lambda, so the encoding is
 * computed while compiling. Each HiddenTexts function decodes afresh on every call and returns a
 * new juce::String.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

// A text compiled in encoded form and decoded only when it is needed, so the
// product's private names and addresses are not readable as plain strings in
// the binary. The values come from cmake/BuildSettings.cmake.
namespace HiddenText
{
    constexpr char keyAt (std::size_t index) noexcept
    {
        // The key is masked to one byte. encode and decode must call it with the same index for
        // each byte, or the text comes back wrong.
        return static_cast<char> ((0xA7u + index * 0x3Du) & 0xFFu);
    }

    template <std::size_t N>
    struct Encoded
    {
        std::array<char, N> bytes {};
    };

    template <std::size_t N>
    constexpr Encoded<N> encode (const char (&text)[N]) noexcept
    {
        Encoded<N> result;
        // N counts the literal's terminating zero, so that byte is stored encoded like the rest.
        for (std::size_t i = 0; i < N; ++i)
            result.bytes[i] = static_cast<char> (text[i] ^ keyAt (i));
        return result;
    }

    template <std::size_t N>
    juce::String decode (const Encoded<N>& encoded)
    {
        std::array<char, N> plain {};
        for (std::size_t i = 0; i < N; ++i)
            plain[i] = static_cast<char> (encoded.bytes[i] ^ keyAt (i));
        // The length is passed explicitly, as N - 1, so the decoded terminator is left out.
        return juce::String::fromUTF8 (plain.data(), static_cast<int> (N - 1));
    }
}

// literal must be a string literal or another char array: encode takes an array reference, and a
// pointer will not bind to it.
#define KH_HIDDEN_TEXT(literal) \
    ([] { static constexpr auto encodedText = HiddenText::encode (literal); return HiddenText::decode (encodedText); }())

// Every hidden text of the product, by role.
namespace HiddenTexts
{
    inline juce::String settingsFileSuffix()     { return KH_HIDDEN_TEXT (KH_HIDDEN_SETTINGS_FILE_SUFFIX); }
    inline juce::String settingsFolder()         { return KH_HIDDEN_TEXT (KH_HIDDEN_SETTINGS_FOLDER); }
    inline juce::String settingsLibraryFolder()  { return KH_HIDDEN_TEXT (KH_HIDDEN_SETTINGS_LIBRARY_FOLDER); }
    inline juce::String settingsKeyScale()       { return KH_HIDDEN_TEXT (KH_HIDDEN_SETTINGS_KEY_SCALE); }
    inline juce::String settingsKeyClient()      { return KH_HIDDEN_TEXT (KH_HIDDEN_SETTINGS_KEY_CLIENT); }
    inline juce::String presetRootOuter()        { return KH_HIDDEN_TEXT (KH_HIDDEN_PRESET_ROOT_OUTER); }
    inline juce::String presetRootInner()        { return KH_HIDDEN_TEXT (KH_HIDDEN_PRESET_ROOT_INNER); }
    inline juce::String presetExtension()        { return KH_HIDDEN_TEXT (KH_HIDDEN_PRESET_EXTENSION); }
    inline juce::String versionText()            { return KH_HIDDEN_TEXT (KH_HIDDEN_VERSION_TEXT); }
    inline juce::String infobarDefaultText()     { return KH_HIDDEN_TEXT (KH_HIDDEN_INFOBAR_DEFAULT_TEXT); }
    inline juce::String manualAddress()          { return KH_HIDDEN_TEXT (KH_HIDDEN_MANUAL_ADDRESS); }
    inline juce::String postMethod()             { return KH_HIDDEN_TEXT (KH_HIDDEN_POST_METHOD); }
    inline juce::String adRequestAddress()       { return KH_HIDDEN_TEXT (KH_HIDDEN_AD_REQUEST_ADDRESS); }
    inline juce::String adRequestMethod()        { return KH_HIDDEN_TEXT (KH_HIDDEN_AD_REQUEST_METHOD); }
    inline juce::String adRequestParameter()     { return KH_HIDDEN_TEXT (KH_HIDDEN_AD_REQUEST_PARAMETER); }
    inline juce::String adRequestValue()         { return KH_HIDDEN_TEXT (KH_HIDDEN_AD_REQUEST_VALUE); }
    inline juce::String adClientParameter()      { return KH_HIDDEN_TEXT (KH_HIDDEN_AD_CLIENT_PARAMETER); }
    inline juce::String adViewAddress()          { return KH_HIDDEN_TEXT (KH_HIDDEN_AD_VIEW_ADDRESS); }
    inline juce::String adViewParameter()        { return KH_HIDDEN_TEXT (KH_HIDDEN_AD_VIEW_PARAMETER); }
}
