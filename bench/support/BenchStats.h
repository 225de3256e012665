#pragma once

#include <vector>

// The figures the benchmarks print of their samples.
class BenchStats
{
public:
    // The sample below which the share p (0 to 1) of them lie: p 0.5 the median, 1.0 the largest;
    // 0 when there are none.
    static double percentile(std::vector<double> values, double p);
};
