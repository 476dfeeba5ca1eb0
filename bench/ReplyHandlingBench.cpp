// Message-thread time of taking in an advertisement: the real AdManager
// against the tests' loopback server, for the costliest replies within the
// 1 MiB cap beside a plain one, and the delivery and first paint of a
// 4096 x 4096 picture beside a small one. Only the message thread's own CPU
// time is counted (the reply is handled once the request's thread has ended),
// so the transfer and the picture download are left out.

#include <benchmark/benchmark.h>

#include "web/AdComponent.h"
#include "web/AdManager.h"
#include "web/JsonPreScan.h"
#include "web/LoopbackHttpServer.h"
#include "web/WebTestSupport.h"

#include <ctime>
#include <functional>

namespace
{
    double messageThreadMilliseconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    const juce::String fields ("\"ad_public_id\":\"ad-1\",\"ad_copy\":\"Try Kelto Drums\",\"ad_copy_highlighted\":\"Kelto\","
                               "\"link_url\":\"https://example.com/drums\",\"link_button_text\":\"Learn more\"");

    juce::String withMembers (int count)
    {
        juce::MemoryOutputStream members;

        for (int i = 0; i < count; ++i)
            members << ",\"k" << (1000000 - i) << "\":1";

        return "{" + fields + members.toString() + "}";
    }

    juce::String reply (int shape)
    {
        switch (shape)
        {
            case 1:  return withMembers (96000);        // 1.15 MB of short keys: over the cap, so no text arrives
            case 2:  return withMembers (JsonPreScan::maxMembers - 5);
            case 3:  return "{" + fields + ",\"list\":[" + juce::String::repeatedString ("{},", JsonPreScan::maxValues / 2 - 4) + "{}]}";
            case 4:  return "{" + fields + ",\"x\":\"" + juce::String::repeatedString ("\\u20ac", 174000) + "\"}";
            case 5:  return "{" + fields + ",\"image_url\":\"http://127.0.0.1:9/p.png?" + juce::String::repeatedString ("&", 8192 - 30) + "\"}";
            default: return "{" + fields + "}";
        }
    }

    const char* shapeNames[] = { "plain reply", "96,000 keys", "members at the limit", "values at the limit",
                                 "1 MiB of \\u escapes", "8,192-character image_url" };

    void BM_ReplyHandling (benchmark::State& state)
    {
        const int shape = (int) state.range (0);
        state.SetLabel (shapeNames[shape]);
        WebTest::storeClientValue ("client-7f3a");
        LoopbackHttpServer server;
        const auto service = AdService().withBaseAddress (server.baseAddress());
        server.setReply (WebTest::pathOf (service.requestAddress), LoopbackHttpServer::json (reply (shape)));

        for (auto _ : state)
        {
            AdManager manager (service);
            manager.fetchAdvertisement();

            // Only the handling counts: the transfer runs on the worker.
            while (manager.adFetchThread->isThreadRunning())
                juce::Thread::sleep (1);

            const auto start = messageThreadMilliseconds();
            WebTest::drainPostedWork (1);
            state.SetIterationTime ((messageThreadMilliseconds() - start) / 1000.0);
        }
    }

    void BM_PictureDelivery (benchmark::State& state)
    {
        const int side = (int) state.range (0);
        juce::Image picture (juce::Image::ARGB, side, side, true);
        juce::Graphics (picture).fillCheckerBoard (picture.getBounds().toFloat(), 64.0f, 64.0f,
                                                  juce::Colours::orange, juce::Colours::navy);

        for (auto _ : state)
        {
            AdComponent panel;
            panel.setBounds (0, 0, 742, 446);
            panel.adManager->adCopy = "Try Kelto Drums";

            const auto start = messageThreadMilliseconds();
            panel.adManager->adImage = picture;   // what the manager does with a delivered picture
            panel.adManager->onAdLoaded();
            benchmark::DoNotOptimize (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f));
            state.SetIterationTime ((messageThreadMilliseconds() - start) / 1000.0);
        }
    }
}

BENCHMARK (BM_ReplyHandling)->DenseRange (0, 5)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5)->Repetitions (5);
BENCHMARK (BM_PictureDelivery)->Arg (48)->Arg (4096)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3)->Repetitions (5);
