// Peak resident memory of the process while it takes in a web reply: a
// plain 1 MiB text reply (the peer) beside replies sent with a gzip transfer
// encoding that decode to gigabytes of zeros, and replies whose trailer
// lines or chunk extension never end, on the text request and on the
// picture download. Each figure is the growth of the peak resident set
// (VmHWM, reset before every reply) over the resident set at the start of
// that reply. The server runs in a child process, so only the client counts.
//
//     build/bench/KeltoHaltdriftTransferMemory [--repetitions N]

#include "ForkedServer.h"

#include "web/FetchHarness.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureTestData.h"

#include <juce_events/juce_events.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
    constexpr double mebibyte = 1024.0 * 1024.0;
    constexpr juce::int64 oneGiB = juce::int64 (1) << 30;

    // A field of /proc/self/status in KiB.
    juce::int64 statusKiB (const char* field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return std::stoll (line.substr (std::string (field).size()));

        return -1;
    }

    // Makes the peak resident set start again from the current one.
    bool resetPeakResident()
    {
        std::ofstream clearRefs ("/proc/self/clear_refs");
        clearRefs << "5";
        clearRefs.flush();
        return clearRefs.good();
    }

    struct Scenario
    {
        const char* name;
        juce::String path;
        bool picture;
        double capBytes;
        std::function<bool (const juce::String& outcome)> isExpected;
    };

    // The outcome as text: the reply text, or "picture" / "" for a picture.
    juce::String fetch (const Scenario& scenario, const ForkedServer& server)
    {
        if (! scenario.picture)
            return WebTest::TextFetch (server.addressOf (scenario.path), {}, "GET").waitForText();

        const auto picture = WebTest::PictureFetch (server.addressOf (scenario.path)).waitForPicture();
        return picture.has_value() && picture->isValid() ? "picture" : "";
    }

    struct Measurement
    {
        double growthBytes;
        double milliseconds;
    };

    Measurement measure (const Scenario& scenario, const ForkedServer& server, bool& outcomeAsExpected)
    {
        resetPeakResident();
        const auto residentBefore = statusKiB ("VmRSS:");
        const auto start = juce::Time::getMillisecondCounterHiRes();

        outcomeAsExpected = scenario.isExpected (fetch (scenario, server)) && outcomeAsExpected;

        const auto milliseconds = juce::Time::getMillisecondCounterHiRes() - start;
        const auto peak = statusKiB ("VmHWM:");
        return { double (peak - residentBefore) * 1024.0, milliseconds };
    }

    struct Spread
    {
        double median, lowest, highest;
    };

    Spread spreadOf (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return { values[values.size() / 2], values.front(), values.back() };
    }

    void setUpReplies (LoopbackHttpServer& server)
    {
        const auto plain = juce::String::repeatedString ("x", 1024 * 1024);
        server.setReply ("/plain", LoopbackHttpServer::json (plain));

        const juce::String smallJson ("{\"a\":1}");
        server.setReply ("/text-bomb", LoopbackHttpServer::gzipped ({ smallJson.toRawUTF8(), smallJson.getNumBytesAsUTF8() },
                                                                    "application/json", oneGiB));
        server.setReply ("/picture-bomb", LoopbackHttpServer::gzipped (PictureTestData::png (24, 24), "image/png", 4 * oneGiB));

        using Behaviour = LoopbackHttpServer::Behaviour;

        for (const auto& [path, behaviour] : { std::pair { "/trailers", Behaviour::endlessTrailers },
                                               std::pair { "/extension", Behaviour::endlessChunkExtension } })
        {
            auto endless = LoopbackHttpServer::json (smallJson);
            endless.behaviour = behaviour;
            server.setReply (path, endless);
        }
    }

    int repetitionsFrom (int argc, char** argv)
    {
        for (int i = 1; i + 1 < argc; ++i)
            if (std::string (argv[i]) == "--repetitions")
                return std::max (1, std::atoi (argv[i + 1]));

        return 5;
    }
}

