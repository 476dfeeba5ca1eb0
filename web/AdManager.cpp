#include "web/AdManager.h"

#include "processor/HiddenText.h"
#include "web/JsonPreScan.h"
#include "web/ThreadRetirement.h"

#include <algorithm>
#include <exception>
#include <initializer_list>

namespace
{
    constexpr int resultThreadStopMilliseconds = 5000;

    // Long enough for a cancelled transfer to wind up, so that the usual
    // close ends tidy; short enough that the host's message thread never
    // notices. A worker still running after it is retired, not waited for.
    constexpr int shutdownWaitMilliseconds = 300;

    // The panel draws its texts on one line, unscaled: a very long one costs
    // seconds per paint, and a longer one still overflows the renderer.
    constexpr int maxDrawnTextLength = 1000;

    // The id is sent back in the view registration's form; no real id comes
    // near this.
    constexpr int maxPublicIdLength = 1000;

    // Far beyond any real address, and short enough for juce::URL's parse of
    // its query, which is quadratic, to stay within tens of milliseconds.
    constexpr int maxWebAddressLength = 8192;

    template <typename Fetcher>
    void stopIfRunning (const std::unique_ptr<Fetcher>& fetcher)
    {
        if (fetcher != nullptr && fetcher->isThreadRunning())
            fetcher->stopThread (resultThreadStopMilliseconds);
    }

    template <typename Fetcher>
    void askToStop (const std::unique_ptr<Fetcher>& fetcher)
    {
        if (fetcher != nullptr && fetcher->isThreadRunning())
        {
            fetcher->signalThreadShouldExit();
            fetcher->streamGuard.cancel();
        }
    }

    template <typename Fetcher>
    void waitUntil (juce::uint32 deadline, const std::unique_ptr<Fetcher>& fetcher)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (fetcher != nullptr && now < deadline)
            fetcher->waitForThreadToExit (static_cast<int> (deadline - now));
    }

    template <typename Fetcher>
    void stopAndRetire (std::unique_ptr<Fetcher>& fetcher)
    {
        askToStop (fetcher);
        ThreadRetirement::retire (std::move (fetcher));
    }

    // Only plain values have a text of their own: an object's text would be
    // its heap address, which must never be shown or sent back.
    juce::String readField (juce::DynamicObject& reply, const char* key)
    {
        const auto& value = reply.getProperty (key);
        const bool isPlainValue = value.isString() || value.isBool()
                               || value.isInt() || value.isInt64() || value.isDouble();

        return isPlainValue ? value.toString() : juce::String();
    }

    bool fitsOnThePanel (std::initializer_list<const juce::String*> texts)
    {
        return std::all_of (texts.begin(), texts.end(),
                            [] (const juce::String* text) { return text->length() <= maxDrawnTextLength; });
    }

    // Control characters (C0, DEL, C1) and spaces have no place in an
    // address: a newline or a tab would reach the browser raw.
    bool isControlOrSpace (juce::juce_wchar c)
    {
        return c <= 0x20 || (c >= 0x7f && c <= 0x9f);
    }

    bool holdsControlOrSpace (const juce::String& text)
    {
        for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
            if (isControlOrSpace (*c))
                return true;

        return false;
    }

    juce::String webAddressOrNothing (const juce::String& text)
    {
        return AdManager::isWebAddress (text) ? text : juce::String();
    }
}

AdManager::AdManager (AdService serviceToUse)
    : service (std::move (serviceToUse))
{
}

AdManager::~AdManager()
{
    // All three are asked to stop before any is waited for, so their
    // cancellations run side by side, and share one short wait.
    askToStop (adFetchThread);
    askToStop (viewRegistrationThread);
    askToStop (imageFetchThread);

    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (shutdownWaitMilliseconds);
    waitUntil (deadline, adFetchThread);
    waitUntil (deadline, viewRegistrationThread);
    waitUntil (deadline, imageFetchThread);

    // Whatever still runs is deleted later, off this thread, once it ends.
    ThreadRetirement::retire (std::move (adFetchThread));
    ThreadRetirement::retire (std::move (viewRegistrationThread));
    ThreadRetirement::retire (std::move (imageFetchThread));
}

bool AdManager::isWebAddress (const juce::String& text)
{
    if (text.length() > maxWebAddressLength || holdsControlOrSpace (text))
        return false;

    for (const char* scheme : { "http://", "https://" })
        if (text.startsWithIgnoreCase (scheme) && text.length() > juce::String (scheme).length())
            return true;

    return false;
}

juce::String AdManager::readClientValue() const
{
    return settingsManager.getValue (service.clientSettingsKey);
}

