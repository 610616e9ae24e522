/*
 * Opens the headless OpenGL device on its first driver and first device type with a black clear,
 * and turns the frame times that CFrameSplit adds up into per-frame benchmark counters. Both
 * report methods expect the totals of one whole benchmark run and divide them by its iteration
 * count.
 */
#include "support/HeadlessBench.h"

void OpenHeadless(CGLDevice& device, int width, int height)
{
    CRenderDriver* driver = device.GetDriver(0);
    device.SelectDriver(driver);
    // at() throws std::out_of_range when the first driver lists no device type.
    device.SelectDevice(&driver->types.at(0));
    device.Open(nullptr, false, width, height, 32);
    device.SetClearColorBuffer(true);
    device.SetClearColor(0, 0, 0, 0);
}

std::unique_ptr<CGLDevice> OpenHeadlessDevice(int width, int height)
{
    auto device = std::make_unique<CGLDevice>(true);
    OpenHeadless(*device, width, height);
    return device;
}

void ReportFrameRate(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void CFrameSplit::Report(benchmark::State& state) const
{
    // Example: 100 iterations, 300 ms engine and 500 ms raster give engine_ms 3, raster_ms 5 and
    // fps 1000 * 100 / 800 = 125; with no time measured, fps is 0 rather than a division by zero.
    const double n = double(state.iterations());
    const double total = m_engineMs + m_rasterMs;
    state.counters["engine_ms"] = m_engineMs / n;
    state.counters["raster_ms"] = m_rasterMs / n;
    state.counters["fps"] = total > 0 ? 1000.0 * n / total : 0.0;
}

void CFrameSplit::ReportWaitShare(benchmark::State& state) const
{
    // Here fps is the benchmark's own rate, not derived from the split; the share of the example
    // above is 500 / 800 = 0.625.
    const double total = m_engineMs + m_rasterMs;
    ReportFrameRate(state);
    state.counters["gl_wait_share"] = total > 0 ? m_rasterMs / total : 0.0;
}
