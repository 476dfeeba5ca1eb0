#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/SettingsManager.h"
#include "web/AdService.h"
#include "web/AsyncImageFetcher.h"
#include "web/AsyncWebFetcher.h"

#include <functional>
#include <memory>

// Fetches the advertisement that the editor's panel shows: the request, the
// reply's six fields, the picture the reply names, and the view registration
// sent when the user dismisses the panel. The requests run on worker threads;
// everything here runs on the message thread.
//
// Nothing is ever sent while the settings file holds no client value. A reply
// whose panel texts (the copy, its highlighted part, the link button's text)
// or whose id run past 1,000 characters is treated as a failed one, and so is
// one that JsonPreScan finds too deep or too large for JUCE's parser. A value
// that is an object or an array reads as empty text, and so does a number
// that the parser would alter (an integer beyond 64 bits, 1e999).
//
// It is a component only so that deferred results can hold a SafePointer to
// it; it is never shown.
class AdManager : public juce::Component
{
public:
    explicit AdManager (AdService service = {});

    // Stops the three workers without waiting for any: each running one is
    // asked to exit, its stream cancelled, and it is handed to the
    // ThreadRetirement, which deletes it once its thread has ended.
    ~AdManager() override;

    // Starts the advertisement request, unless one is running or the client
    // value or the fixed request value is empty.
    void fetchAdvertisement();

    // Starts the download of the picture at imageUrl; a failed download
    // delivers a null picture.
    void fetchImageFromUrl();

    // Sends the view registration when both the advertisement's id and the
    // client value are known; the reply is not used.
    void registerAdView();

    SettingsManager settingsManager;
    std::unique_ptr<AsyncWebFetcher> adFetchThread;
    std::unique_ptr<AsyncImageFetcher> imageFetchThread;
    std::unique_ptr<AsyncWebFetcher> viewRegistrationThread;
    std::function<void (juce::String)> adFetchCallback;
    std::function<void (juce::Image)> imageFetchCallback;
    std::function<void (juce::String)> viewRegistrationCallback;

    // Called once the picture attempt has ended, with or without a picture.
    std::function<void()> onAdLoaded;

    juce::String adPublicId;
    juce::String adCopy;
    juce::String adCopyHighlighted;
    juce::String imageUrl;      // empty unless it is a usable web address (see below)
    juce::Image adImage;        // null until it arrives, and when the download failed
    juce::String linkUrl;       // empty unless it is a usable web address (see below)
    juce::String linkButtonText;

    // Only these addresses are opened or fetched; any other text in a reply
    // (a file path, another scheme) counts as no address at all, and so does
    // one longer than 8,192 characters or holding a space or a control
    // character.
    static bool isWebAddress (const juce::String& text);

private:
    void handleAdvertisementReply (const juce::String& text, int request);
    void handlePicture (const juce::Image& picture, int request);
    juce::String readClientValue() const;

    AdService service;

    // The request each worker carries, so that a result stops only the
    // worker that posted it, never one started after it.
    int lastRequestNumber = 0;
    int adFetchRequest = 0;
    int imageFetchRequest = 0;
    int viewRegistrationRequest = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdManager)
};
