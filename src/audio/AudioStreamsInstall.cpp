/*
 * Keeps one process-wide pointer, published with release and read with acquire, so a reader sees
 * the object as built before its installation.
 */
#include "audio/AudioStreams.h"

#include <atomic>

namespace {
std::atomic<AudioStreams *> installed{nullptr};
}

AudioStreams *AudioStreams::Installed() { return installed.load(std::memory_order_acquire); }

void AudioStreams::Install(AudioStreams *streams) { installed.store(streams, std::memory_order_release); }

void AudioStreams::Remove(AudioStreams *streams)
{
    AudioStreams *expected = streams;
    // A different pointer installed meanwhile stays.
    installed.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}
