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

    // The panel draws its texts on one line, unscaled: a very long one costs
    // seconds per paint, and a longer one still overflows the renderer.
    constexpr int maxDrawnTextLength = 1000;

    // The id is sent back in the view registration's form; no real id comes
    // near this.
    constexpr int maxPublicIdLength = 1000;

    // Far beyond any real address, and short enough for juce::URL's parse of
    // its query, which is quadratic, to stay within tens of milliseconds.
    constexpr int maxWebAddressLength = 8192;

    // A result stops the worker that posted it, which has just finished;
    // one started after it runs on.
    template <typename Fetcher>
    void stopIfItPosted (const std::unique_ptr<Fetcher>& fetcher, int heldRequest, int postingRequest)
    {
        if (heldRequest == postingRequest && fetcher != nullptr && fetcher->isThreadRunning())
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

// No wait at all, so that a host closing many editors at once is not held
// up by any of them: a worker still running is deleted later, off this
// thread, once it ends. What it may still post finds this manager gone.
AdManager::~AdManager()
{
    stopAndRetire (adFetchThread);
    stopAndRetire (viewRegistrationThread);
    stopAndRetire (imageFetchThread);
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
        const int request = ++lastRequestNumber;
        adFetchCallback = [safeThis, request] (juce::String text)
        {
            // Handled in a later message, once the fetcher's thread has ended.
            juce::MessageManager::callAsync ([safeThis, request, text]
            {
                if (auto* manager = safeThis.getComponent())
                    manager->handleAdvertisementReply (text, request);
            });
        };

        const WebParameters parameters { { service.requestParameter, requestValue },
                                         { service.clientParameter, clientValue } };

        adFetchThread = std::make_unique<AsyncWebFetcher> (juce::URL (service.requestAddress),
                                                           parameters,
                                                           [callback = adFetchCallback] (const juce::String& text) { callback (text); },
                                                           service.requestMethod);
        adFetchRequest = request;
        adFetchThread->startThread (juce::Thread::Priority::normal);
    }
    catch (const std::exception&)
    {
    }
}

void AdManager::handleAdvertisementReply (const juce::String& text, int request)
{
    try
    {
        stopIfItPosted (adFetchThread, adFetchRequest, request);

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
        const int request = ++lastRequestNumber;
        imageFetchCallback = [safeThis, request] (juce::Image picture)
        {
            juce::MessageManager::callAsync ([safeThis, request, picture]
            {
                if (auto* manager = safeThis.getComponent())
                    manager->handlePicture (picture, request);
            });
        };

        // An empty address is attempted all the same: it fails at connect
        // and delivers a null picture, which completes the advertisement.
        // The fetcher parses the address on its own thread.
        imageFetchThread = std::make_unique<AsyncImageFetcher> (imageUrl,
                                                                [callback = imageFetchCallback] (const juce::Image& picture) { callback (picture); });
        imageFetchRequest = request;
        imageFetchThread->startThread (juce::Thread::Priority::normal);
    }
    catch (const std::exception&)
    {
    }
}

void AdManager::handlePicture (const juce::Image& picture, int request)
{
    try
    {
        stopIfItPosted (imageFetchThread, imageFetchRequest, request);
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
        const int request = ++lastRequestNumber;
        viewRegistrationCallback = [safeThis, request] (juce::String)
        {
            // Sent and forgotten: only the finished thread is tidied up.
            juce::MessageManager::callAsync ([safeThis, request]
            {
                if (auto* manager = safeThis.getComponent())
                    stopIfItPosted (manager->viewRegistrationThread, manager->viewRegistrationRequest, request);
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
        viewRegistrationRequest = request;
        viewRegistrationThread->startThread (juce::Thread::Priority::normal);
    }
    catch (const std::exception&)
    {
    }
}
