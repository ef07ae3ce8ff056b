// Makes realistic transport streams of any size, deterministic from a seed:
// H.264-like video PES with PTS and DTS and the PCR on PID 256, AAC audio in
// ADTS frames of varied sizes on PID 257, PAT and PMT, and null packets.
#ifndef VANTREL_BENCH_STREAM_GENERATOR_H_
#define VANTREL_BENCH_STREAM_GENERATOR_H_

#include <cstdint>
#include <functional>
#include <vector>

// Calls emit with each 188-byte packet until `packets` have been made.
void generateStream(uint64_t packets, uint32_t seed,
                    const std::function<void(const uint8_t*)>& emit);

// The whole stream in memory.
std::vector<uint8_t> generateStreamBytes(uint64_t packets, uint32_t seed);

#endif  // VANTREL_BENCH_STREAM_GENERATOR_H_
