/*
 * tempos records one steady-clock time in milliseconds for each call of its function. mediana and
 * percentil take the samples by value and sort their own copy, so the caller's order is kept.
 * figura flushes after each line.
 */
#pragma once
// Small timing helpers: medians over repeated runs, printed as
// "name value unit" lines for scripts/bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

inline double agoraMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double mediana(std::vector<double> v)
{
    // An empty sample gives 0 rather than failing on an empty index.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    // With an even count the two middle values are averaged: four samples give (v[1]+v[2])/2, and
    // five give v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double percentil(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank. p=99 over 1000 samples gives 0.99*999+0.5 = 989.51, which is
    // index 989.
    size_t i = size_t(p / 100.0 * double(v.size() - 1) + 0.5);
    // The clamp keeps p above 100 on the last element.
    return v[std::min(i, v.size() - 1)];
}

inline std::vector<double> tempos(int n, const std::function<void()>& f)
{
    std::vector<double> t;
    t.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        double a = agoraMs();
        f();
        t.push_back(agoraMs() - a);
    }
    return t;
}

inline void figura(const char* nome, double valor, const char* unidade)
{
    std::printf("%s %.4g %s\n", nome, valor, unidade);
    std::fflush(stdout);
}
