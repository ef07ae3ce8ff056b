// The per-packet path on an in-memory stream, without file I/O: every step
// that a packet passes, in analysis and in modification mode.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/packet_loop.h"
#include "state/run_settings.h"
#include "state/stream_state.h"
#include "stream_generator.h"

namespace {

constexpr uint64_t kPackets = 50000;  // about 9 MB

const std::vector<uint8_t>& stream() {
  static const std::vector<uint8_t> bytes = generateStreamBytes(kPackets, 1);
  return bytes;
}

void runPackets(benchmark::State& run, bool analysisMode) {
  std::vector<uint8_t> bytes = stream();
  RunSettings settings;
  settings.analysisMode = analysisMode;
  settings.pcrOffset = 18273;
  for (uint16_t pid : {0, 256, 257, 4096, 8191}) {
    settings.ptsOffsets.entry(pid) = -18273;
    settings.ccOffsets.entry(pid) = 3;
  }
  for (auto _ : run) {
    StreamState state;
    for (size_t offset = 0; offset + 188 <= bytes.size(); offset += 188) {
      processPacket(state, settings, bytes.data() + offset);
    }
    benchmark::DoNotOptimize(state.ccLast.size());
  }
  run.SetItemsProcessed(static_cast<int64_t>(run.iterations() * kPackets));
  run.SetBytesProcessed(static_cast<int64_t>(run.iterations() * kPackets * 188));
}

void BM_AnalysisPerPacket(benchmark::State& run) { runPackets(run, true); }
void BM_ModificationPerPacket(benchmark::State& run) { runPackets(run, false); }

BENCHMARK(BM_AnalysisPerPacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModificationPerPacket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
