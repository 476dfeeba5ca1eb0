#include "hosts/HostedPlugin.h"

namespace
{
constexpr int stateChangeTimeoutMs = 5000;

// JUCE's binary XML wrapper: magic "VC2!", text length, UTF-8 text, one NUL.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// The length of the binary XML at the start of the data, or 0 if there is none.
size_t binaryXmlLength (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    if (data.getSize() < 9 || juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return 0;
    const auto total = 8 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 1;
    return total <= data.getSize() ? total : 0;
}

// The host's mark on a plug-in state it restores: an attribute of the root
// element that the plug-in does not know, so its own saves leave it out.
const juce::Identifier restoreMark { "markOfTheTestHost" };

std::optional<juce::MemoryBlock> withRestoreMark (const juce::MemoryBlock& pluginState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
    if (xml == nullptr)
        return std::nullopt;

    xml->setAttribute (restoreMark, 1);
    juce::MemoryBlock marked;
    juce::AudioProcessor::copyXmlToBinary (*xml, marked);
    return marked;
}

bool carriesRestoreMark (const juce::MemoryBlock& pluginState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
    return xml != nullptr && xml->hasAttribute (restoreMark);
}

// The JUCE VST3 host keeps the component state base64-encoded in an
// "IComponent" element; the JUCE VST3 client puts the plug-in's own state at
// its start and its private data (bypass) behind it.
std::unique_ptr<juce::XmlElement> parseVst3Session (const juce::MemoryBlock& hostState)
{
    return juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
}

std::optional<juce::MemoryBlock> vst3ComponentState (const juce::XmlElement& session)
{
    juce::MemoryBlock component;
    if (auto* element = session.getChildByName ("IComponent"); element != nullptr
        && component.fromBase64Encoding (element->getAllSubText()))
        return component;
    return std::nullopt;
}

// The JUCE LV2 host keeps a lilv state in Turtle; the JUCE LV2 client stores
// the plug-in's state as one base64 string property ending in "StateString".
struct TextRange { int start = -1, end = -1; };

TextRange findLv2StateString (const juce::String& turtle)
{
    const auto key = turtle.indexOf ("StateString");
    const auto open = key < 0 ? -1 : turtle.indexOfChar (key, '"');
    const auto close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
    return close < 0 ? TextRange {} : TextRange { open + 1, close };
}
} // namespace

HostedPlugin::HostedPlugin (Format f, std::unique_ptr<juce::AudioPluginFormat> formatObject,
                            std::unique_ptr<juce::AudioPluginInstance> pluginInstance, int size)
    : format (f), pluginFormat (std::move (formatObject)), instance (std::move (pluginInstance)),
      silence (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), size)
{
    instance->addListener (this);
}

