#include "fixtures/PciRig.h"

#include "core/adapters/Census.h"
#include "platform/linux/udev/UdevAdapterSource.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

constexpr int kGpus = 16;

// A rig of `total` PCI devices of which 16 are display adapters, spread over the buses as a
// mining rig's risers put them; the rest are bridges, USB, network and audio functions.
bool BuildRig(UMockdevTestbed* testbed, int total) {
    const unsigned others[] = {0x060400, 0x0c0330, 0x020000, 0x040300, 0x010802};
    const int stride = total / kGpus;
    for (int n = 0; n < total; ++n) {
        PciDevice device{RigSlot(n),          others[n % 5], 0x8086, 0x1000u + unsigned(n % 4096),
                         "Intel Corporation", "Some device"};
        if (n % stride == 0 && n / stride < kGpus) {
            device = {RigSlot(n),
                      0x030000,
                      0x10de,
                      0x2206,
                      "NVIDIA Corporation",
                      "GA102 [GeForce RTX 3080]"};
        }
        if (!AddPciDevice(testbed, device)) {
            return false;
        }
    }
    return true;
}

// BM_Census: the census after a uevent, by the source the program keeps for its run.
// BM_FirstCensus: the first one, by a fresh source (at start-up).
void RunCensus(benchmark::State& state, bool fresh) {
    const int total = static_cast<int>(state.range(0));
    UmockdevBed bed;
    if (!BuildRig(bed.get(), total)) {
        state.SkipWithError("umockdev refused the rig");
        return;
    }
    UdevAdapterSource kept;
    int count = 0;
    for (auto _ : state) {
        std::optional<UdevAdapterSource> own;
        if (fresh) {
            own.emplace();
        }
        const CensusTree tree = TakeAdapterCensus(fresh ? *own : kept);
        count = tree.AdapterCount();
        benchmark::DoNotOptimize(count);
    }
    if (count != kGpus) {
        state.SkipWithError("wrong adapter count (not under umockdev-wrapper?)");
    }
    state.counters["adapters"] = count;
    state.SetComplexityN(total);
}

void BM_Census(benchmark::State& state) {
    RunCensus(state, false);
}
void BM_FirstCensus(benchmark::State& state) {
    RunCensus(state, true);
}

BENCHMARK(BM_Census)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FirstCensus)->Arg(100)->Arg(800)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
