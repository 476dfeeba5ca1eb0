/*
 * Builds and reads the versioned ValueTrees that carry the session and preset state, and screens
 * outside XML text before JUCE's parser sees it. Text from a host blob, a preset file or the
 * settings file goes through isSafeToParse, which checks the tag count, DOCTYPE, late processing
 * instructions and UTF-8. Every create function starts from createVersionedTree, so "version" is
 * always the first property. The read functions check the type and version, and keep defaults for
 * any value that is missing or out of range.
 */
#include "processor/StateTrees.h"

#include "processor/PluginProcessor.h"
#include "processor/UserFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // Pairs a tree property with a pointer to the Curve member it maps to, so one table drives
    // both the writing and the reading of all eight coordinates.
    struct CurveField
    {
        const juce::Identifier& property;
        float Model::Curve::* field;
    };

    // In the order they are written and read.
    const CurveField curveFields[] = {
        { StateIds::startPointX, &Model::Curve::startPointX },
        { StateIds::startPointY, &Model::Curve::startPointY },
        { StateIds::control1X, &Model::Curve::control1X },
        { StateIds::control1Y, &Model::Curve::control1Y },
        { StateIds::control2X, &Model::Curve::control2X },
        { StateIds::control2Y, &Model::Curve::control2Y },
        { StateIds::endPointX, &Model::Curve::endPointX },
        { StateIds::endPointY, &Model::Curve::endPointY },
    };
}

namespace
{
    // A state holds about a dozen tags; a thousand nesting levels still fit
    // easily on the smallest thread stack a host gives.
    constexpr int maxStateTags = 1000;

    // The header of JUCE's binary wrapper: "VC2!", then the text length.
    constexpr juce::uint32 stateBlobMagic = 0x21324356;
    // Four bytes of magic and four bytes of text length, both little-endian; the XML text starts
    // right after them.
    constexpr int stateBlobHeaderBytes = 8;

    bool contains (const char* begin, const char* end, const char* pattern)
    {
        // True when the pattern occurs anywhere in [begin, end); an empty range never matches.
        return std::search (begin, end, pattern, pattern + std::strlen (pattern)) != end;
    }

    // No state uses a DOCTYPE (JUCE expands its entities without limit) or a
    // processing instruction after the XML declaration (inside an element
    // JUCE's parser loops on one forever).
    bool hasOnlyPlainMarkup (const char* begin, const char* end)
    {
        // Skipping leading whitespace and two more characters steps past the "<?" that opens a
        // declaration, so only a later "<?" is caught. For "  <?xml ...?><a/>" the search starts
        // at the "x" and finds nothing.
        const auto* start = std::find_if_not (begin, end, [] (char c) { return juce::CharacterFunctions::isWhitespace (c); });
        const auto* afterDeclarationStart = std::min (end, start + 2);

        return ! contains (begin, end, "<!DOCTYPE")
            && ! contains (afterDeclarationStart, end, "<?");
    }

    bool isSafeToParse (const char* utf8, int numBytes)
    {
        const auto* end = utf8 + numBytes;

        // Each nesting level needs at least one '<', so capping the count also caps how deep the
        // recursive parser can go.
        return std::count (utf8, end, '<') <= maxStateTags
            && hasOnlyPlainMarkup (utf8, end)
            && juce::CharPointer_UTF8::isValidString (utf8, numBytes);
    }
}

std::unique_ptr<juce::XmlElement> parseStateXml (const char* utf8, int numBytes)
{
    // Null, empty or rejected text gives null without calling the parser.
    if (utf8 == nullptr || numBytes <= 0 || ! isSafeToParse (utf8, numBytes))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (utf8, numBytes));
}

std::unique_ptr<juce::XmlElement> parseStateXml (const juce::File& file)
{
    const auto read = UserFileReader::read (file);

    // Missing and refused files both give null; only a completed read is parsed.
    if (read.outcome != UserFileReader::Outcome::read)
        return nullptr;

    return parseStateXml (static_cast<const char*> (read.content.getData()), static_cast<int> (read.content.getSize()));
}

bool isSafeToParseXml (const char* utf8, int numBytes)
{
    // A length of zero or less returns true without touching utf8, so a null pointer with no bytes
    // is accepted.
    return numBytes <= 0 || isSafeToParse (utf8, numBytes);
}

// Reads the blob the way juce::AudioProcessor::getXmlFromBinary does, with the
// text checked before it reaches the parser.
juce::ValueTree readStateBlob (const void* data, int sizeInBytes)
{
    // At least one byte of text must follow the eight-byte header.
    if (data == nullptr || sizeInBytes <= stateBlobHeaderBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlobMagic)
        return {};

    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength <= 0)
        return {};

    // The length is clamped to the bytes actually present: a 20-byte blob that claims 100 passes
    // 12 bytes to the parser.
    const auto xml = parseStateXml (bytes + stateBlobHeaderBytes, juce::jmin (sizeInBytes - stateBlobHeaderBytes, textLength));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