HostedPlugin::~HostedPlugin()
{
    instance->removeListener (this);
    instance->releaseResources();
    instance.reset();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (Format format, double sampleRate, int blockSize, juce::String& error)
{
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    juce::OwnedArray<juce::PluginDescription> types;

    if (format == Format::vst3)
    {
        pluginFormat = std::make_unique<juce::VST3PluginFormat>();
        pluginFormat->findAllTypesForFile (types, KH_VST3_BUNDLE);
    }
    else
    {
        // The format also looks in its default folders; ~/.lv2 among them is
        // the test's temporary HOME.
        pluginFormat = std::make_unique<juce::LV2PluginFormat>();
        pluginFormat->searchPathsForPlugins (juce::FileSearchPath (juce::File (KH_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                             false, false);
        pluginFormat->findAllTypesForFile (types, KH_LV2_URI);
    }

    if (types.isEmpty())
    {
        error = "no " + getFormatName (format) + " plug-in found in "
              + (format == Format::vst3 ? KH_VST3_BUNDLE : KH_LV2_BUNDLE);
        return nullptr;
    }

    auto instance = pluginFormat->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    std::unique_ptr<HostedPlugin> plugin (new HostedPlugin (format, std::move (pluginFormat), std::move (instance), blockSize));
    plugin->instance->prepareToPlay (sampleRate, blockSize);

    // JUCE's LV2 host (like REAPER) prepares by making a new instance and
    // restoring the old one's state into it. Off its message thread the
    // plug-in applies such a restore in two steps, the second one later on
    // its own message thread, and that step sets the parameters again from
    // the restored state: a parameter moved before it lands is set back. Let
    // it land before the test moves any parameter.
    if (format == Format::lv2 && ! plugin->waitForStateChangeNotice())
    {
        error = "the LV2 never finished the restore that the host made while preparing it";
        return nullptr;
    }
    return plugin;
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& name) const
{
    for (auto* parameter : instance->getParameters())
        if (parameter->getName (256) == name)
            return parameter;
    return nullptr;
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

bool HostedPlugin::restoreState (const juce::MemoryBlock& hostState)
{
    const auto pluginState = extractPluginState (hostState);
    const auto marked = pluginState ? withRestoreMark (*pluginState) : std::nullopt;
    const auto session = marked ? withPluginState (hostState, *marked) : std::nullopt;
    if (! session)
        return false;

    stateChangeNoticed = false;
    instance->setStateInformation (session->getData(), (int) session->getSize());
    return true;
}

std::optional<juce::MemoryBlock> HostedPlugin::saveStateOnceRestored()
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) stateChangeTimeoutMs;
    for (;;)
    {
        auto session = saveState();
        if (const auto pluginState = extractPluginState (session); pluginState && ! carriesRestoreMark (*pluginState))
            return session;
        if (juce::Time::getMillisecondCounter() > deadline)
            return std::nullopt;
        juce::Thread::sleep (1);
    }
}

void HostedPlugin::processSilentBlock()
{
    juce::MidiBuffer midi;
    silence.clear();
    instance->processBlock (silence, midi);
}

bool HostedPlugin::waitForStateChangeNotice()
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) stateChangeTimeoutMs;
    while (! stateChangeNoticed)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        processSilentBlock();
        juce::Thread::sleep (2);
    }
    return true;
}

void HostedPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Called on whichever thread the plug-in reports from.
    if (details.nonParameterStateChanged)
        stateChangeNoticed = true;
}

std::optional<juce::MemoryBlock> HostedPlugin::extractPluginState (const juce::MemoryBlock& hostState) const
{
    std::optional<juce::MemoryBlock> container;
    if (format == Format::vst3)
    {
        if (const auto session = parseVst3Session (hostState))
            container = vst3ComponentState (*session);
    }
    else
    {
        const auto turtle = hostState.toString();
        const auto range = findLv2StateString (turtle);
        juce::MemoryBlock decoded;
        if (range.start >= 0 && decoded.fromBase64Encoding (turtle.substring (range.start, range.end)))
            container = decoded;
    }

    const auto length = container ? binaryXmlLength (*container) : 0;
    if (length == 0)
        return std::nullopt;
    return juce::MemoryBlock (container->getData(), length);
}

std::optional<juce::MemoryBlock> HostedPlugin::withPluginState (const juce::MemoryBlock& hostState,
                                                                const juce::MemoryBlock& pluginState) const
{
    if (format == Format::vst3)
    {
        const auto session = parseVst3Session (hostState);
        const auto component = session ? vst3ComponentState (*session) : std::nullopt;
        const auto oldLength = component ? binaryXmlLength (*component) : 0;
        if (oldLength == 0)
            return std::nullopt;

        juce::MemoryBlock newComponent (pluginState);
        newComponent.append (static_cast<const char*> (component->getData()) + oldLength, component->getSize() - oldLength);
        auto* element = session->getChildByName ("IComponent");
        element->deleteAllTextElements();
        element->addTextElement (newComponent.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*session, result);
        return result;
    }

    const auto turtle = hostState.toString();
    const auto range = findLv2StateString (turtle);
    if (range.start < 0)
        return std::nullopt;
    const auto replaced = turtle.replaceSection (range.start, range.end - range.start, pluginState.toBase64Encoding());
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}
