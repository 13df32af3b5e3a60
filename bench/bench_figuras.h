/*
 * Sorts a copy of the samples and picks both figures by nearest rank, without interpolating.
 */
#pragma once

// The median and 99th percentile the benchmarks print.

#include <algorithm>
#include <cmath>
#include <vector>

struct Figures
{
    double median = 0;
    double p99 = 0;
};

inline Figures figures(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // Ten values give indexes 4 and 9; an empty vector makes at() throw.
        return values.at(std::min(values.size() - 1, size_t(std::ceil(q * double(values.size()))) - 1));
    };
    return {at(0.5), at(0.99)};
}