int main (int argc, char** argv)
{
    const int repetitions = repetitionsFrom (argc, argv);

    // Blocks from 64 KiB up are mapped and unmapped on their own, so the
    // resident set follows what a reply holds rather than what the allocator
    // kept from an earlier one.
    mallopt (M_MMAP_THRESHOLD, 64 * 1024);
    mallopt (M_TRIM_THRESHOLD, 128 * 1024);

    // Forked before JUCE starts any thread.
    const ForkedServer server (setUpReplies);

    if (! server.isRunning())
    {
        std::fprintf (stderr, "the loopback server did not start\n");
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto isEmpty = [] (const juce::String& outcome) { return outcome.isEmpty(); };
    const std::vector<Scenario> scenarios {
        { "plain 1 MiB text reply (the peer)",           "/plain",        false, 1.0 * mebibyte,
          [] (const juce::String& outcome) { return outcome.length() == 1024 * 1024; } },
        { "text request, gzip of 1 GiB of zeros",        "/text-bomb",    false, 1.0 * mebibyte, isEmpty },
        { "picture, gzip of a picture and 4 GiB of zeros", "/picture-bomb", true,  8.0 * mebibyte, isEmpty },
        { "text request, endless trailer lines",         "/trailers",     false, 1.0 * mebibyte, isEmpty },
        { "text request, an endless chunk extension",    "/extension",    false, 1.0 * mebibyte, isEmpty },
        { "picture, endless trailer lines",              "/trailers",     true,  8.0 * mebibyte, isEmpty },
        { "picture, an endless chunk extension",         "/extension",    true,  8.0 * mebibyte, isEmpty },
    };

    // libcurl's and the TLS library's one-time set-up is not part of any reply.
    bool warmUpAsExpected = true;
    measure (scenarios.front(), server, warmUpAsExpected);

    std::vector<std::vector<double>> growth (scenarios.size()), ratio (scenarios.size()), time (scenarios.size());
    std::vector<bool> asExpected (scenarios.size(), true);

    for (int repetition = 0; repetition < repetitions; ++repetition)
    {
        std::vector<Measurement> round;

        for (size_t i = 0; i < scenarios.size(); ++i)
        {
            bool expected = true;
            round.push_back (measure (scenarios[i], server, expected));
            asExpected[i] = asExpected[i] && expected;
        }

        for (size_t i = 0; i < scenarios.size(); ++i)
        {
            growth[i].push_back (round[i].growthBytes / mebibyte);
            ratio[i].push_back (round[i].growthBytes / std::max (1.0, round.front().growthBytes));
            time[i].push_back (round[i].milliseconds);
        }
    }

    std::printf ("Peak resident growth during one reply, %d repetitions; median (lowest-highest); "
                 "each ratio is taken within one repetition.\n\n", repetitions);
    std::printf ("| reply | cap | peak growth, MiB | x the peer | within cap + 2 MiB | outcome as expected | ms |\n");
    std::printf ("|---|---|---|---|---|---|---|\n");

    bool allWithin = true;

    for (size_t i = 0; i < scenarios.size(); ++i)
    {
        const auto g = spreadOf (growth[i]);
        const auto r = spreadOf (ratio[i]);
        const auto t = spreadOf (time[i]);
        const auto limit = scenarios[i].capBytes / mebibyte + 2.0;
        const bool within = g.highest <= limit;
        allWithin = allWithin && within && asExpected[i];

        std::printf ("| %s | %.0f MiB | %.2f (%.2f-%.2f) | %.2f (%.2f-%.2f) | %s | %s | %.0f (%.0f-%.0f) |\n",
                     scenarios[i].name, scenarios[i].capBytes / mebibyte,
                     g.median, g.lowest, g.highest, r.median, r.lowest, r.highest,
                     within ? "yes" : "no", asExpected[i] ? "yes" : "no",
                     t.median, t.lowest, t.highest);
    }

    return allWithin ? 0 : 2;
}
