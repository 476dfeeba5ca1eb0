// libFuzzer target: any bytes from the network must decode to a picture within
// the side limit or to a null image, without a crash, a leak or a long wait.

#include "web/NetworkPictureDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    constexpr int maxSide = 4096;
    const auto picture = NetworkPictureDecoder::decode (data, size, maxSide);

    if (picture.isValid() && (picture.getWidth() > maxSide || picture.getHeight() > maxSide))
        std::abort();

    return 0;
}
