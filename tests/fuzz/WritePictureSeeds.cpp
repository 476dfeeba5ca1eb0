// Writes the seed files of the picture fuzzer into the folder given: small
// valid pictures of each kind, valid pictures carrying decompression bombs,
// and the damaged and hostile files of the tests, except those above 100 KB
// (they are built in the tests instead).

#include "web/PictureFiles.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    auto seeds = PictureFiles::validPictures();

    for (auto& bombed : PictureFiles::bombedPictures())
        seeds.push_back (std::move (bombed));

    for (auto& hostile : PictureFiles::hostilePictures())
    {
        const auto name = hostile.name.replace (",", "").replace (" ", "-").toLowerCase();
        seeds.push_back ({ "refused-" + name, std::move (hostile.bytes) });
    }

    for (const auto& seed : seeds)
    {
        if (seed.bytes.getSize() > 100 * 1024)
        {
            std::cout << "left out (" << seed.bytes.getSize() << " bytes): " << seed.name << "\n";
            continue;
        }

        if (! folder.getChildFile (seed.name).replaceWithData (seed.bytes.getData(), seed.bytes.getSize()))
            return 1;
    }

    return 0;
}