juce::ValueTree createVersionedTree (const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    // Set before any other property, so it comes first when the tree is written.
    tree.setProperty (StateIds::version, 1, nullptr);
    return tree;
}

juce::ValueTree createHaltdriftModeTree (const juce::AudioParameterInt* spinModeParameter)
{
    auto tree = createVersionedTree (StateIds::haltdriftModeTree);
    // Without a parameter the stored mode is 0; otherwise it is the parameter's current value,
    // rounded to an int.
    const int mode = spinModeParameter != nullptr ? juce::roundToInt (spinModeParameter->get()) : 0;
    tree.setProperty (StateIds::haltdriftMode, mode, nullptr);
    return tree;
}

juce::ValueTree createCurveTree (const Model::Curve& curve)
{
    auto tree = createVersionedTree (StateIds::curveTree);

    // Each coordinate is stored as a double property, in curveFields order.
    for (const auto& entry : curveFields)
        tree.setProperty (entry.property, static_cast<double> (curve.*(entry.field)), nullptr);

    return tree;
}

juce::ValueTree createFadeoutTree (const Model::Fadeout& fadeout)
{
    auto tree = createVersionedTree (StateIds::fadeoutTree);
    tree.setProperty (StateIds::shouldFadeOut, fadeout.shouldFadeOut.load(), nullptr);
    return tree;
}

juce::ValueTree createPresetTree (const Model::Preset& preset)
{
    auto tree = createVersionedTree (StateIds::presetTree);
    tree.setProperty (StateIds::isPresetDirty, preset.isPresetDirty.load(), nullptr);
    tree.setProperty (StateIds::presetName, preset.presetName, nullptr);
    return tree;
}

juce::ValueTree createFactoryPresetState (const juce::String& name, const Model::Curve& curve, const Model::Fadeout& fadeout)
{
    // A new preset named after the factory entry with isPresetDirty false, so the stored state
    // reads as unedited.
    Model::Preset preset;
    preset.isPresetDirty = false;
    preset.presetName = name;

    auto internal = createVersionedTree (StateIds::internalState);
    internal.appendChild (createCurveTree (curve), nullptr);
    internal.appendChild (createFadeoutTree (fadeout), nullptr);
    internal.appendChild (createPresetTree (preset), nullptr);

    auto state = createVersionedTree (StateIds::pluginState);
    state.appendChild (internal, nullptr);
    // The parameter tree holds only its version.
    state.appendChild (createVersionedTree (StateIds::parameterState), nullptr);
    return state;
}

Model::Preset takePresetSnapshot (const PluginProcessor& processor)
{
    return processor.preset;
}

void applyHaltdriftModeTree (const juce::ValueTree& tree, juce::AudioParameterInt* spinModeParameter)
{
    // A tree of another type, or one without "version", is ignored and the parameter keeps its
    // value.
    if (! tree.isValid() || ! tree.hasType (StateIds::haltdriftModeTree) || ! tree.hasProperty (StateIds::version))
        return;

    if (spinModeParameter == nullptr)
        return;

    // Read as int; the parameter's range snaps it to Down (1) or Up (2).
    const int mode = tree.getProperty (StateIds::haltdriftMode);
    // setValueNotifyingHost takes a value from 0 to 1, so the mode is first normalised through the
    // parameter's range.
    spinModeParameter->setValueNotifyingHost (spinModeParameter->convertTo0to1 (static_cast<float> (mode)));
}

bool readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float& value)
{
    if (! tree.hasProperty (property))
        return false;

    const auto asDouble = static_cast<double> (tree.getProperty (property));

    // Checked in double first: converting a double beyond the float range is undefined.
    if (std::isfinite (asDouble) && std::abs (asDouble) <= static_cast<double> (std::numeric_limits<float>::max()))
        value = static_cast<float> (asDouble);

    // True even when the value was rejected, so readCurveTree goes on past a bad number but stops
    // at a missing one.
    return true;
}

Model::Curve readCurveTree (const juce::ValueTree& curveTree)
{
    Model::Curve curve;

    // A tree without "version" yields the defaults for every field.
    if (! curveTree.hasProperty (StateIds::version))
        return curve;

    // Fields after the first missing one keep their defaults even when present: a tree that lacks
    // control1X leaves control1Y through endPointY at their defaults.
    for (const auto& entry : curveFields)
        if (! readFloatProperty (curveTree, entry.property, curve.*(entry.field)))
            break;

    return curve;
}
