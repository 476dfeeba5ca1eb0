/*
 * Builds AdService values from the build's hidden texts, can move both addresses onto another base
 * address, and keeps one lock-guarded override that forEditors returns in place of the defaults
 * once a test has set it.
 */
#include "web/AdService.h"

#include "processor/HiddenText.h"

namespace
{
    // Every read and write of the override slot below takes this lock.
    juce::CriticalSection editorServiceLock;

    std::unique_ptr<AdService>& editorServiceForTesting()
    {
        static std::unique_ptr<AdService> service;
        return service;
    }

    juce::String rebase (const juce::String& address, const juce::String& baseAddress)
    {
        // Only the path after the host is kept; trailing slashes on the base are trimmed so that
        // exactly one slash joins the two.
        const auto path = juce::URL (address).getSubPath();
        return baseAddress.trimCharactersAtEnd ("/") + "/" + path;
    }
}

AdService::AdService()
    : requestAddress (HiddenTexts::adRequestAddress()),
      requestMethod (HiddenTexts::adRequestMethod()),
      requestParameter (HiddenTexts::adRequestParameter()),
      requestValue (HiddenTexts::adRequestValue()),
      clientParameter (HiddenTexts::adClientParameter()),
      clientSettingsKey (HiddenTexts::settingsKeyClient()),
      viewAddress (HiddenTexts::adViewAddress()),
      viewParameter (HiddenTexts::adViewParameter())
{
}

AdService AdService::withBaseAddress (const juce::String& baseAddress) const
{
    auto moved = *this;
    moved.requestAddress = rebase (requestAddress, baseAddress);
    moved.viewAddress = rebase (viewAddress, baseAddress);
    return moved;
}

AdService AdService::forEditors()
{
    const juce::ScopedLock lock (editorServiceLock);

    // An empty slot means no test has set an override, so the build settings are used.
    if (auto& service = editorServiceForTesting())
        return *service;

    return {};
}

void AdService::setForEditorsForTesting (const AdService& service)
{
    const juce::ScopedLock lock (editorServiceLock);
    // A copy is stored, so later changes to the caller's value never reach editors.
    editorServiceForTesting() = std::make_unique<AdService> (service);
}