void AdManager::fetchAdvertisement()
{
    try
    {
        if (adFetchThread != nullptr && adFetchThread->isThreadRunning())
            return;

        const auto clientValue = readClientValue();
        const auto requestValue = service.requestValue;

        if (clientValue.isEmpty() || requestValue.isEmpty())
            return;

        const juce::Component::SafePointer<AdManager> safeThis (this);
        adFetchCallback = [safeThis] (juce::String text)
        {
            // Handled in a later message, once the fetcher's thread has ended.
            juce::MessageManager::callAsync ([safeThis, text]
            {
                if (auto* manager = safeThis.getComponent())
                    manager->handleAdvertisementReply (text);
            });
        };

        const WebParameters parameters { { service.requestParameter, requestValue },
                                         { service.clientParameter, clientValue } };

        adFetchThread = std::make_unique<AsyncWebFetcher> (juce::URL (service.requestAddress),
                                                           parameters,
                                                           [callback = adFetchCallback] (const juce::String& text) { callback (text); },
                                                           service.requestMethod);
        adFetchThread->startThread (juce::Thread::Priority::normal);
    }
    catch (const std::exception&)
    {
    }
}

void AdManager::handleAdvertisementReply (const juce::String& text)
{
    try
    {
        stopIfRunning (adFetchThread);

        const JsonPreScan scan (text);

        if (! scan.fitsTheParser())
            return;

        const auto reply = juce::JSON::parse (scan.textToParse());
        auto* object = reply.getDynamicObject();

        if (object == nullptr || object->getProperties().isEmpty())
            return;

        const auto publicId = readField (*object, "ad_public_id");
        const auto copy = readField (*object, "ad_copy");
        const auto copyHighlighted = readField (*object, "ad_copy_highlighted");
        const auto image = readField (*object, "image_url");
        const auto link = readField (*object, "link_url");
        const auto buttonText = readField (*object, "link_button_text");

        if (! fitsOnThePanel ({ &copy, &copyHighlighted, &buttonText }) || publicId.length() > maxPublicIdLength)
            return;

        adPublicId = publicId;
        adCopy = copy;
        adCopyHighlighted = copyHighlighted;
        imageUrl = webAddressOrNothing (image);
        linkUrl = webAddressOrNothing (link);
        linkButtonText = buttonText;

        fetchImageFromUrl();
    }
    catch (const std::exception&)
    {
    }
}

void AdManager::fetchImageFromUrl()
{
    try
    {
        // A download still under way is cancelled, never waited for here.
        stopAndRetire (imageFetchThread);

        const juce::Component::SafePointer<AdManager> safeThis (this);
        imageFetchCallback = [safeThis] (juce::Image picture)
        {
            juce::MessageManager::callAsync ([safeThis, picture]
            {
                if (auto* manager = safeThis.getComponent())
                    manager->handlePicture (picture);
            });
        };

        // An empty address is attempted all the same: it fails at connect
        // and delivers a null picture, which completes the advertisement.
        // The fetcher parses the address on its own thread.
        imageFetchThread = std::make_unique<AsyncImageFetcher> (imageUrl,
                                                                [callback = imageFetchCallback] (const juce::Image& picture) { callback (picture); });
        imageFetchThread->startThread (juce::Thread::Priority::normal);
    }
    catch (const std::exception&)
    {
    }
}

void AdManager::handlePicture (const juce::Image& picture)
{
    try
    {
        stopIfRunning (imageFetchThread);
        adImage = picture;

        if (onAdLoaded)
            onAdLoaded();
    }
    catch (const std::exception&)
    {
    }
}

void AdManager::registerAdView()
{
    try
    {
        const auto clientValue = readClientValue();

        if (clientValue.isEmpty() || adPublicId.isEmpty())
            return;

        const juce::Component::SafePointer<AdManager> safeThis (this);
        viewRegistrationCallback = [safeThis] (juce::String)
        {
            // Sent and forgotten: only the finished thread is tidied up.
            juce::MessageManager::callAsync ([safeThis]
            {
                if (auto* manager = safeThis.getComponent())
                    stopIfRunning (manager->viewRegistrationThread);
            });
        };

        const WebParameters parameters { { service.viewParameter, adPublicId },
                                         { service.clientParameter, clientValue } };

        // A registration still under way is cancelled, as before, but never waited for here.
        stopAndRetire (viewRegistrationThread);

        viewRegistrationThread = std::make_unique<AsyncWebFetcher> (juce::URL (service.viewAddress),
                                                                    parameters,
                                                                    [callback = viewRegistrationCallback] (const juce::String& text) { callback (text); },
                                                                    HiddenTexts::postMethod());
        viewRegistrationThread->startThread (juce::Thread::Priority::normal);
    }
    catch (const std::exception&)
    {
    }
}
