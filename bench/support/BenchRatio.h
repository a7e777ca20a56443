// SPDX-License-Identifier: GPL-3.0-or-later
// A console reporter that, after the usual table, prints the ratio of the
// real times of named pairs of cases measured in the same run, against
// their targets: a speed target is a ratio, so that a machine busy with
// other work slows both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace peruka::bench {

struct RatioTarget {
    std::string numerator;   // a case's name without its "/iterations:N"
    std::string denominator;
    double atMost = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<RatioTarget> targets) : targets_(std::move(targets)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            if (const auto cut = name.find("/iterations:"); cut != std::string::npos)
                name.resize(cut);
            times_[name].push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const RatioTarget& t : targets_) {
            const double a = Median(t.numerator), b = Median(t.denominator);
            if (a <= 0 || b <= 0) {
                std::printf("%s / %s: not measured\n", t.numerator.c_str(), t.denominator.c_str());
                continue;
            }
            std::printf("%s / %s: %.2f (target at most %.2f)%s\n", t.numerator.c_str(), t.denominator.c_str(), a / b,
                        t.atMost, a / b <= t.atMost ? "" : "  MISSED");
        }
    }

private:
    double Median(const std::string& name) const
    {
        const auto it = times_.find(name);
        if (it == times_.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    std::vector<RatioTarget> targets_;
    std::map<std::string, std::vector<double>> times_;
};

} // namespace peruka::bench
