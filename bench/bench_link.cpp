// The multi-unit link: the receive assembler's throughput beside the
// line's 3840 bytes a second (38400 baud, 10 bits a byte), and the
// encoding and decoding of each command's frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizPacket.h"

namespace {

constexpr double kLineBytesPerSecond = 38400.0 / 10;

// A message of `command` with every numeric field non-zero and a text.
linkcodec::Message Sample(uint8_t command)
{
    linkcodec::Message m;
    m.command = command;
    for (int s = 0; s < linkcodec::kSlots; ++s)
        m.value[size_t(s)] = 0x1234567 * (s + 1);
    if (command == linkcodec::kEditSlaves)
        m.value[0] = linkcodec::kPasteOperation;
    if (command == linkcodec::kSetParameter)
        m.value[0] = 22;
    m.text = "Take five";
    for (int k = 0; k < linkcodec::kMaxPastePoints; ++k)
        m.paste.push_back({int64_t(k) << 33, uint8_t(k)});
    m.raw.assign(60, 0x5A);
    return m;
}

std::vector<unsigned char> Stream()
{
    std::vector<unsigned char> bytes;
    for (int command = 0; command < linkcodec::kCommands; ++command) {
        RovazUrizPacket p(0, 0);
        (void)linkcodec::Encode(Sample(uint8_t(command)), p);
        bytes.insert(bytes.end(), p.Data(), p.Data() + p.PacketSize());
    }
    return bytes;
}

void BM_LinkAssembler(benchmark::State &state)
{
    std::vector<unsigned char> bytes = Stream();
    RovazUrizPacket packet(0, 0);
    RovazUrizRephaser rephaser;
    int frames = 0;
    for (auto _ : state) {
        for (unsigned char b : bytes)
            if (RovazUrizReceiveByte(packet, rephaser, b, nullptr) == RovazUrizPacket::kComplete) {
                ++frames;
                packet.Reset();
            }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    // Seconds of a full line's traffic assembled per second: how many
    // times faster than the line the assembler runs.
    state.counters["x_line_rate"] =
        benchmark::Counter(double(bytes.size()) / kLineBytesPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LinkAssembler);

void BM_LinkEncode(benchmark::State &state)
{
    linkcodec::Message m = Sample(uint8_t(state.range(0)));
    RovazUrizPacket p(0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(linkcodec::Encode(m, p));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LinkEncode)->DenseRange(0, linkcodec::kCommands - 1);

void BM_LinkDecode(benchmark::State &state)
{
    RovazUrizPacket p(0, 0);
    (void)linkcodec::Encode(Sample(uint8_t(state.range(0))), p);
    linkcodec::Message m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(linkcodec::Decode(p, &m));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LinkDecode)->DenseRange(0, linkcodec::kCommands - 1);

}  // namespace

BENCHMARK_MAIN();
