// The sound decoders through the player's memory readers: the first byte picks the decoder (streams:
// WAV/OGG/FLAC/MP3; modules), the rest is the file. A bounded amount is decoded, with one rewind.
#include "FuzzSupport.h"
#include "sound/Decoder.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    return Fuzz::Run(data + 1, size - 1,
                     [selector](std::span<const uint8_t> bytes)
                     {
                         const uint32_t channels = (selector & 2) ? 1 : 2;
                         std::unique_ptr<Sound::CDecoder> decoder;
                         switch (selector % 4)
                         {
                         case 0:
                             decoder = Sound::OpenStreamDecoder(bytes, channels);
                             break;
                         case 1:
                             decoder = Sound::OpenMpegDecoder(bytes, channels);
                             break;
                         case 2:
                             decoder = Sound::OpenSndfileDecoder(bytes, channels);
                             break;
                         default:
                             decoder = Sound::OpenModuleDecoder(bytes, channels, 44100, false);
                             break;
                         }
                         if (!decoder) return;
                         std::array<int16_t, 4096 * 2> buffer{};
                         for (int pass = 0; pass < 2; ++pass)
                         {
                             // About three seconds at most: enough to reach every block type.
                             for (int i = 0; i < 32 && decoder->Read(buffer.data(), 4096) > 0; ++i)
                             {
                             }
                             if (!decoder->Rewind()) break;
                         }
                     });
}
