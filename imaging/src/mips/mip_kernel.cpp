#include "mips/mip_kernel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bimg::detail {
namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr double k_kaiser_beta = 4.0;

// sin(pi x) from its Taylor series after reducing x to [-1/2, 1/2]: only basic arithmetic, so
// the result does not depend on the C library.
double sin_pi(double x) {
    x -= 2.0 * std::floor((x + 1.0) * 0.5);  // now in [-1, 1)
    if (x > 0.5) {
        x = 1.0 - x;
    } else if (x < -0.5) {
        x = -1.0 - x;
    }
    const double t = k_pi * x;
    const double t2 = t * t;
    // Terms up to t^21: the first one left out is below 1e-19 for |t| <= pi / 2.
    double sum = 0.0;
    double term = t;
    for (int k = 1; k <= 21; k += 2) {
        sum += term;
        term = -term * t2 / static_cast<double>((k + 1) * (k + 2));
    }
    return sum;
}

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    return sin_pi(x) / (k_pi * x);
}

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
    const double q = x * x * 0.25;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term = term * q / static_cast<double>(k * k);
        sum += term;
        if (term < sum * 1e-17) {
            break;
        }
    }
    return sum;
}

std::uint32_t apply_edge(std::int64_t j, std::uint32_t size, MipEdge::Enum edge) {
    const auto n = static_cast<std::int64_t>(size);
    if (edge == MipEdge::Wrap) {
        std::int64_t m = j % n;
        return static_cast<std::uint32_t>(m < 0 ? m + n : m);
    }
    return static_cast<std::uint32_t>(j < 0 ? 0 : (j >= n ? n - 1 : j));
}

// Adds weight to the tap of source index `index` among taps[from, end), or appends one.
void add_tap(std::vector<AxisTap>& taps, std::size_t from, std::uint32_t index,
             std::int32_t weight) {
    for (std::size_t t = from; t < taps.size(); ++t) {
        if (taps[t].index == index) {
            taps[t].weight += weight;
            return;
        }
    }
    taps.push_back(AxisTap{index, weight});
}

}  // namespace

double mip_kernel_radius(MipFilter::Enum filter) {
    switch (filter) {
        case MipFilter::Kaiser:
        case MipFilter::Lanczos3:
            return 3.0;
        case MipFilter::Lanczos2:
            return 2.0;
        case MipFilter::Lanczos8:
            return 8.0;
        case MipFilter::Box:
            break;
    }
    return 0.5;
}

double mip_kernel(MipFilter::Enum filter, double d) {
    const double radius = mip_kernel_radius(filter);
    const double a = d < 0.0 ? -d : d;
    if (a >= radius) {
        return 0.0;
    }
    switch (filter) {
        case MipFilter::Kaiser: {
            const double u = a / radius;
            return sinc(a) * bessel_i0(k_kaiser_beta * std::sqrt(1.0 - u * u)) /
                   bessel_i0(k_kaiser_beta);
        }
        case MipFilter::Lanczos3:
        case MipFilter::Lanczos2:
        case MipFilter::Lanczos8:
            return sinc(a) * sinc(a / radius);
        case MipFilter::Box:
            break;
    }
    return 1.0;
}

void build_axis_taps(std::uint32_t in, std::uint32_t out, MipFilter::Enum filter,
                     MipEdge::Enum edge, AxisTaps& result) {
    result.first.assign(std::size_t{out} + 1, 0);
    result.taps.clear();
    result.max_taps = 0;
    std::vector<double> weights;
    double sum = 0.0;
    const bool halving = std::uint64_t{out} * 2 == in;
    for (std::uint32_t i = 0; i < out; ++i) {
        const std::size_t from = result.taps.size();
        if (in == out) {
            result.taps.push_back(AxisTap{i, k_mip_weight_one});
        } else if (filter == MipFilter::Box) {
            // Source texel j covers [j * out, (j + 1) * out) and output texel i covers
            // [i * in, (i + 1) * in), both in units of 1 / (in * out) of the picture: the overlap
            // is an exact integer, and the weights of texel i sum to `in`.
            const std::uint64_t lo = std::uint64_t{i} * in;
            const std::uint64_t hi = lo + in;
            std::int32_t given = 0;
            std::size_t largest = from;
            for (std::uint64_t j = lo / out; j * out < hi; ++j) {
                const std::uint64_t a = j * out > lo ? j * out : lo;
                const std::uint64_t b = (j + 1) * out < hi ? (j + 1) * out : hi;
                const auto w = static_cast<std::int32_t>(
                    ((b - a) * 2 * k_mip_weight_one + in) / (std::uint64_t{2} * in));
                add_tap(result.taps, from, static_cast<std::uint32_t>(j), w);
                given += w;
                if (result.taps.back().weight > result.taps[largest].weight) {
                    largest = result.taps.size() - 1;
                }
            }
            result.taps[largest].weight += k_mip_weight_one - given;
        } else {
            const double scale = static_cast<double>(in) / static_cast<double>(out);
            const double centre = (static_cast<double>(i) + 0.5) * scale;
            const double reach = mip_kernel_radius(filter) * scale;
            const auto j0 = static_cast<std::int64_t>(std::ceil(centre - reach - 0.5));
            const auto j1 = static_cast<std::int64_t>(std::floor(centre + reach - 0.5));
            // In an exact halving every centre falls on the same place between two texels, so
            // the distances, and the weights with them, are those of the first output texel.
            if (!halving || i == 0) {
                weights.clear();
                sum = 0.0;
                for (std::int64_t j = j0; j <= j1; ++j) {
                    const double w =
                        mip_kernel(filter, (static_cast<double>(j) + 0.5 - centre) / scale);
                    weights.push_back(w);
                    sum += w;
                }
            }
            // Quantise, then give what rounding left over to the centre tap, so that the
            // weights sum to exactly one.
            std::int32_t given = 0;
            std::int64_t centre_j = j0;
            double best = -1.0;
            for (std::int64_t j = j0; j <= j1; ++j) {
                const double w = weights[static_cast<std::size_t>(j - j0)];
                const auto q = static_cast<std::int32_t>(
                    std::floor(w / sum * static_cast<double>(k_mip_weight_one) + 0.5));
                if (w > best) {
                    best = w;
                    centre_j = j;
                }
                if (q != 0) {
                    add_tap(result.taps, from, apply_edge(j, in, edge), q);
                    given += q;
                }
            }
            add_tap(result.taps, from, apply_edge(centre_j, in, edge), k_mip_weight_one - given);
        }
        // Folding at an edge can cancel a tap out entirely.
        std::size_t kept = from;
        for (std::size_t t = from; t < result.taps.size(); ++t) {
            if (result.taps[t].weight != 0) {
                result.taps[kept++] = result.taps[t];
            }
        }
        result.taps.resize(kept);
        result.first[i + 1] = static_cast<std::uint32_t>(result.taps.size());
        const auto count = static_cast<std::uint32_t>(kept - from);
        if (count > result.max_taps) {
            result.max_taps = count;
        }
    }
}

}  // namespace bimg::detail
