// wav_compare: tells whether two WAV files hold the same sound, allowing each
// sample to differ by one (two builds of a decoder may round differently),
// and the same chunks besides (the tags) byte for byte.
//
//   wav_compare A.wav B.wav     exit 0 when format and length are equal,
//                               every sample is within 1 and the other chunks
//                               are equal; prints why not
#include <cstdio>
#include <cstdlib>

#include "audio.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wav_compare A.wav B.wav\n");
        return 2;
    }
    try {
        const testsupport::WavFile a = testsupport::readWav(argv[1]);
        const testsupport::WavFile b = testsupport::readWav(argv[2]);
        if (a.formatTag != b.formatTag || a.channels != b.channels || a.sampleRate != b.sampleRate ||
            a.bitsPerSample != b.bitsPerSample || a.channelMask != b.channelMask) {
            std::printf("formats differ: %u ch %u Hz against %u ch %u Hz\n", a.channels, a.sampleRate, b.channels,
                        b.sampleRate);
            return 1;
        }
        if (a.samples.size() != b.samples.size()) {
            std::printf("lengths differ: %zu against %zu samples\n", a.samples.size(), b.samples.size());
            return 1;
        }
        std::size_t apart = 0;
        for (std::size_t i = 0; i < a.samples.size(); ++i)
            apart += std::abs(a.samples[i] - b.samples[i]) > 1;
        if (apart > 0) {
            std::printf("%zu of %zu samples differ by more than 1\n", apart, a.samples.size());
            return 1;
        }
        if (a.otherChunks != b.otherChunks) {
            std::printf("the chunks besides the sound differ\n");
            return 1;
        }
        std::printf("same sound: %zu frames, %u ch, %u Hz; %zu other chunks\n", a.frames(), a.channels, a.sampleRate,
                    a.otherChunks.size());
        return 0;
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
