// The cost of one login's scan, without process start-up or the kernel: a
// user file held by the in-memory host.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/fakeplatform.h"

namespace {

std::string Users(long count) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count) * 18);
  for (long i = 1; i <= count; ++i) {
    char name[24];
    int length = std::snprintf(name, sizeof name, "U%07ld", i);
    std::string record(18, '\0');
    record[0] = static_cast<char>(length);
    record.replace(1, static_cast<std::size_t>(length), name, static_cast<std::size_t>(length));
    bytes += record;
  }
  return bytes;
}

void LoginOfTheLastUser(benchmark::State& state) {
  korvelin::testing::FakePlatform host;
  host.AddFile("Korvelin.usr", Users(state.range(0)));
  host.AddFile("Korvelin.ini", "MaxViews = 65535\r\n");
  char name[24];
  std::snprintf(name, sizeof name, "U%07ld", static_cast<long>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvelin::testing::RunWith(host, name));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 18);
}
BENCHMARK(LoginOfTheLastUser)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
